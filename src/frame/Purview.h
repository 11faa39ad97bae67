#pragma once
// Rights checks and the operation-log writer.
//
// Rights: "Admin" (super administrator), "AF001" (channel administrator) and "AF002" (content
// entry, also granted by "AF001"). The checks read the session keys IsAdmin, IPur and APur that
// sign-in fills.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {
class Connection;
class Session;
}  // namespace tavro

namespace tavro::SystemCommon {

// Returns when the signed-in administrator holds the right on the channel (channelId is not
// used with "Admin"); fails with 10000 / "Purview" / "没有权限！" otherwise.
void CheckPurview(std::string_view code, const Session& session, int32_t channelId);
// CheckPurview for every ID of a comma-separated list (spaces ignored), in order; an empty list
// passes.
void CheckPurviewList(std::string_view code, const Session& session, std::string_view channelIds);

// Returns when the signed-in administrator may put files into the site folder `sitePath`: a
// super administrator anywhere, another administrator only in the upload folder (ImagePath) of
// a channel they hold a right on ("AF001" or "AF002") and the folders below it (never the
// whole site through a channel whose upload folder is the root). Fails with
// 10000 / "Purview" / "没有权限！" otherwise.
void CheckFolderPurview(Connection& conn, const Session& session, std::string_view sitePath);

// The session's AdminId as a 16-bit integer; 0 when nobody is signed in. A value that does not
// fit 16 bits fails with 6.
int16_t SessionAdminId(const Session& session);
// The signed-in administrator's AdminId; fails with 8000 / "Session" / "没有登入" when nobody is
// signed in (commands that change something and name no right of their own).
int16_t SignedInAdmin(const Session& session);

// Inserts one Log row on the caller's connection (inside the caller's transaction, if any).
void WriteLog(Connection& conn, int16_t adminId, std::string_view logOpr,
              std::string_view description);

}  // namespace tavro::SystemCommon
