/*
 * Builds the signed-in session by looking the account up by name. For an account that is not a
 * super administrator, it collects the channels of each right code, granted directly or through
 * teams. These channels go into comma lists stored as IPur and APur.
 */
#include "admin/SignIn.h"

#include <set>
#include <string>

#include "host/Host.h"
#include "platform/CmsError.h"
#include "store/Store.h"

namespace tavro {

std::string ChannelRightList(Connection& conn, int16_t adminId, std::string_view pCode) {
  return Chained("SignIn.ChannelRightList()", [&] {
    std::string list;
    std::set<int64_t> seen;
    auto collect = [&](std::string_view sql) {
      RecordSet rs =
          conn.Query(sql, {Variant(static_cast<int>(adminId)), Variant(std::string(pCode))});
      for (; !rs.Eof(); rs.MoveNext()) {
        int64_t channelId = rs.Int(0);
        // A channel reached both directly and through a team, or through two teams, is listed
        // once, in first-seen order; for example, direct 3,7 and team 7,9 give "3,7,9".
        if (!seen.insert(channelId).second) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(channelId);
      }
    };
    collect("select ChannelID from ChannelAdminR where AdminID = ? and PCode = ?");
    collect(
        "select ChannelID from ChannelTeamR where TeamID in "
        "(select TeamID from AdminTeamR where AdminID = ?) and PCode = ?");
    return list;
  });
}

void FillAdminSession(Connection& conn, Session& session, int16_t adminId,
                      const std::string& adminName, bool isAdmin) {
  Chained("SignIn.FillAdminSession()", [&] {
    // The lists are read before anything is set, so a failure leaves the session as it was.
    std::string iPur, aPur;
    // Super administrators skip both queries; IPur holds the AF001 channels and APur the AF002
    // ones.
    if (!isAdmin) {
      iPur = ChannelRightList(conn, adminId, "AF001");
      aPur = ChannelRightList(conn, adminId, "AF002");
    }
    session.Set("AdminName", Variant(adminName));
    session.Set("AdminId", Variant(static_cast<int>(adminId)));
    session.Set("IsAdmin", Variant(isAdmin));
    if (!isAdmin) {
      session.Set("IPur", Variant(iPur));
      session.Set("APur", Variant(aPur));
    }
  });
}

bool FillAdminSession(Connection& conn, Session& session, std::string_view adminName) {
  return Chained("SignIn.FillAdminSession()", [&] {
    RecordSet rs = conn.Query("select AdminID, AdminName, IsAdmin from Admin where AdminName = ?",
                              {Variant(std::string(adminName))});
    // If no account has that name, the answer is false and the session is left untouched.
    if (rs.Eof()) return false;
    int16_t adminId = rs.Field("AdminID").ToInt16();
    std::string name = rs.Text("AdminName");
    bool isAdmin = rs.Bool("IsAdmin");
    FillAdminSession(conn, session, adminId, name, isAdmin);
    return true;
  });
}

}  // namespace tavro
