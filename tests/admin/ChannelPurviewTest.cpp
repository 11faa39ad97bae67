// Per-channel rights of accounts and teams through ActionChannelPurview, and how they reach a
// session at sign-in.

#include <gtest/gtest.h>

#include <string>

#include "admin/AdminSite.h"

namespace tavro {
namespace {

using test::ErrorBackOf;
using test::Fields;

// Fixture that adds channels and reads the rights tables directly, so each command's effect is
// checked in the database and not only through its answer.
class ChannelRights : public test::AdminSite {
 protected:
  // A channel row with its ancestor list, made directly.
  void AddChannel(int id, const std::string& ancestors) {
    // The parent is the last id of the ancestor list. For "0,1,2", rfind finds the comma at index
    // 3 and substr(4) gives "2". For "0" there is no comma, npos + 1 wraps to 0, and the parent is
    // 0.
    conn().Execute(
        "insert into Channel (ChannelID, ChannelName, ParentID, AncestorIDs) values (?, ?, ?, ?)",
        {Variant(id), Variant("c" + std::to_string(id)),
         Variant(std::stoi(ancestors.substr(ancestors.rfind(',') + 1))), Variant(ancestors)});
  }

  // Returns the rows as space-separated "ChannelID:PCode" pairs ordered by channel, for example
  // "1:AF001 2:AF001", or an empty string when there are none. The table and column are spliced
  // into the SQL, so only fixed names are passed.
  std::string Rights(const std::string& table, const std::string& column, int id) {
    std::string out;
    RecordSet rs = conn().Query(
        "select ChannelID, PCode from " + table + " where " + column + " = ? order by ChannelID",
        {Variant(id)});
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!out.empty()) out += ' ';
      out += rs.Text(0) + ":" + rs.Text(1);
    }
    return out;
  }

  // The body of these commands is "1", "0" or an error page, so it is returned raw.
  std::string Get(const std::string& command, const Fields& query) {
    return Call("ActionChannelPurview." + command, QueryOf(query)).Body();
  }
};

TEST_F(ChannelRights, SetAndGetAnAccountsRight) {
  const int editor = AddAccount("editor", "pw", false);
  const std::string id = std::to_string(editor);
  auto set = [&](const std::string& code) {
    return Get("SetAdminP", {{"ChannelID", "5"}, {"AdminID", id}, {"PCode", code}});
  };
  auto get = [&] { return Get("GetAdminP", {{"ChannelID", "5"}, {"AdminID", id}}); };

  // With no row the right reads as 0.
  EXPECT_EQ(get(), "0");
  EXPECT_EQ(set("1"), "1");
  EXPECT_EQ(get(), "1");
  EXPECT_EQ(LastLog(), "设置用户权限 | 用户编号：" + id + ";设置权限：内容录入员;所属频道：5");
  // Setting a second code replaces the first rather than adding a row. Code 2 is stored as AF001
  // (and code 1 as AF002, as the team case below shows).
  EXPECT_EQ(set("2"), "1");
  EXPECT_EQ(get(), "2");
  EXPECT_EQ(Rights("ChannelAdminR", "AdminID", editor), "5:AF001");
  EXPECT_EQ(LastLog(), "设置用户权限 | 用户编号：" + id + ";设置权限：频道管理员;所属频道：5");

  // Taken so the next step can show that clearing a right writes no log row.
  const int64_t logs = Count("select count(*) from Log");
  EXPECT_EQ(set("0"), "1");
  EXPECT_EQ(get(), "0");
  // Code 0 deletes the row instead of storing a zero.
  EXPECT_EQ(Rights("ChannelAdminR", "AdminID", editor), "");
  EXPECT_EQ(Count("select count(*) from Log"), logs);

  // Refusals write "0" and nothing else.
  const Fields bad[] = {
      {{"AdminID", id}, {"PCode", "1"}},
      {{"ChannelID", "5"}, {"PCode", "1"}},
      {{"ChannelID", "5"}, {"AdminID", id}},
      {{"ChannelID", "5"}, {"AdminID", "70000"}, {"PCode", "1"}},
  };
  // Refused in turn: no channel, no account, no code, and an account number with no row.
  for (const Fields& query : bad) EXPECT_EQ(Get("SetAdminP", query), "0");
  EXPECT_EQ(ErrorBackOf(Get("GetAdminP", {{"AdminID", id}})), "ChannelID | 频道编号不能为空！");
  EXPECT_EQ(ErrorBackOf(Get("GetAdminP", {{"ChannelID", "5"}})), "AdminID | 用户编号不能为空！");
  EXPECT_EQ(ErrorBackOf(Get("GetTeamP", {{"ChannelID", "5"}})), "TeamID | 组编号不能为空！");
  // None of the refusals left a row, and the earlier row was cleared by code 0.
  EXPECT_EQ(Count("select count(*) from ChannelAdminR"), 0);
}

// An existing AF001 row proves that the non-super account's "0" answers are refusals rather than
// an absent right.
TEST_F(ChannelRights, OnlyASuperAdministratorReadsOrSetsRights) {
  const int editor = AddAccount("editor", "pw", false);
  conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (5, ?, 'AF001')",
                 {Variant(editor)});
  const std::string id = std::to_string(editor);
  SignInAs("editor", "pw");
  EXPECT_EQ(Get("GetAdminP", {{"ChannelID", "5"}, {"AdminID", id}}), "0");
  EXPECT_EQ(Get("GetTeamP", {{"ChannelID", "5"}, {"TeamID", "1"}}), "0");
  EXPECT_EQ(Get("SetAdminP", {{"ChannelID", "5"}, {"AdminID", id}, {"PCode", "0"}}), "0");
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "5"}, {"AdminID", id}}), "0");
  // The refused SetAdminP with code 0 did not delete the row.
  EXPECT_EQ(Rights("ChannelAdminR", "AdminID", editor), "5:AF001");
}

TEST_F(ChannelRights, ATeamsRightReachesItsMembersAtSignIn) {
  const int editor = AddAccount("editor", "pw", false);
  const int team = AddTeam("t");
  const std::string teamId = std::to_string(team);
  const Fields member = {{"AdminID", std::to_string(editor)}, {"TeamID", teamId}};
  EXPECT_EQ(Get("SetTeamP", {{"ChannelID", "8"}, {"TeamID", teamId}, {"PCode", "1"}}), "1");
  EXPECT_EQ(LastLog(), "设置组权限 | 组编号：" + teamId + ";设置权限：内容录入员;所属频道：8");
  EXPECT_EQ(Get("GetTeamP", {{"ChannelID", "8"}, {"TeamID", teamId}}), "1");
  // Membership is added through the account command; the team's right only reaches the editor at
  // the next sign-in.
  Call("ActionSystemAdmin.ATRInsert", FormOf(member));

  SignInAs("editor", "pw");
  // A team right with code 1 on channel 8 appears in the session's APur list and leaves IPur
  // empty.
  EXPECT_EQ(host().Sess().Get("APur").ToText(), "8");
  EXPECT_EQ(host().Sess().Get("IPur").ToText(), "");
  // The right lets the editor into the channel's article list.
  EXPECT_EQ(
      ErrorBackOf(
          Call("XMLArticle.List", QueryOf({{"arrBefore14", "8"}, {"arrAfter14", "8"}})).Body()),
      "<no error>");

  // Membership is removed as the super administrator. The editor then signs in again so the
  // session is rebuilt without the team's right, and the article list is refused.
  SignInAs(test::TestDb::kAdminName, test::TestDb::kAdminPassword);
  Call("ActionSystemTeam.ATRDelete", QueryOf(member));
  SignInAs("editor", "pw");
  EXPECT_EQ(host().Sess().Get("APur").ToText(), "");
  EXPECT_EQ(
      ErrorBackOf(
          Call("XMLArticle.List", QueryOf({{"arrBefore14", "8"}, {"arrAfter14", "8"}})).Body()),
      "Purview | 没有权限！");
}

TEST_F(ChannelRights, UseInChildReachesDescendantsOnly) {
  // 1 > 2 > 3, and 12 > 13: the ancestor list of 13 starts with the digit of channel 1.
  AddChannel(1, "0");
  // Each call derives the parent from the ancestor list: 2 under 1, 3 under 2, 13 under 12.
  AddChannel(2, "0,1");
  AddChannel(3, "0,1,2");
  AddChannel(12, "0");
  AddChannel(13, "0,12");
  const int editor = AddAccount("editor", "pw", false);
  const std::string id = std::to_string(editor);
  // Channel 1 holds AF001 and channel 3 holds a different code, so copying down can be seen to
  // overwrite.
  conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (1, ?, 'AF001')",
                 {Variant(editor)});
  conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (3, ?, 'AF002')",
                 {Variant(editor)});

  // Given both, the account is the subject.
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "1"}, {"AdminID", id}, {"TeamID", "9"}}), "1");
  // Channel 2 gains AF001 and channel 3's AF002 becomes AF001. Channel 13 gets nothing although
  // its list "0,12" begins with the text "0,1", so descendants are matched by whole ids.
  EXPECT_EQ(Rights("ChannelAdminR", "AdminID", editor), "1:AF001 2:AF001 3:AF001");
  EXPECT_EQ(LastLog(), "用户权限应用于子频道 | 用户编号：" + id + ";所属频道：1");

  // A channel without descendants: an error when the subject holds a right there.
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "3"}, {"AdminID", id}}), "0");
  // No right on the channel: the descendants' rights go.
  conn().Execute("delete from ChannelAdminR where ChannelID = 1");
  // With channel 1's row gone, copying down deletes the rows on 2 and 3 instead.
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "1"}, {"AdminID", id}}), "1");
  EXPECT_EQ(Rights("ChannelAdminR", "AdminID", editor), "");
  // Channel 13 has no descendants and no right, so it answers "1", unlike channel 3 in the step
  // above, which held a right.
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "13"}, {"AdminID", id}}), "1");

  const int team = AddTeam("t");
  const std::string teamId = std::to_string(team);
  EXPECT_EQ(Get("SetTeamP", {{"ChannelID", "12"}, {"TeamID", teamId}, {"PCode", "1"}}), "1");
  EXPECT_EQ(Get("UseInChild", {{"ChannelID", "12"}, {"TeamID", teamId}}), "1");
  // Code 1 is stored as AF002 and copied to the only descendant, 13.
  EXPECT_EQ(Rights("ChannelTeamR", "TeamID", team), "12:AF002 13:AF002");
  EXPECT_EQ(LastLog(), "组权限应用于子频道 | 组编号：" + teamId + ";所属频道：12");
  // Without a channel or a team the command refuses.
  EXPECT_EQ(Get("UseInChild", {{"AdminID", id}}), "0");
}

}  // namespace
}  // namespace tavro
