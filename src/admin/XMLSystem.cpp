/*
 * Serves the XML documents behind the account and team pages: two paged lists and two
 * single-record edit forms. Each command runs inside RunListCommand and checks the Admin purview
 * first. It then builds a GB2312 document that starts with a stylesheet instruction and writes it
 * as text/xml through WriteXml. The lists page a fixed query with D_PageCount, using the
 * ListViewNum page size and a stylesheet path taken from the query. The edit forms load one row
 * with D_Admin or D_Team over a Site connection and use fixed stylesheets.
 */
#include "admin/XMLSystem.h"

#include <string>

#include "admin/AdminFields.h"
#include "admin/D_Admin.h"
#include "admin/D_Team.h"
#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLSystem);
TAVRO_REGISTER_READ_COMMAND(XMLSystem, AdminList);
TAVRO_REGISTER_READ_COMMAND(XMLSystem, AdminUpdate);
TAVRO_REGISTER_READ_COMMAND(XMLSystem, TeamList);
TAVRO_REGISTER_READ_COMMAND(XMLSystem, TeamUpdate);

namespace {

using namespace SystemCommon;

// The stylesheet path is XML-encoded because WriteList passes it straight from the xslPath query
// value, so a quote in it cannot close the href attribute.
std::string Declaration(const std::string& styleSheet) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" href=\"" +
         EncodeXml(styleSheet) + "\"?>";
}

// The charset set here and the encoding in Declaration are both GB2312 and must change together,
// or the document is mislabelled.
void WriteXml(Response& response, const std::string& xml) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, xml);
}

// A paged list of a fixed query in the list envelope.
void WriteList(Application& app, const Request& request, Response& response,
               const std::string& sql) {
  // A missing or zero nowPage means the first page; any other value, negatives included, goes to
  // D_PageCount unchanged.
  int32_t nowPage = GetQueryInt(request, "nowPage");
  if (nowPage == 0) nowPage = 1;
  D_PageCount pageCount;
  pageCount.SetConnectionString(app.Get("ConnectionString").ToText());
  // GetCountBySql returns the record markup that is wrapped in <node>, at most ListViewNum rows
  // per page.
  const std::string records =
      pageCount.GetCountBySql(sql, nowPage, app.Get("ListViewNum").ToInt16());
  WriteXml(response,
           Declaration(GetQueryString(request, "xslPath")) + "<node>" + records + "</node>");
}

}  // namespace

void XMLSystem::AdminList() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // The flag is written as the edit form reads it: True or False.
    WriteList(*Application_, *Request_, *Response_,
              "select AdminID,AdminName,case when IsAdmin <> 0 then 'True' else 'False' end as "
              "IsAdmin,Description from Admin Order by AdminID desc ");
  });
}

void XMLSystem::TeamList() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    WriteList(*Application_, *Request_, *Response_,
              "select TeamID,TeamName,Description from Team Order by TeamID desc ");
  });
}

void XMLSystem::AdminUpdate() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // A result of 0 is refused on the next line, before any connection is opened.
    const int16_t adminId =
        AdminFields::ShortIdOrZero(GetQueryString(*Request_, "AdminID"), "AdminID");
    if (adminId == 0) Raise(ErrNo::Input, "AdminID", "用户编号不能为空！");
    auto conn = Site::Connect(*Application_);
    D_Admin admin;
    // The account is loaded by id, and its GetXML follows the declaration directly, without the
    // <node> wrapper the lists use.
    admin.Init(*conn, adminId);
    WriteXml(*Response_, Declaration("/cms/Xsl/system/admin/update.xsl") + admin.GetXML());
  });
}

void XMLSystem::TeamUpdate() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // Same rule as the account form: a zero team id is refused before connecting.
    const int16_t teamId =
        AdminFields::ShortIdOrZero(GetQueryString(*Request_, "TeamID"), "TeamID");
    if (teamId == 0) Raise(ErrNo::Input, "TeamID", "组编号不能为空！");
    auto conn = Site::Connect(*Application_);
    D_Team team;
    team.Init(*conn, teamId);
    WriteXml(*Response_, Declaration("/cms/Xsl/system/team/update.xsl") + team.GetXML());
  });
}

}  // namespace tavro
