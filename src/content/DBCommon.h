#pragma once
// Tree queries over the Channel table that other modules share.

#include <cstdint>
#include <string>
#include <vector>

namespace tavro {
class Connection;
}

namespace tavro::DBCommon {

// The channel's ancestor list as stored ("0,1,3"); empty text for channel 0. A channel that does
// not exist fails with 9000.
std::string GetAncestorChannel(int32_t channelID, Connection& conn);

// Comma list of every channel that has channelID among its ancestors (all depths), in the
// database's order; empty text when there is none.
std::string GetDescendantChannels(int32_t channelID, Connection& conn);

// Comma list of the leaf channels of the subtree of channelID: the channel itself when it has no
// children, otherwise the leaves under each child in turn, depth first.
std::string GetLeafChannels(int32_t channelID, Connection& conn);

// Site paths the site's records use, which folder removals and cleaning leave in place: every
// channel's folder, upload folder and templates, the extra pages' templates, the site index
// page and its template; with `indexFolder` also the index page's folder, with `extraPages` also
// the extra pages' files.
std::vector<std::string> SitePathsInUse(Connection& conn, bool indexFolder, bool extraPages);

}  // namespace tavro::DBCommon
