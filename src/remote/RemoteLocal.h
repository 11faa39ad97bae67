#pragma once
// The local side of file lists: which site folders a list may send, and which lists a channel
// administrator may send.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
class Connection;
class Session;
}  // namespace tavro

namespace tavro::RemoteLocal {

// A list folder is a site path outside /data, /backup and /cms (any letter case), which hold
// the database, the host's settings and the administration pages; fails with 8000 (source
// "LocalPath") otherwise, or when the path climbs above the root.
void CheckListFolder(std::string_view localPath);

// The physical folder of a list: CheckListFolder, then inside the web root and reached without
// a symbolic link.
std::filesystem::path ListFolder(const std::string& webRoot, std::string_view localPath);

// A super administrator may send any list; anyone else only lists whose folder is the folder of
// a channel in the session's IPur or lies below it (normal paths, segment boundaries, letter
// case counts). Fails with 10000 / "Purview" / "没有权限！".
void CheckListRights(Connection& conn, const Session& session,
                     const std::vector<std::string>& localPaths);

// The session's IPur as channel IDs (not an integer list: none).
std::vector<int32_t> ChannelAdminIds(const Session& session);

}  // namespace tavro::RemoteLocal
