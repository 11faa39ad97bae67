/*
 * Commands of the team page, shaped like the account page's. Each runs a super-administrator
 * check, reads its fields, then does the database work and a log row in one transaction. After the
 * commit it writes a navigation script to the team list. Membership commands go to
 * Membership::Change with the team page as the return target.
 */
#include "admin/ActionSystemTeam.h"

#include <string>
#include <vector>

#include "admin/AdminFields.h"
#include "admin/D_Team.h"
#include "admin/Membership.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionSystemTeam);
TAVRO_REGISTER_COMMAND(ActionSystemTeam, Insert);
TAVRO_REGISTER_COMMAND(ActionSystemTeam, Update);
TAVRO_REGISTER_COMMAND(ActionSystemTeam, Delete);
TAVRO_REGISTER_READ_COMMAND(ActionSystemTeam, IsExitByName);
TAVRO_REGISTER_COMMAND(ActionSystemTeam, ATRInsert);
TAVRO_REGISTER_COMMAND(ActionSystemTeam, ATRDelete);

namespace {

using namespace SystemCommon;

// Navigation script back to the team list after Insert, Update and Delete.
constexpr const char* kTeamList =
    "location=\"/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl\";";

}  // namespace

void ActionSystemTeam::Insert() {
  RunCommand(*Response_, "ActionSystemTeam.Insert()", "新增组", [&] {
    CheckPurview("Admin", *Session_, 0);
    // This page's form fields start in lower case (teamName, teamID), unlike the TeamID read by
    // Membership::Change.
    const std::string teamName = GetForm(*Request_, "teamName");
    const std::string description = GetForm(*Request_, "Description");
    if (teamName.empty()) Raise(ErrNo::Input, "teamName", "组名不能为空！");

    D_Team team;
    team.SetTeamName(teamName);
    team.SetDescription(description);
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // Insert reads the row back, so the TeamID in the log text is the new auto-number.
    team.Insert(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "新增组",
             "编号：" + std::to_string(team.TeamID()) + ";组名：" + team.TeamName());
    tx.Commit();
    WriteScript(*Response_, kTeamList);
  });
}

void ActionSystemTeam::Update() {
  RunCommand(*Response_, "ActionSystemTeam.Update()", "修改组", [&] {
    CheckPurview("Admin", *Session_, 0);
    // An empty or non-numeric teamID reads as 0 and is refused next; one past 16 bits fails with
    // an overflow.
    const int16_t teamId = AdminFields::ShortIdOrZero(GetForm(*Request_, "teamID"), "teamID");
    if (teamId == 0) Raise(ErrNo::Input + 1, "teamID", "组编号不能为空！");
    const std::string description = GetForm(*Request_, "Description");

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    D_Team team;
    // Init fills TeamName from the stored row for the log line; Update changes only the
    // description.
    if (!team.Init(*conn, teamId)) Raise(ErrNo::Missing, "TeamRS", "组记录集为空！！");
    team.SetDescription(description);
    team.Update(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "修改组",
             "编号：" + std::to_string(teamId) + ";组名：" + team.TeamName());
    tx.Commit();
    WriteScript(*Response_, kTeamList);
  });
}

void ActionSystemTeam::Delete() {
  RunCommand(*Response_, "ActionSystemTeam.Delete()", "删除组", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string list = GetRequest(*Request_, "Team");
    if (Ascii::TrimBlanks(list).empty()) Raise(ErrNo::Input, "Team", "组编号不能为空！");
    std::vector<int32_t> ids;
    // Each ID must fit 16 bits, then it is widened to 32 bits for IdChunks.
    for (int16_t id : AdminFields::ShortIdList(list, "Team")) ids.push_back(id);

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // For each chunk, the teams' memberships and channel rights are removed before the Team rows,
    // all in one transaction. Unlike account deletion, there is no last-one or self check.
    for (const IdChunk& chunk : IdChunks(ids)) {
      const std::string in = " in (" + chunk.placeholders + ")";
      conn->Execute("delete from AdminTeamR where TeamID" + in, chunk.params);
      conn->Execute("delete from ChannelTeamR where TeamID" + in, chunk.params);
      conn->Execute("delete from Team where TeamID" + in, chunk.params);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "删除组", "编号集合：" + list);
    tx.Commit();
    WriteScript(*Response_, kTeamList);
  });
}

void ActionSystemTeam::IsExitByName() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // The name comes from the query string; the answer is the lowest matching TeamID or "false".
    const std::string teamName = GetQueryString(*Request_, "teamName");
    auto conn = Site::Connect(*Application_);
    D_Team team;
    WriteOut(*Response_, team.IsExitByName(*conn, teamName));
  });
}

void ActionSystemTeam::ATRInsert() {
  // Page::Team returns the browser to the team's membership page after the change.
  Membership::Change(*Application_, *Session_, *Request_, *Response_, "ActionSystemTeam", true,
                     Membership::Page::Team);
}

void ActionSystemTeam::ATRDelete() {
  Membership::Change(*Application_, *Session_, *Request_, *Response_, "ActionSystemTeam", false,
                     Membership::Page::Team);
}

}  // namespace tavro
