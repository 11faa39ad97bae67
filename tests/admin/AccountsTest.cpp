// Accounts and teams through ActionSystemAdmin, ActionSystemTeam, XMLSystem and the page guard.

#include <gtest/gtest.h>

#include <string>

#include "admin/AdminSite.h"
#include "frame/ReportedErrors.h"
#include "platform/Codepage.h"
#include "platform/PasswordHash.h"

namespace tavro {
namespace {

using test::ErrorBackOf;
using test::Fields;
using test::Script;

// The script a successful account command answers with, sending the browser to the account list
// page.
constexpr const char* kAccountList =
    "location=\"/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl\";";
// The same for team commands, sending the browser to the team list page.
constexpr const char* kTeamList =
    "location=\"/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl\";";

// Tests start with a single account, admin (adminId_), signed in as super administrator:
// InsertRefusals counts one Admin row, and the self-demotion case uses adminId_ as the signed-in
// account.
class Accounts : public test::AdminSite {
 protected:
  // Posts the fields as a form body to ActionSystemAdmin.Insert.
  RecordingResponse AddByForm(const Fields& fields) {
    return Call("ActionSystemAdmin.Insert", FormOf(fields));
  }
  // Reads the AdminID of the named account as the scalar Count returns, narrowed to int.
  int IdOf(const std::string& name) {
    return static_cast<int>(
        Count("select AdminID from Admin where AdminName = ?", {Variant(name)}));
  }
};

TEST_F(Accounts, InsertStoresAStrongHashAndTheAccountSignsIn) {
  // The password holds a quote and a non-ASCII character, so the sign-in below shows it is hashed
  // and compared without being mangled.
  RecordingResponse r = AddByForm(
      {{"AdminName", "editor"}, {"Password", "s3cret'中"}, {"IsAdmin", "0"}, {"Description", "d"}});
  EXPECT_EQ(r.Body(), Script(kAccountList));
  const int id = IdOf("editor");
  ASSERT_GT(id, 0);
  const std::string stored = Text("select Password from Admin where AdminID = ?", {Variant(id)});
  // The stored text must be a strong hash and must not contain the plain password.
  EXPECT_TRUE(PasswordHash::IsStrong(stored)) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(Count("select IsAdmin from Admin where AdminID = ?", {Variant(id)}), 0);
  // The log row carries the new account's number and name.
  EXPECT_EQ(LastLog(), "新增用户 | 编号：" + std::to_string(id) + ";用户名：editor");

  // The new account signs in with the same password; as a plain account its session holds IsAdmin
  // "False" and no item rights.
  SignInAs("editor", "s3cret'中");
  EXPECT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  EXPECT_EQ(host().Sess().Get("IPur").ToText(), "");
}

TEST_F(Accounts, InsertRefusals) {
  struct Case {
    Fields form;
    std::string error;
  };
  // Refusals in the order the command checks them: empty name, empty password, too short, an
  // unreadable IsAdmin, then names already taken in any letter case. "密码只有七个字" is 7 characters
  // (more in bytes) and is still refused, so length counts characters.
  const Case cases[] = {
      {{{"AdminName", ""}, {"Password", "password"}},
       "ActionSystemAdmin.Insert()-AdminName | 新增用户-用户名不能为空！"},
      {{{"AdminName", "x"}, {"Password", ""}},
       "ActionSystemAdmin.Insert()-Password | 新增用户-密码号不能为空！"},
      {{{"AdminName", "x"}, {"Password", "p"}},
       "ActionSystemAdmin.Insert()-Password | 新增用户-密码长度不能少于8个字符！"},
      {{{"AdminName", "x"}, {"Password", "密码只有七个字"}},
       "ActionSystemAdmin.Insert()-Password | 新增用户-密码长度不能少于8个字符！"},
      {{{"AdminName", "x"}, {"Password", "password"}, {"IsAdmin", "maybe"}},
       "ActionSystemAdmin.Insert()-IsAdmin | 新增用户-类型不匹配"},
      // The first account is "admin": a name is taken whatever its letter case.
      {{{"AdminName", "admin"}, {"Password", "password"}},
       "ActionSystemAdmin.Insert()-AdminName | 新增用户-用户名已存在：admin"},
      {{{"AdminName", "ADMIN"}, {"Password", "password"}},
       "ActionSystemAdmin.Insert()-AdminName | 新增用户-用户名已存在：ADMIN"},
      {{{"AdminName", "Admin"}, {"Password", "password"}},
       "ActionSystemAdmin.Insert()-AdminName | 新增用户-用户名已存在：Admin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Only the error-back text is compared; each case names its own field as the source.
    EXPECT_EQ(ErrorBackOf(AddByForm(c.form).Body()), c.error);
  }
  // Nothing was added by any refusal: admin is still the only account and no insert log row
  // exists.
  EXPECT_EQ(Count("select count(*) from Admin"), 1);
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("新增用户")}), 0);
}

// MinPasswordLength sets the shortest password: with 12, "elevenchars" (11 characters) is refused
// and "twelve chars" (12, counting the blank) is taken.
TEST_F(Accounts, TheShortestPasswordIsASiteSetting) {
  host().App().Set("MinPasswordLength", Variant(12));
  EXPECT_EQ(ErrorBackOf(AddByForm({{"AdminName", "lina"}, {"Password", "elevenchars"}}).Body()),
            "ActionSystemAdmin.Insert()-Password | 新增用户-密码长度不能少于12个字符！");
  EXPECT_EQ(AddByForm({{"AdminName", "lina"}, {"Password", "twelve chars"}}).Body(),
            Script(kAccountList));
  // A setting below 1 reads as the default.
  host().App().Set("MinPasswordLength", Variant(0));
  EXPECT_EQ(ErrorBackOf(AddByForm({{"AdminName", "wu"}, {"Password", "seven77"}}).Body()),
            "ActionSystemAdmin.Insert()-Password | 新增用户-密码长度不能少于8个字符！");
  host().App().Set("MinPasswordLength", Variant(3));
  // With 3, "三个字" is three characters and passes, again counting characters rather than bytes.
  EXPECT_EQ(AddByForm({{"AdminName", "wu"}, {"Password", "三个字"}}).Body(), Script(kAccountList));
  // admin, lina and wu make the three accounts.
  EXPECT_EQ(Count("select count(*) from Admin"), 3);
}

TEST_F(Accounts, ANameTakenInAnyLetterCaseIsRefusedByTheDatabaseToo) {
  ASSERT_EQ(AddByForm({{"AdminName", "lina"}, {"Password", "password"}}).Body(),
            Script(kAccountList));
  EXPECT_EQ(ErrorBackOf(AddByForm({{"AdminName", "LINA"}, {"Password", "password"}}).Body()),
            "ActionSystemAdmin.Insert()-AdminName | 新增用户-用户名已存在：LINA");
  // Written past the command, the unique index still refuses it.
  EXPECT_ANY_THROW(AddAccount("Lina", "password", false));
  // Only the first spelling was stored.
  EXPECT_EQ(Count("select count(*) from Admin where AdminName = ?", {Variant("lina")}), 1);
}

// Empty, zero and false/no/off in any case store 0; true/yes/on and any nonzero number, including
// -1 and 2.5, store 1; " 0.0 " shows blanks are trimmed and numeric text is read as a number.
TEST_F(Accounts, IsAdminTextsMapToTheFlag) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},  {"0", 0},    {"false", 0}, {"No", 0}, {"off", 0}, {" 0.0 ", 0},
      {"1", 1}, {"True", 1}, {"yes", 1},   {"ON", 1}, {"-1", 1},  {"2.5", 1},
  };
  int n = 0;
  for (const auto& [text, flag] : cases) {
    SCOPED_TRACE(text);
    // A fresh name per case (u1, u2, ...) keeps the duplicate-name check from refusing later
    // cases.
    const std::string name = "u" + std::to_string(++n);
    RecordingResponse r =
        AddByForm({{"AdminName", name}, {"Password", "password"}, {"IsAdmin", text}});
    ASSERT_EQ(r.Body(), Script(kAccountList));
    // The stored flag is read back as a number, 0 or 1.
    EXPECT_EQ(Count("select IsAdmin from Admin where AdminName = ?", {Variant(name)}), flag);
  }
}

TEST_F(Accounts, RefusedWithoutTheSuperRight) {
  // A plain account without the super right; signing in as it replaces the super administrator's
  // session.
  AddAccount("plain", "pw", false);
  SignInAs("plain", "pw");
  const std::pair<const char*, std::string> cases[] = {
      {"ActionSystemAdmin.Insert", "ActionSystemAdmin.Insert()-Purview | 新增用户-没有权限！"},
      {"ActionSystemAdmin.Update", "ActionSystemAdmin.Update()-Purview | 修改用户-没有权限！"},
      {"ActionSystemAdmin.Delete", "ActionSystemAdmin.Delete()-Purview | 删除用户-没有权限！"},
      {"ActionSystemAdmin.ATRInsert",
       "ActionSystemAdmin.ATRInsert()-Purview | 新增用户组关系-没有权限！"},
      {"ActionSystemTeam.Insert", "ActionSystemTeam.Insert()-Purview | 新增组-没有权限！"},
      {"ActionSystemTeam.ATRDelete",
       "ActionSystemTeam.ATRDelete()-Purview | 删除用户组关系-没有权限！"},
      {"ActionSystemAdmin.IsExitByName", "Purview | 没有权限！"},
      {"ActionSystemTeam.IsExitByName", "Purview | 没有权限！"},
      {"XMLSystem.AdminList", "Purview | 没有权限！"},
      {"XMLSystem.AdminUpdate", "Purview | 没有权限！"},
      {"XMLSystem.TeamList", "Purview | 没有权限！"},
      {"XMLSystem.TeamUpdate", "Purview | 没有权限！"},
      {"XMLSystem.MemberList", "Purview | 没有权限！"},
      {"SystemAction.AdminDo", "AdminDo-Purview | 判断管理员权限-没有权限！"},
  };
  // One field set that satisfies every command's other inputs, so each refusal comes from the
  // rights check rather than a missing field.
  const Fields fields = {{"AdminName", "admin"}, {"Password", "x"}, {"AdminID", "1"},
                         {"TeamID", "1"},        {"teamName", "t"}, {"Admin", "1"}};
  for (const auto& [command, error] : cases) {
    SCOPED_TRACE(command);
    InProcessRequest request = FormOf(fields);
    // The same fields go into the query string too, since some commands read their input from
    // there.
    for (const auto& [name, value] : fields) request.Query(name, value);
    EXPECT_EQ(ErrorBackOf(Call(command, std::move(request)).Body()), error);
  }
  // Nobody signed in at all.
  host().Sess().Clear();
  EXPECT_EQ(
      ErrorBackOf(Call("ActionSystemAdmin.IsExitByName", QueryOf({{"AdminName", "admin"}})).Body()),
      "Purview | 没有权限！");
  // No command got through: admin and plain are the only accounts and no team exists.
  EXPECT_EQ(Count("select count(*) from Admin"), 2);
  EXPECT_EQ(Count("select count(*) from Team"), 0);
}

// The pages learn from XMLSystem.MyRights what the signed-in session holds; nobody signed in
// gets the error-back answer.
TEST_F(Accounts, MyRightsTellsThePagesWhatTheSessionHolds) {
  AddAccount("plain", "pw", false);
  SignInAs("plain", "pw");
  // IPur and APur are set in the session directly, so the answer shows MyRights reports what the
  // session holds.
  host().Sess().Set("IPur", Variant(std::string("3,5")));
  host().Sess().Set("APur", Variant(std::string("7")));
  const std::string plain = Call("XMLSystem.MyRights").Body();
  EXPECT_NE(plain.find("<AdminName>plain</AdminName><IsAdmin>False</IsAdmin><IPur>3,5</IPur>"
                       "<APur>7</APur>"),
            std::string::npos)
      << plain;

  // The super administrator is reported as IsAdmin True with empty right lists.
  SignInAs(test::TestDb::kAdminName, test::TestDb::kAdminPassword);
  const std::string super = Call("XMLSystem.MyRights").Body();
  EXPECT_NE(super.find("<IsAdmin>True</IsAdmin><IPur></IPur><APur></APur>"), std::string::npos)
      << super;

  host().Sess().Clear();
  // Without a sign-in the error source is Session rather than Purview.
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.MyRights").Body()), "Session | 没有登入");
}

TEST_F(Accounts, AdminDoPassesASuperAdministratorSilently) {
  // A super administrator gets an empty 200 answer, with no script and no error.
  RecordingResponse r = Call("SystemAction.AdminDo");
  EXPECT_EQ(r.Body(), "");
  EXPECT_EQ(r.Status(), 200);
}

TEST_F(Accounts, IsExitByNameAnswersTheIdOrFalse) {
  const int id = AddAccount("writer", "pw", false);
  // A known name answers its AdminID as text; an unknown one answers "false".
  EXPECT_EQ(Call("ActionSystemAdmin.IsExitByName", QueryOf({{"AdminName", "writer"}})).Body(),
            std::to_string(id));
  EXPECT_EQ(Call("ActionSystemAdmin.IsExitByName", QueryOf({{"AdminName", "nobody"}})).Body(),
            "false");
}

TEST_F(Accounts, UpdateChangesOnlyTheFlagAndDescription) {
  const int id = AddAccount("writer", "pw", false);
  const std::string stored = Text("select Password from Admin where AdminID = ?", {Variant(id)});
  // AdminName and Password are sent but must be ignored; only IsAdmin and Description change.
  RecordingResponse r = Call("ActionSystemAdmin.Update", FormOf({{"AdminID", std::to_string(id)},
                                                                 {"IsAdmin", "1"},
                                                                 {"Description", "新说明"},
                                                                 {"AdminName", "renamed"},
                                                                 {"Password", "changed"}}));
  EXPECT_EQ(r.Body(), Script(kAccountList));
  RecordSet rs = conn().Query(
      "select AdminName, Password, IsAdmin, Description from Admin "
      "where AdminID = ?",
      {Variant(id)});
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Text("AdminName"), "writer");
  // The password hash is exactly the one stored before.
  EXPECT_EQ(rs.Text("Password"), stored);
  EXPECT_EQ(rs.Int("IsAdmin"), 1);
  EXPECT_EQ(rs.Text("Description"), "新说明");
  EXPECT_EQ(LastLog(), "修改用户 | 编号：" + std::to_string(id) + ";用户名：writer");
}

TEST_F(Accounts, UpdateRefusalsLeaveNoLogRow) {
  // Log rows are counted first so the end can show no refusal wrote one.
  const int64_t logsBefore = Count("select count(*) from Log");
  struct Case {
    std::string adminId, isAdmin, error;
  };
  // Cases: no AdminID at all, an id with no row, an id too large for the command, and the
  // signed-in account removing its own super right.
  const Case cases[] = {
      {"", "1", "ActionSystemAdmin.Update()-AdminID | 修改用户-用户编号不能为空！"},
      {"999", "1", "ActionSystemAdmin.Update()-AdminRS | 修改用户-用户记录集为空！！"},
      {"70000", "1", "ActionSystemAdmin.Update()-AdminID | 修改用户-溢出"},
      // The signed-in account cannot take its own super right away, nor can the last one go.
      {std::to_string(adminId_), "0",
       "ActionSystemAdmin.Update()-IsAdmin | 修改用户-不能取消当前登入用户的超级管理员权限！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adminId);
    Fields form = {{"IsAdmin", c.isAdmin}};
    // An empty adminId leaves the AdminID field out of the form entirely.
    if (!c.adminId.empty()) form.emplace_back("AdminID", c.adminId);
    EXPECT_EQ(ErrorBackOf(Call("ActionSystemAdmin.Update", FormOf(form)).Body()), c.error);
  }
  EXPECT_EQ(Count("select count(*) from Log"), logsBefore);
  // The signed-in administrator is still a super administrator after the refusals.
  EXPECT_EQ(Count("select IsAdmin from Admin where AdminID = ?", {Variant(adminId_)}), 1);
}

TEST_F(Accounts, TheLastSuperAdministratorStaysOne) {
  // A second super administrator signs in; meanwhile another session takes its super right
  // away (rights reach a session only at its next sign-in). Its session still passes the super
  // check, but the first administrator is now the last super administrator.
  const int second = AddAccount("boss", "pw", true);
  // Signed in as boss, deleting its own account is refused before anything else.
  SignInAs("boss", "pw");
  EXPECT_EQ(
      ErrorBackOf(
          Call("ActionSystemAdmin.Delete", QueryOf({{"Admin", std::to_string(second)}})).Body()),
      "ActionSystemAdmin.Delete()-Admin | 删除用户-不能删除当前登入的用户！");
  // The database drops boss's super flag while boss's session still holds it.
  conn().Execute("update Admin set IsAdmin = 0 where AdminID = ?", {Variant(second)});
  // The database now has admin as its only super administrator, so demoting or deleting admin is
  // refused even though boss's session passes the super check.
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemAdmin.Update",
                             FormOf({{"AdminID", std::to_string(adminId_)}, {"IsAdmin", "0"}}))
                            .Body()),
            "ActionSystemAdmin.Update()-IsAdmin | 修改用户-不能取消最后一个超级管理员的权限！");
  EXPECT_EQ(
      ErrorBackOf(
          Call("ActionSystemAdmin.Delete", QueryOf({{"Admin", std::to_string(adminId_)}})).Body()),
      "ActionSystemAdmin.Delete()-Admin | 删除用户-不能删除最后一个超级管理员！");
  // admin keeps the flag after both refusals.
  EXPECT_EQ(Count("select IsAdmin from Admin where AdminID = ?", {Variant(adminId_)}), 1);

  // With another super administrator left, the first one may go.
  conn().Execute("update Admin set IsAdmin = 1 where AdminID = ?", {Variant(second)});
  EXPECT_EQ(Call("ActionSystemAdmin.Update",
                 FormOf({{"AdminID", std::to_string(adminId_)}, {"IsAdmin", "0"}}))
                .Body(),
            Script(kAccountList));
  EXPECT_EQ(Count("select IsAdmin from Admin where AdminID = ?", {Variant(adminId_)}), 0);
}

TEST_F(Accounts, DeleteRemovesDependantsInOneTransaction) {
  const int a = AddAccount("a", "pw", false);
  const int b = AddAccount("b", "pw", false);
  const int keep = AddAccount("keep", "pw", false);
  const int team = AddTeam("t");
  // Each account belongs to the team and holds a channel right, so the delete must remove the rows
  // of a and b and keep those of keep.
  for (int id : {a, b, keep}) {
    conn().Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)",
                   {Variant(id), Variant(team)});
    conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (7, ?, 'AF002')",
                   {Variant(id)});
  }
  // The article names a as inserter, keep as updater and b as publisher.
  conn().Execute(
      "insert into Article (ChannelID, Title, InsertManID, UpdateManID, PublicManID) "
      "values (1, 'x', ?, ?, ?)",
      {Variant(a), Variant(keep), Variant(b)});

  // The id list has a blank after the comma, which the command accepts.
  const std::string list = std::to_string(a) + ", " + std::to_string(b);
  RecordingResponse r = Call("ActionSystemAdmin.Delete", QueryOf({{"Admin", list}}));
  EXPECT_EQ(r.Body(), Script(kAccountList));
  // keep and admin remain.
  EXPECT_EQ(Count("select count(*) from Admin"), 2);
  EXPECT_EQ(Count("select count(*) from AdminTeamR"), 1);
  EXPECT_EQ(Count("select count(*) from ChannelAdminR"), 1);
  RecordSet rs = conn().Query("select InsertManID, UpdateManID, PublicManID from Article");
  ASSERT_FALSE(rs.Eof());
  // Article columns naming a deleted account become NULL, while keep's id stays.
  EXPECT_TRUE(rs.Field(0).IsNull());
  EXPECT_EQ(rs.Int(1), keep);
  EXPECT_TRUE(rs.Field(2).IsNull());
  // The log row carries the id list as it was sent.
  EXPECT_EQ(LastLog(), "删除用户 | 编号集合：" + list);

  // A failing list changes nothing and logs nothing.
  const int64_t logs = Count("select count(*) from Log");
  // Bad lists: empty, a non-number in the list, and an id too large for the command.
  const std::pair<const char*, std::string> bad[] = {
      {"", "ActionSystemAdmin.Delete()-Admin | 删除用户-用户编号不能为空！"},
      {"1,x", "ActionSystemAdmin.Delete()-Admin | 删除用户-类型不匹配"},
      {"70000", "ActionSystemAdmin.Delete()-Admin | 删除用户-溢出"},
  };
  for (const auto& [text, error] : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorBackOf(Call("ActionSystemAdmin.Delete", QueryOf({{"Admin", text}})).Body()),
              error);
  }
  // None of the bad lists wrote a log row or removed an account.
  EXPECT_EQ(Count("select count(*) from Log"), logs);
  EXPECT_EQ(Count("select count(*) from Admin"), 2);
}

TEST_F(Accounts, TeamsAddChangeListAndDelete) {
  RecordingResponse r =
      Call("ActionSystemTeam.Insert", FormOf({{"teamName", "编辑组"}, {"Description", "d"}}));
  EXPECT_EQ(r.Body(), Script(kTeamList));
  // The highest TeamID is the team just made.
  const int team = static_cast<int>(Count("select max(TeamID) from Team"));
  EXPECT_EQ(LastLog(), "新增组 | 编号：" + std::to_string(team) + ";组名：编辑组");
  // IsExitByName on teams answers the TeamID for a known name and "false" otherwise.
  EXPECT_EQ(Call("ActionSystemTeam.IsExitByName", QueryOf({{"teamName", "编辑组"}})).Body(),
            std::to_string(team));
  EXPECT_EQ(Call("ActionSystemTeam.IsExitByName", QueryOf({{"teamName", "x"}})).Body(), "false");
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemTeam.Insert", FormOf({{"teamName", ""}})).Body()),
            "ActionSystemTeam.Insert()-teamName | 新增组-组名不能为空！");

  // teamName is sent but must be ignored; only Description changes, as the next lines show.
  EXPECT_EQ(Call("ActionSystemTeam.Update", FormOf({{"teamID", std::to_string(team)},
                                                    {"Description", "新"},
                                                    {"teamName", "renamed"}}))
                .Body(),
            Script(kTeamList));
  EXPECT_EQ(Text("select TeamName from Team where TeamID = ?", {Variant(team)}), "编辑组");
  EXPECT_EQ(Text("select Description from Team where TeamID = ?", {Variant(team)}), "新");
  EXPECT_EQ(LastLog(), "修改组 | 编号：" + std::to_string(team) + ";组名：编辑组");
  const int64_t logs = Count("select count(*) from Log");
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemTeam.Update", FormOf({{"teamID", "999"}})).Body()),
            "ActionSystemTeam.Update()-TeamRS | 修改组-组记录集为空！！");
  // An id of 0 is refused as a missing team number, unlike 999, which has no row.
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemTeam.Update", FormOf({{"teamID", "0"}})).Body()),
            "ActionSystemTeam.Update()-teamID | 修改组-组编号不能为空！");
  // Neither refused update wrote a log row.
  EXPECT_EQ(Count("select count(*) from Log"), logs);

  const int member = AddAccount("m", "pw", false);
  // Membership added from the team page sends the browser back to that team's member page.
  EXPECT_EQ(Call("ActionSystemTeam.ATRInsert",
                 FormOf({{"AdminID", std::to_string(member)}, {"TeamID", std::to_string(team)}}))
                .Body(),
            Script("location=\"/cms/web/system/team/ATR/view.asp?teamID=" + std::to_string(team) +
                   "\";"));
  EXPECT_EQ(LastLog(), "新增用户组关系 | 用户编号：" + std::to_string(member) + ";组编号：" +
                           std::to_string(team));
  // A channel right of the team, so the delete must remove it along with the team and its
  // memberships.
  conn().Execute("insert into ChannelTeamR (ChannelID, TeamID, PCode) values (3, ?, 'AF001')",
                 {Variant(team)});
  EXPECT_EQ(Call("ActionSystemTeam.Delete", QueryOf({{"Team", std::to_string(team)}})).Body(),
            Script(kTeamList));
  EXPECT_EQ(Count("select count(*) from Team"), 0);
  EXPECT_EQ(Count("select count(*) from AdminTeamR"), 0);
  EXPECT_EQ(Count("select count(*) from ChannelTeamR"), 0);
  EXPECT_EQ(LastLog(), "删除组 | 编号集合：" + std::to_string(team));
}

TEST_F(Accounts, MembershipFromTheAccountPage) {
  const int member = AddAccount("m", "pw", false);
  const int team = AddTeam("t");
  const std::string page = Script(
      "location=\"/cms/web/system/admin/ATR/view.asp?AdminID=" + std::to_string(member) + "\";");
  const Fields ids = {{"AdminID", std::to_string(member)}, {"TeamID", std::to_string(team)}};
  // From the account page, adding and deleting a membership both send the browser to that
  // account's member page.
  EXPECT_EQ(Call("ActionSystemAdmin.ATRInsert", FormOf(ids)).Body(), page);
  EXPECT_EQ(Count("select count(*) from AdminTeamR where AdminID = ? and TeamID = ?",
                  {Variant(member), Variant(team)}),
            1);
  // ATRDelete reads its ids from the query string.
  EXPECT_EQ(Call("ActionSystemAdmin.ATRDelete", QueryOf(ids)).Body(), page);
  EXPECT_EQ(Count("select count(*) from AdminTeamR"), 0);
  EXPECT_EQ(LastLog(), "删除用户组关系 | 用户编号：" + std::to_string(member) + ";组编号：" +
                           std::to_string(team));
  // A missing TeamID and a missing AdminID are each refused with their own source.
  EXPECT_EQ(
      ErrorBackOf(Call("ActionSystemAdmin.ATRInsert", FormOf({{"AdminID", std::to_string(member)}}))
                      .Body()),
      "ActionSystemAdmin.ATRInsert()-TeamID | 新增用户组关系-组编号不能为空！");
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemAdmin.ATRInsert", FormOf({{"TeamID", "1"}})).Body()),
            "ActionSystemAdmin.ATRInsert()-AdminID | 新增用户组关系-用户编号不能为空！");
}

TEST_F(Accounts, APairIsAMemberOnceAndTheMembersAreListedByName) {
  const int zhao = AddAccount("zhao", "password", false);
  const int qian = AddAccount("qian", "password", false);
  const int team = AddTeam("编辑部");
  const int other = AddTeam("other");
  const std::string teamPage =
      Script("location=\"/cms/web/system/team/ATR/view.asp?teamID=" + std::to_string(team) + "\";");
  for (int who : {zhao, qian}) {
    EXPECT_EQ(Call("ActionSystemTeam.ATRInsert",
                   FormOf({{"AdminID", std::to_string(who)}, {"TeamID", std::to_string(team)}}))
                  .Body(),
              teamPage);
  }
  const Fields again = {{"AdminID", std::to_string(zhao)}, {"TeamID", std::to_string(team)}};
  // The same pair is refused a second time from both the team and the account command, and the two
  // rows stay the only ones.
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemTeam.ATRInsert", FormOf(again)).Body()),
            "ActionSystemTeam.ATRInsert()-AdminTeamR | 新增用户组关系-该用户已在此组中！");
  EXPECT_EQ(ErrorBackOf(Call("ActionSystemAdmin.ATRInsert", FormOf(again)).Body()),
            "ActionSystemAdmin.ATRInsert()-AdminTeamR | 新增用户组关系-该用户已在此组中！");
  EXPECT_EQ(Count("select count(*) from AdminTeamR"), 2);
  // zhao also joins other, so the list by AdminID has two teams.
  Call("ActionSystemAdmin.ATRInsert",
       FormOf({{"AdminID", std::to_string(zhao)}, {"TeamID", std::to_string(other)}}));

  // By TeamID, the members come in name order: qian before zhao.
  const std::string members =
      Call("XMLSystem.MemberList", QueryOf({{"TeamID", std::to_string(team)}})).Body();
  const std::string t = std::to_string(team);
  EXPECT_NE(members.find("<records><record><field>" + std::to_string(qian) +
                         "</field><field>qian</field><field>" + t +
                         "</field><field>编辑部</field></record><record><field>" +
                         std::to_string(zhao) + "</field><field>zhao</field><field>" + t +
                         "</field><field>编辑部</field></record></records>"),
            std::string::npos)
      << members;
  const std::string teams =
      Call("XMLSystem.MemberList", QueryOf({{"AdminID", std::to_string(zhao)}})).Body();
  // By AdminID, the record for other comes right before the 编辑部 record.
  EXPECT_NE(teams.find("<field>other</field></record><record><field>" + std::to_string(zhao) +
                       "</field><field>zhao</field><field>" + t + "</field><field>编辑部</field>"),
            std::string::npos)
      << teams;
  // With neither id given, the TeamID error is answered.
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.MemberList").Body()), "TeamID | 组编号不能为空！");
}

TEST_F(Accounts, XmlDocumentsOfTheAccountAndTeamPages) {
  // The name holds < and > and the description holds &, to show how each document escapes them.
  const int writer = AddAccount("w<r>", "pw", false);
  conn().Execute("update Admin set Description = ? where AdminID = ?",
                 {Variant("a&b"), Variant(writer)});
  const int team = AddTeam("t");

  RecordingResponse list = Call("XMLSystem.AdminList", QueryOf({{"xslPath", "/x.xsl"}}));
  EXPECT_EQ(list.ContentType(), "text/xml");
  EXPECT_EQ(list.CharSet(), "GB2312");
  const std::string body = list.Body();
  // The list begins with the declaration, the stylesheet from xslPath and paging attributes;
  // allCount 2 counts writer and admin.
  EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet "
                       "type=\"text/xsl\" href=\"/x.xsl\"?><node><records allPage=\"1\" "
                       "nowPage=\"1\" everyPage=\"20\" allCount=\"2\"  >",
                       0),
            0u)
      << body;
  // List fields sit in CDATA sections, so w<r> and a&b appear as stored; writer's record comes
  // directly before admin's.
  EXPECT_NE(body.find("<record><field><![CDATA[" + std::to_string(writer) +
                      "]]></field><field><![CDATA[w<r>]]></field><field><![CDATA[False]]>"
                      "</field><field><![CDATA[a&b]]></field></record><record><field><![CDATA[" +
                      std::to_string(adminId_) +
                      "]]></field><field><![CDATA[admin]]></field><field><![CDATA[True]]>"),
            std::string::npos)
      << body;
  // The body must not contain "scrypt", so stored password text stays out of the list.
  EXPECT_EQ(body.find("scrypt"), std::string::npos);

  EXPECT_NE(Call("XMLSystem.TeamList", QueryOf({{"xslPath", "/t.xsl"}}))
                .Body()
                .find("<record><field><![CDATA[" + std::to_string(team) +
                      "]]></field><field><![CDATA[t]]></field><field><![CDATA[]]></field>"),
            std::string::npos);

  // The update document escapes with entities instead of CDATA and uses its own fixed stylesheet
  // path.
  EXPECT_EQ(Call("XMLSystem.AdminUpdate", QueryOf({{"AdminID", std::to_string(writer)}})).Body(),
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
            "href=\"/cms/Xsl/system/admin/update.xsl\"?><Admin><AdminID>" +
                std::to_string(writer) +
                "</AdminID><AdminName>w&lt;r&gt;</AdminName><IsAdmin>False</IsAdmin>"
                "<Description>a&amp;b</Description></Admin>");
  EXPECT_EQ(Call("XMLSystem.TeamUpdate", QueryOf({{"TeamID", std::to_string(team)}})).Body(),
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
            "href=\"/cms/Xsl/system/team/update.xsl\"?><Team><TeamID>" +
                std::to_string(team) +
                "</TeamID><TeamName>t</TeamName><Description></Description>"
                "</Team>");
  // Without the id each update document answers its missing-id error.
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.AdminUpdate").Body()), "AdminID | 用户编号不能为空！");
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.TeamUpdate").Body()), "TeamID | 组编号不能为空！");
}

// An identifier that is sent empty, as blanks or as no number is a missing identifier: the
// command refuses it with its own number, source and text, and changes nothing.
TEST_F(Accounts, EmptyOrNonNumericIdentifiersAreMissingIdentifiers) {
  const int member = AddAccount("m", "pw", false);
  const int team = AddTeam("t");
  const std::string m = std::to_string(member), t = std::to_string(team);
  struct Case {
    const char* command;
    bool form;
    // form picks a form body over a query string for the fields.
    Fields fields;     // the other fields, sent as they should be
    const char* name;  // the identifier under test
    // The error number the watch must record for this case, 8000 or 8001.
    int number;
    std::string reported;  // source | description as the answer shows them
  };
  const Case cases[] = {
      {"ActionSystemAdmin.Update",
       true,
       {{"IsAdmin", "1"}},
       "AdminID",
       8001,
       "ActionSystemAdmin.Update()-AdminID | 修改用户-用户编号不能为空！"},
      {"ActionSystemTeam.Update",
       true,
       {{"Description", "d"}},
       "teamID",
       8001,
       "ActionSystemTeam.Update()-teamID | 修改组-组编号不能为空！"},
      {"ActionSystemAdmin.ATRInsert",
       true,
       {{"TeamID", t}},
       "AdminID",
       8000,
       "ActionSystemAdmin.ATRInsert()-AdminID | 新增用户组关系-用户编号不能为空！"},
      {"ActionSystemAdmin.ATRInsert",
       true,
       {{"AdminID", m}},
       "TeamID",
       8001,
       "ActionSystemAdmin.ATRInsert()-TeamID | 新增用户组关系-组编号不能为空！"},
      {"ActionSystemAdmin.ATRDelete",
       false,
       {{"TeamID", t}},
       "AdminID",
       8000,
       "ActionSystemAdmin.ATRDelete()-AdminID | 删除用户组关系-用户编号不能为空！"},
      {"ActionSystemTeam.ATRInsert",
       true,
       {{"TeamID", t}},
       "AdminID",
       8000,
       "ActionSystemTeam.ATRInsert()-AdminID | 新增用户组关系-用户编号不能为空！"},
      {"ActionSystemTeam.ATRDelete",
       false,
       {{"AdminID", m}},
       "TeamID",
       8001,
       "ActionSystemTeam.ATRDelete()-TeamID | 删除用户组关系-组编号不能为空！"},
      {"XMLSystem.AdminUpdate", false, {}, "AdminID", 8000, "AdminID | 用户编号不能为空！"},
      {"XMLSystem.TeamUpdate", false, {}, "TeamID", 8000, "TeamID | 组编号不能为空！"},
      {"ActionChannelPurview.GetAdminP",
       false,
       {{"ChannelID", "5"}},
       "AdminID",
       8001,
       "AdminID | 用户编号不能为空！"},
      {"ActionChannelPurview.GetTeamP",
       false,
       {{"ChannelID", "5"}},
       "TeamID",
       8001,
       "TeamID | 组编号不能为空！"},
      {"ActionChannelPurview.GetAdminP",
       false,
       {{"AdminID", m}},
       "ChannelID",
       8000,
       "ChannelID | 频道编号不能为空！"},
  };
  // Log rows counted first; no case may add one.
  const int64_t logs = Count("select count(*) from Log");
  for (const Case& c : cases) {
    // Empty, blanks only, letters, and a digit followed by a letter must each count as a missing
    // identifier.
    for (const char* value : {"", "  ", "abc", "1x"}) {
      SCOPED_TRACE(std::string(c.command) + " " + c.name + "=[" + value + "]");
      Fields fields = c.fields;
      fields.emplace_back(c.name, value);
      InProcessRequest request = c.form ? FormOf(fields) : QueryOf(fields);
      RecordingResponse response;
      // The watch gathers the errors reported while it lives; exactly one must be reported, with
      // the expected number.
      ReportedErrors::Watch watch(response);
      host().Call(c.command, request, response);
      EXPECT_EQ(ErrorBackOf(response.Body()), c.reported);
      ASSERT_EQ(watch.Errors().size(), 1u);
      EXPECT_EQ(watch.Errors()[0].Number(), c.number);
    }
  }
  // The rights setters answer "0" and store nothing.
  for (const char* value : {"", "abc"}) {
    // The rights setter answers "0" for an empty or non-numeric AdminID.
    EXPECT_EQ(Call("ActionChannelPurview.SetAdminP",
                   QueryOf({{"ChannelID", "5"}, {"AdminID", value}, {"PCode", "1"}}))
                  .Body(),
              "0");
  }
  // Nothing was logged, no membership was made and no channel right was stored by any of the
  // cases.
  EXPECT_EQ(Count("select count(*) from Log"), logs);
  EXPECT_EQ(Count("select count(*) from AdminTeamR"), 0);
  EXPECT_EQ(Count("select count(*) from ChannelAdminR"), 0);
}

}  // namespace
}  // namespace tavro
