/*
 * Decides which site folders a file list may send and whether the session may send given lists.
 * CheckListFolder refuses system folders, ListFolder turns a checked folder into a physical path,
 * and CheckListRights compares list folders with the folders of the channels in the session's
 * IPur.
 */
#include "remote/RemoteLocal.h"

#include "frame/IdList.h"
#include "host/Host.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro::RemoteLocal {

void CheckListFolder(std::string_view localPath) {
  const std::string path = SitePaths::Normal(localPath);
  // The comparison ignores letter case, so "/Data/x" and "/CMS" are refused as well.
  for (const char* folder : {"/data", "/backup", "/cms"}) {
    if (SitePaths::IsSameOrBelow(path, folder, true)) {
      Raise(ErrNo::Input, "LocalPath",
            "本地目录不能是系统目录（/data、/backup、/cms）：" + std::string(localPath));
    }
  }
}

std::filesystem::path ListFolder(const std::string& webRoot, std::string_view localPath) {
  // The system-folder check runs before SitePaths resolves anything, so a refused folder never
  // reaches the file system.
  CheckListFolder(localPath);
  SitePaths::Rules rules;
  rules.allowRoot = true;
  rules.allowed = {"/templates"};
  return SitePaths::ForChange(webRoot, localPath, rules);
}

std::vector<int32_t> ChannelAdminIds(const Session& session) {
  try {
    // A malformed IPur gives no channels rather than an error, so a non-administrator with one can
    // send no list.
    return ParseIdList(session.Get("IPur").ToText(), "IPur");
  } catch (const CmsError&) {
    return {};
  }
}

void CheckListRights(Connection& conn, const Session& session,
                     const std::vector<std::string>& localPaths) {
  if (Ascii::Lower(session.Get("IsAdmin").ToText()) == "true") return;
  std::vector<std::string> channelPaths;
  for (const IdChunk& chunk : IdChunks(ChannelAdminIds(session))) {
    RecordSet rs = conn.Query(
        "select ChannelPath from Channel where ChannelID in (" + chunk.placeholders + ")",
        chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      // A channel without a folder grants none.
      const std::string path = rs.Text(0);
      if (!Ascii::TrimSpaces(path).empty()) channelPaths.push_back(path);
    }
  }
  for (const std::string& localPath : localPaths) {
    bool allowed = false;
    for (const std::string& channelPath : channelPaths) {
      try {
        // One matching channel is enough for a path. Every list path must find one, so an empty
        // localPaths passes.
        if (SitePaths::IsSameOrBelow(localPath, channelPath)) allowed = true;
      } catch (const CmsError&) {
        // A path that climbs above the root matches nothing.
      }
    }
    if (!allowed) Raise(ErrNo::Missing, "Purview", "没有权限！");
  }
}

}  // namespace tavro::RemoteLocal
