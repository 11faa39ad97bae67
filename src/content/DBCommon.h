#pragma once
// Tree queries over the Channel table that other modules share.

#include <cstdint>
#include <string>
#include <string_view>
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

// Two channels whose ChannelPath names one folder: their pages overwrite each other's.
struct SameChannelPath {
  int32_t firstID = 0;  // the older channel (smaller ID)
  std::string firstName;
  int32_t secondID = 0;
  std::string secondName;
  std::string path;  // the second channel's ChannelPath as stored
};

// The form in which two channel folders are compared: "/" separators (a "\" counts as one), no
// trailing "/", "." and ".." segments resolved, ASCII letters lower-cased.
std::string ChannelPathKey(std::string_view channelPath);

// Every pair of channels with the same folder, ordered by the IDs; with `only` not empty, the
// pairs of which at least one channel is in `only`.
std::vector<SameChannelPath> SameChannelPaths(Connection& conn,
                                              const std::vector<int32_t>& only = {});

}  // namespace tavro::DBCommon
