#pragma once
// Filling the session of a signed-in administrator: AdminName, AdminId, IsAdmin and, for an
// account that is not a super administrator, the channel-right lists IPur ("AF001") and APur
// ("AF002") from its own rights and its teams' rights.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

class Connection;
class Session;

// The account's channels holding the rights code, directly or through a team: duplicates
// removed, in the order the database returns them, joined by ",".
std::string ChannelRightList(Connection& conn, int16_t adminId, std::string_view pCode);

// Fills the session for an account row already found.
void FillAdminSession(Connection& conn, Session& session, int16_t adminId,
                      const std::string& adminName, bool isAdmin);

// Looks the account up by name and fills the session; false (session untouched) when there is
// no such account.
bool FillAdminSession(Connection& conn, Session& session, std::string_view adminName);

}  // namespace tavro
