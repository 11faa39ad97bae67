/*
 * Checks an administrator's rights from session keys and writes operation-log rows. CheckPurview
 * maps a right code to the super flag and the IPur/APur channel lists; CheckPurviewList applies it
 * to each listed channel, and CheckFolderPurview scans the Channel table for an upload folder
 * covering the path. Every refusal goes through Refuse with the same error.
 */
#include "frame/Purview.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "frame/D_Log.h"
#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro::SystemCommon {

namespace {

bool IsSuper(const Session& session) {
  // Case-insensitive, so "True" and "TRUE" also count as super.
  return Ascii::Lower(session.Get("IsAdmin").ToText()) == "true";
}

// ",5," inside "," + list + ",": channel 5 is in 3,5,9 but not in 15,25.
bool InList(const Session& session, std::string_view key, int32_t channelId) {
  std::string list = "," + session.Get(key).ToText() + ",";
  return list.find("," + std::to_string(channelId) + ",") != std::string::npos;
}

[[noreturn]] void Refuse() { Raise(ErrNo::Missing, "Purview", "没有权限！"); }

}  // namespace

// An unknown code leaves pass false, so it is refused even for a super administrator.
void CheckPurview(std::string_view code, const Session& session, int32_t channelId) {
  bool pass = false;
  if (code == "Admin") {
    pass = IsSuper(session);
  } else if (code == "AF001") {
    pass = IsSuper(session) || InList(session, "IPur", channelId);
  } else if (code == "AF002") {
    pass = IsSuper(session) || InList(session, "IPur", channelId) ||
           InList(session, "APur", channelId);
  }
  if (!pass) Refuse();
}

void CheckPurviewList(std::string_view code, const Session& session, std::string_view channelIds) {
  std::string list;
  // Example: "3, ,5," becomes "3,,5,", giving items "3", "", "5" and "", of which only 3 and 5 are
  // checked.
  for (char c : channelIds) {
    if (c != ' ') list.push_back(c);
  }
  size_t start = 0;
  // After a trailing comma start equals size, so substr yields "" and the npos test ends the loop.
  while (start <= list.size() && !list.empty()) {
    size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // A trailing comma (as comma lists from the database carry) names no channel.
    if (!item.empty()) CheckPurview(code, session, TextToInt(item, "Purview"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void CheckFolderPurview(Connection& conn, const Session& session, std::string_view sitePath) {
  if (IsSuper(session)) return;
  const std::string folder = SitePaths::Normal(sitePath);
  RecordSet rs = conn.Query("select ChannelID, ImagePath from Channel");
  // The first granted channel whose folder covers the path returns; running out of rows refuses.
  for (; !rs.Eof(); rs.MoveNext()) {
    const int32_t channelId = static_cast<int32_t>(rs.Int(0));
    if (!InList(session, "IPur", channelId) && !InList(session, "APur", channelId)) continue;
    // A channel whose upload folder is empty or the site root grants no folder.
    const std::string imagePath(Ascii::TrimBlanks(rs.Text(1)));
    if (imagePath.empty() || SitePaths::IsSame(imagePath, "/")) continue;
    if (SitePaths::IsSameOrBelow(folder, imagePath)) return;
  }
  Refuse();
}

int16_t SessionAdminId(const Session& session) {
  Variant id = session.Get("AdminId");
  if (id.IsEmpty() || id.IsNull()) return 0;
  // An empty text AdminId counts as nobody signed in.
  if (id.IsText() && id.ToText().empty()) return 0;
  return id.ToInt16();
}

void WriteLog(Connection& conn, int16_t adminId, std::string_view logOpr,
              std::string_view description) {
  Chained("SystemCommon.WriteLog()", [&] {
    D_Log log;
    log.SetAdminID(adminId);
    log.SetLogOpr(std::string(logOpr));
    log.SetDescription(std::string(description));
    log.Insert(conn);
  });
}

int16_t SignedInAdmin(const Session& session) {
  const int16_t adminId = SessionAdminId(session);
  // An AdminId of 0 is treated as not signed in.
  if (adminId == 0) Raise(ErrNo::Input, "Session", "没有登入");
  return adminId;
}

}  // namespace tavro::SystemCommon
