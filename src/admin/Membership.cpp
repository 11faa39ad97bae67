/*
 * Adds or removes one account-team pair in AdminTeamR for both the account and team pages. After a
 * super check it reads and checks the two IDs. It then changes the row and writes a log row in one
 * transaction, and finally returns the browser to the page named by page.
 */
#include "admin/Membership.h"

#include "admin/AdminFields.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro::Membership {

using namespace SystemCommon;

void Change(Application& app, Session& session, const Request& request, Response& response,
            const std::string& className, bool insert, Page page) {
  const std::string method = insert ? "ATRInsert" : "ATRDelete";
  const std::string operation = insert ? "新增用户组关系" : "删除用户组关系";
  RunCommand(response, className + "." + method + "()", operation, [&] {
    CheckPurview("Admin", session, 0);
    // Insert reads the form and delete reads the query string; empty or non-numeric IDs read as 0
    // and are refused below.
    auto read = [&](const char* name) {
      return AdminFields::ShortIdOrZero(
          insert ? GetForm(request, name) : GetQueryString(request, name), name);
    };
    const int16_t adminId = read("AdminID");
    const int16_t teamId = read("TeamID");
    if (adminId == 0) Raise(ErrNo::Input, "AdminID", "用户编号不能为空！");
    if (teamId == 0) Raise(ErrNo::Input + 1, "TeamID", "组编号不能为空！");

    auto conn = Site::Connect(app);
    Transaction tx(*conn);
    const Params pair = {Variant(static_cast<int>(adminId)), Variant(static_cast<int>(teamId))};
    if (insert) {
      // An existing pair is refused rather than added twice.
      if (conn->Scalar("select count(*) from AdminTeamR where AdminID = ? and TeamID = ?", pair)
              .ToInt64() > 0) {
        Raise(ErrNo::Input + 2, "AdminTeamR", "该用户已在此组中！");
      }
      conn->Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)", pair);
    } else {
      // Removing a pair that does not exist changes no row, but the command still logs and
      // navigates.
      conn->Execute("delete from AdminTeamR where AdminID = ? and TeamID = ?", pair);
    }
    WriteLog(*conn, SessionAdminId(session), operation,
             "用户编号：" + std::to_string(adminId) + ";组编号：" + std::to_string(teamId));
    tx.Commit();

    // The account page is reached by AdminID and the team page by teamID.
    if (page == Page::Account) {
      WriteScript(response, "location=\"/cms/web/system/admin/ATR/view.asp?AdminID=" +
                                std::to_string(adminId) + "\";");
    } else {
      WriteScript(response, "location=\"/cms/web/system/team/ATR/view.asp?teamID=" +
                                std::to_string(teamId) + "\";");
    }
  });
}

}  // namespace tavro::Membership
