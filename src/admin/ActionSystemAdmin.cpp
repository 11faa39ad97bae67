/*
 * Commands of the administrator-account page, each run inside RunCommand or RunListCommand after a
 * super-administrator check. Insert, Update and Delete check their fields before opening a
 * connection. Each then does its database work and writes a log row in one transaction, commits,
 * and sends the browser back to the account list. Update and Delete use OtherSupers so that at
 * least one super administrator remains. The membership commands hand all their work to
 * Membership::Change.
 */
#include "admin/ActionSystemAdmin.h"

#include <string>
#include <vector>

#include "admin/AdminFields.h"
#include "admin/D_Admin.h"
#include "admin/Membership.h"
#include "frame/IdList.h"
#include "frame/PasswordRule.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionSystemAdmin);
TAVRO_REGISTER_COMMAND(ActionSystemAdmin, Insert);
TAVRO_REGISTER_COMMAND(ActionSystemAdmin, Update);
TAVRO_REGISTER_COMMAND(ActionSystemAdmin, Delete);
TAVRO_REGISTER_READ_COMMAND(ActionSystemAdmin, IsExitByName);
TAVRO_REGISTER_COMMAND(ActionSystemAdmin, ATRInsert);
TAVRO_REGISTER_COMMAND(ActionSystemAdmin, ATRDelete);

namespace {

using namespace SystemCommon;

// Navigation script written after a successful Insert, Update or Delete; it returns the browser to
// the account list.
constexpr const char* kAccountList =
    "location=\"/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl\";";

// Super administrators other than the given accounts.
int64_t OtherSupers(Connection& conn, const std::vector<int32_t>& excluded) {
  // Counts rows with a nonzero IsAdmin. Each ID chunk adds its own not-in clause and its params,
  // so together the clauses exclude the whole list; for example, excluded {4} counts every super
  // administrator except account 4.
  std::string sql = "select count(*) from Admin where IsAdmin <> 0";
  Params params;
  for (const IdChunk& chunk : IdChunks(excluded)) {
    sql += " and AdminID not in (" + chunk.placeholders + ")";
    params.insert(params.end(), chunk.params.begin(), chunk.params.end());
  }
  return conn.Scalar(sql, params).ToInt64();
}

}  // namespace

void ActionSystemAdmin::Insert() {
  RunCommand(*Response_, "ActionSystemAdmin.Insert()", "新增用户", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& request = *Request_;
    const std::string adminName = GetForm(request, "AdminName");
    const std::string password = GetForm(request, "Password");
    std::string isAdmin = GetForm(request, "IsAdmin");
    const std::string description = GetForm(request, "Description");
    if (isAdmin.empty()) isAdmin = "0";
    if (adminName.empty()) Raise(ErrNo::Input, "AdminName", "用户名不能为空！");
    if (password.empty()) Raise(ErrNo::Input + 1, "Password", "密码号不能为空！");
    CheckPasswordLength(*Application_, password, ErrNo::Input + 2, "Password");
    // Called only to check the value: an IsAdmin such as "maybe" fails with a type mismatch here,
    // before any connection is opened. The result is not kept because D_Admin::Insert converts the
    // raw value again.
    AdminFields::FlagOf(Variant(isAdmin));

    D_Admin admin;
    admin.SetAdminName(adminName);
    admin.SetPassword(password);
    admin.SetIsAdmin(Variant(isAdmin));
    admin.SetDescription(description);
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // One account per name, whatever the letter case (the column compares without it).
    if (admin.IsExitByName(*conn, adminName) != "false") {
      Raise(ErrNo::Input + 3, "AdminName", "用户名已存在：" + adminName);
    }
    // Insert stores the password's hash and reads the row back, so AdminID and AdminName below are
    // the stored values.
    admin.Insert(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "新增用户",
             "编号：" + std::to_string(admin.AdminID()) + ";用户名：" + admin.AdminName());
    tx.Commit();
    WriteScript(*Response_, kAccountList);
  });
}

void ActionSystemAdmin::Update() {
  RunCommand(*Response_, "ActionSystemAdmin.Update()", "修改用户", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& request = *Request_;
    // An empty or non-numeric AdminID reads as 0 and is refused on the next line; a value past 16
    // bits fails with an overflow instead.
    const int16_t adminId = AdminFields::ShortIdOrZero(GetForm(request, "AdminID"), "AdminID");
    if (adminId == 0) Raise(ErrNo::Input + 1, "AdminID", "用户编号不能为空！");
    std::string isAdmin = GetForm(request, "IsAdmin");
    if (isAdmin.empty()) isAdmin = "0";
    const int flag = AdminFields::FlagOf(Variant(isAdmin));
    const std::string description = GetForm(request, "Description");

    const int16_t self = SessionAdminId(*Session_);
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    D_Admin admin;
    if (!admin.Init(*conn, adminId)) Raise(ErrNo::Missing, "AdminRS", "用户记录集为空！！");
    // Nobody may lock the administration out: the signed-in account keeps its own flag, and the
    // last super administrator stays one.
    if (flag == 0 && AdminFields::FlagOf(admin.IsAdmin()) == 1) {
      if (adminId == self) {
        Raise(ErrNo::Input + 2, "IsAdmin", "不能取消当前登入用户的超级管理员权限！");
      }
      // The edited account is excluded from the count. With supers 1 and 5, unsetting 5 counts 1
      // and passes; if 5 is the only one, the count is 0 and the change is refused.
      if (OtherSupers(*conn, {adminId}) == 0) {
        Raise(ErrNo::Input + 3, "IsAdmin", "不能取消最后一个超级管理员的权限！");
      }
    }
    admin.SetIsAdmin(Variant(flag));
    admin.SetDescription(description);
    admin.Update(*conn);
    WriteLog(*conn, self, "修改用户",
             "编号：" + std::to_string(adminId) + ";用户名：" + admin.AdminName());
    tx.Commit();
    WriteScript(*Response_, kAccountList);
  });
}

void ActionSystemAdmin::Delete() {
  RunCommand(*Response_, "ActionSystemAdmin.Delete()", "删除用户", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string list = GetRequest(*Request_, "Admin");
    if (Ascii::TrimBlanks(list).empty()) Raise(ErrNo::Input, "Admin", "用户编号不能为空！");
    std::vector<int32_t> ids;
    // Each ID must fit 16 bits, then it is widened to 32 bits, as IdChunks and OtherSupers take
    // it.
    for (int16_t id : AdminFields::ShortIdList(list, "Admin")) ids.push_back(id);

    const int16_t self = SessionAdminId(*Session_);
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    for (int32_t id : ids) {
      // If any one listed ID is the signed-in account, the whole delete is refused.
      if (id == self) Raise(ErrNo::Input + 1, "Admin", "不能删除当前登入的用户！");
    }
    // Refused only when super administrators exist now and none would remain outside the list.
    // With supers 2 and 3, the list "2,3" gives counts 2 and 0 and is refused, while "2" leaves 3
    // and passes.
    if (OtherSupers(*conn, {}) > 0 && OtherSupers(*conn, ids) == 0) {
      Raise(ErrNo::Input + 2, "Admin", "不能删除最后一个超级管理员！");
    }
    // Memberships and channel rights are deleted, and the Article author, updater and publisher
    // columns are set to null, before the Admin rows go. This way no row keeps pointing at a
    // removed account.
    for (const IdChunk& chunk : IdChunks(ids)) {
      const std::string in = " in (" + chunk.placeholders + ")";
      conn->Execute("delete from AdminTeamR where AdminID" + in, chunk.params);
      conn->Execute("delete from ChannelAdminR where AdminID" + in, chunk.params);
      for (const char* column : {"InsertManID", "UpdateManID", "PublicManID"}) {
        conn->Execute(std::string("update Article set ") + column + " = null where " + column + in,
                      chunk.params);
      }
      conn->Execute("delete from Admin where AdminID" + in, chunk.params);
    }
    WriteLog(*conn, self, "删除用户", "编号集合：" + list);
    tx.Commit();
    WriteScript(*Response_, kAccountList);
  });
}

void ActionSystemAdmin::IsExitByName() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // The name comes from the query string, and only the lowest matching ID or "false" is written.
    const std::string adminName = GetQueryString(*Request_, "AdminName");
    auto conn = Site::Connect(*Application_);
    D_Admin admin;
    WriteOut(*Response_, admin.IsExitByName(*conn, adminName));
  });
}

void ActionSystemAdmin::ATRInsert() {
  // Adding (true) and removing (false) a membership share one routine; Page::Account returns the
  // browser to the account's membership page.
  Membership::Change(*Application_, *Session_, *Request_, *Response_, "ActionSystemAdmin", true,
                     Membership::Page::Account);
}

void ActionSystemAdmin::ATRDelete() {
  Membership::Change(*Application_, *Session_, *Request_, *Response_, "ActionSystemAdmin", false,
                     Membership::Page::Account);
}

}  // namespace tavro
