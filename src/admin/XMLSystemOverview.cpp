// XMLSystem documents of the membership pages and the first screen.

#include <string>
#include <vector>

#include "admin/AdminFields.h"
#include "admin/XMLSystem.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_READ_COMMAND(XMLSystem, MemberList);
TAVRO_REGISTER_READ_COMMAND(XMLSystem, Overview);

namespace {

using namespace SystemCommon;

// Sets the type and charset before writing, matching the GB2312 declaration each document here
// starts with.
void WriteXml(Response& response, const std::string& xml) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, xml);
}

// The rows of rs as <records><record><field>...</field>...</record>...</records>.
std::string Records(RecordSet& rs) {
  // Reads rs through to Eof and writes the fields by position without names, so the stylesheet
  // must read them by order; an empty set gives <records></records>.
  std::string xml = "<records>";
  for (; !rs.Eof(); rs.MoveNext()) {
    xml += "<record>";
    for (int i = 0; i < rs.FieldCount(); ++i) {
      xml += "<field>" + EncodeXml(rs.Text(i)) + "</field>";
    }
    xml += "</record>";
  }
  return xml + "</records>";
}

// A date column as "2006-05-12 14:05:09"; empty text when null.
std::string DateText(const RecordSet& rs, int position) {
  // A native date comes first, then text that parses as a date; text that does not parse is
  // returned unchanged and so is not in ISO form.
  const Variant v = rs.Field(position);
  if (v.IsNull() || v.IsEmpty()) return {};
  if (v.IsDate()) return v.ToDate().ToIso();
  if (auto d = DateTime::Parse(v.ToText())) return d->ToIso();
  return v.ToText();
}

// One log row (time, account, operation, description) as an element; empty element when none.
std::string LastLogRow(Connection& conn, const std::string& element, const std::string& where,
                       const Params& params) {
  // The where text is spliced into the SQL, so callers pass fixed conditions with ? placeholders
  // filled from params; rows with equal LogTime fall back to the highest LogID.
  RecordSet rs = conn.Query(
      "select top 1 Log.LogTime, Admin.AdminName, Log.LogOpr, Log.Description from Log left "
      "join Admin on Log.AdminID = Admin.AdminID where " +
          where + " order by Log.LogTime desc, Log.LogID desc",
      params);
  // No matching row gives a self-closed element, e.g. <backup/>, so the page can tell "no such
  // entry" from an entry with empty fields.
  if (rs.Eof()) return "<" + element + "/>";
  return "<" + element + "><LogTime>" + EncodeXml(DateText(rs, 0)) + "</LogTime><AdminName>" +
         EncodeXml(rs.Text(1)) + "</AdminName><LogOpr>" + EncodeXml(rs.Text(2)) +
         "</LogOpr><Description>" + EncodeXml(rs.Text(3)) + "</Description></" + element + ">";
}

}  // namespace

void XMLSystem::MemberList() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // Both ids are read; TeamID wins when both are non-zero, and the error names TeamID when both
    // are zero.
    const int16_t teamId = AdminFields::ShortId(GetQueryInt(*Request_, "TeamID"), "TeamID");
    const int16_t adminId = AdminFields::ShortId(GetQueryInt(*Request_, "AdminID"), "AdminID");
    if (teamId == 0 && adminId == 0) Raise(ErrNo::Input, "TeamID", "组编号不能为空！");
    auto conn = Site::Connect(*Application_);
    const bool byTeam = teamId != 0;
    // The inner joins drop memberships whose account or team row is missing. Rows are ordered by
    // the name on the other side, e.g. by AdminName when filtering by team.
    RecordSet rs = conn->Query(
        "select distinct AdminTeamR.AdminID, Admin.AdminName, AdminTeamR.TeamID, Team.TeamName "
        "from AdminTeamR inner join Admin on AdminTeamR.AdminID = Admin.AdminID inner join Team "
        "on AdminTeamR.TeamID = Team.TeamID where " +
            std::string(byTeam ? "AdminTeamR.TeamID = ?" : "AdminTeamR.AdminID = ?") +
            (byTeam ? " order by Admin.AdminName" : " order by Team.TeamName"),
        {Variant(static_cast<int>(byTeam ? teamId : adminId))});
    // This document carries no stylesheet instruction.
    WriteXml(*Response_,
             "<?xml version=\"1.0\" encoding=\"GB2312\"?><node>" + Records(rs) + "</node>");
  });
}

void XMLSystem::Overview() {
  RunListCommand(*Response_, [&] {
    // No CheckPurview runs here; the session's IsAdmin flag decides which channels are counted and
    // whether the backup row is added.
    const int16_t self = SignedInAdmin(*Session_);
    const bool super = Ascii::EqualsNoCase(Session_->Get("IsAdmin").ToText(), "true");
    auto conn = Site::Connect(*Application_);

    // The articles of the channels this account may see: every channel for a super
    // administrator, else those of its rights.
    std::string channelFilter;
    Params channelParams;
    bool none = false;
    if (!super) {
      const std::string iPur = Session_->Get("IPur").ToText();
      const std::string aPur = Session_->Get("APur").ToText();
      // IPur and APur are joined with a comma only when both are non-empty, e.g. "3,5" and "7"
      // give "3,5,7"; ParseIdList skips empty entries.
      const std::string channels = iPur.empty() ? aPur : aPur.empty() ? iPur : iPur + "," + aPur;
      const std::vector<int32_t> ids = ParseIdList(channels, "Purview", EmptyEntries::Skip);
      // With no channel ids the counts return 0 without querying, because an empty "in ()" list is
      // not valid SQL.
      none = ids.empty();
      for (int32_t id : ids) {
        channelFilter += channelFilter.empty() ? "?" : ", ?";
        channelParams.emplace_back(id);
      }
      if (!none) channelFilter = " and ChannelID in (" + channelFilter + ")";
    }
    // For a super administrator channelFilter is empty and each count covers every article;
    // otherwise it appends " and ChannelID in (?, ?)" with one parameter per id.
    auto count = [&](const std::string& condition) -> int64_t {
      if (none) return 0;
      return conn
          ->Scalar("select count(*) from Article where " + condition + channelFilter, channelParams)
          .ToInt64();
    };
    // The three states do not overlap: published when IsRelease is non-zero, generated when
    // unreleased with a non-empty path, and draft otherwise, so total is their sum.
    const int64_t published = count("IsRelease <> 0");
    const int64_t generated =
        count("IsRelease = 0 and ArticlePath is not null and ArticlePath <> ''");
    const int64_t draft = count("IsRelease = 0 and (ArticlePath is null or ArticlePath = '')");

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
        "href=\"/cms/xsl/other/home.xsl\"?><node><AdminName>" +
        EncodeXml(Session_->Get("AdminName").ToText()) + "</AdminName><IsAdmin>" +
        (super ? "True" : "False") + "</IsAdmin>";
    xml += "<articles><published>" + std::to_string(published) + "</published><generated>" +
           std::to_string(generated) + "</generated><draft>" + std::to_string(draft) +
           "</draft><total>" + std::to_string(published + generated + draft) +
           "</total></articles>";
    {
      // The recent list selects by creator (InsertManID), not by channel rights; the State column
      // uses the same three cases as the counts.
      RecordSet rs = conn->Query(
          "select top 5 Article.ArticleID, Article.Title, Channel.ChannelName, case when "
          "Article.IsRelease <> 0 then '已发布' when Article.ArticlePath is not null and "
          "Article.ArticlePath <> '' then '已生成' else '未生成' end as State, Article.AddTime, "
          "Article.ChannelID from Article left join Channel on Article.ChannelID = "
          "Channel.ChannelID where Article.InsertManID = ? order by Article.AddTime desc, "
          "Article.ArticleID desc",
          {Variant(static_cast<int>(self))});
      xml += "<mine><records>";
      for (; !rs.Eof(); rs.MoveNext()) {
        // Field order is id, title, channel name, state, add time and channel id, and the
        // stylesheet reads them by position.
        xml += "<record><field>" + rs.Text(0) + "</field><field>" + EncodeXml(rs.Text(1)) +
               "</field><field>" + EncodeXml(rs.Text(2)) + "</field><field>" +
               EncodeXml(rs.Text(3)) + "</field><field>" + DateText(rs, 4) + "</field><field>" +
               rs.Text(5) + "</field></record>";
      }
      xml += "</records></mine>";
    }
    // Unread counts messages this account both holds and received whose MessageState is 0.
    xml += "<unread>" +
           conn->Scalar(
                   "select count(*) from Message where MessageHoldID = ? and MessageReceiveID = "
                   "MessageHoldID and MessageState = 0",
                   {Variant(static_cast<int>(self))})
               .ToText() +
           "</unread>";
    // The publish row matches any operation beginning with 发布 through a LIKE prefix. The backup
    // row needs the exact operation text and is added only for super administrators.
    xml += LastLogRow(*conn, "publish", "Log.LogOpr like ?", {Variant("发布%")});
    if (super) xml += LastLogRow(*conn, "backup", "Log.LogOpr = ?", {Variant("数据备份")});
    xml += "</node>";
    WriteXml(*Response_, xml);
  });
}

}  // namespace tavro
