/*
 * Serves the XML documents of the remote-publishing pages, each wrapped in a GB2312 declaration
 * and an XSL stylesheet reference and written as text/xml. The registrations make each method a
 * read command. Every body runs inside RunListCommand, which receives errors that Raise produces.
 * The two list commands page through a SQL query with D_PageCount, and they narrow it with an ID
 * filter for anyone who is not a super administrator. The edit and view commands require the Admin
 * purview, load one record through a Site connection, and append site details.
 */
#include "remote/XMLRemote.h"

#include <string>
#include <vector>

#include "frame/D_PageCount.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "remote/RemoteLocal.h"
#include "remote/RemoteRecords.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLRemote);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, FtpListList);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, FtpListUpdate);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, SynchroListList);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, SynchroListUpdate);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, FtpSiteList);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, FtpSiteUpdate);
TAVRO_REGISTER_READ_COMMAND(XMLRemote, FtpSiteView);

namespace {

using namespace SystemCommon;

// The encoding named here must agree with the charset that WriteXml sets.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

void WriteXml(Response& response, const std::string& xml) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, xml);
}

bool IsSuper(const Session& session) {
  // The comparison is case-insensitive, so True or TRUE also counts. An empty or missing value
  // does not.
  return Ascii::Lower(session.Get("IsAdmin").ToText()) == "true";
}

// Anyone but a super administrator needs channels of their own.
void CheckListReader(const Session& session) {
  if (IsSuper(session)) return;
  // A value made only of spaces counts as empty and is refused.
  if (Ascii::TrimSpaces(session.Get("IPur").ToText()).empty()) {
    Raise(ErrNo::Input, "List", "没有权限");
  }
}

// "ID1,ID2" as validated integers, or "0" when there are none.
std::string IdText(const std::vector<int32_t>& ids) {
  // The 0 keeps the in (...) clause that callers build from ever being empty.
  return ids.empty() ? std::string("0") : JoinIdList(ids);
}

std::string ListPage(const Application& app, const Request& request, const std::string& sql) {
  int32_t nowPage = GetQueryInt(request, "nowPage");
  // A nowPage query value of 0 is treated as the first page.
  if (nowPage == 0) nowPage = 1;
  D_PageCount pageCount;
  pageCount.SetConnectionString(app.Get("ConnectionString").ToText());
  // The caller-supplied xslPath is XML-encoded before it goes into the stylesheet attribute. The
  // page rows from GetCountBySql go inside node, sized by ListViewNum.
  return std::string(kDeclaration) + "<?xml-stylesheet type=\"text/xsl\" href=\"" +
         EncodeXml(GetQueryString(request, "xslPath")) + "\"?><node>" +
         pageCount.GetCountBySql(sql, nowPage, app.Get("ListViewNum").ToInt16()) + "</node>";
}

// The edit form's ListID, or 8000 with the form's own text.
int16_t EditListId(const Request& request, const char* emptyText) {
  const int32_t id = GetQueryInt(request, "ListID");
  // A ListID of 0 raises the form's own message. Values outside int16_t, such as 40000, raise an
  // overflow instead of being truncated.
  if (id == 0) Raise(ErrNo::Input, "ListID", emptyText);
  if (id < INT16_MIN || id > INT16_MAX) Raise(ErrNo::Overflow, "ListID", "溢出");
  return static_cast<int16_t>(id);
}

std::string SiteName(Connection& conn) {
  // The table is counted first, so an empty FtpSite table raises a clear error. With several rows,
  // the HostName of the highest FtpID is used.
  if (conn.Scalar("select count(*) from FtpSite").ToInt64() == 0) {
    Raise(ErrNo::Input, "rs", "Ftp站点为空！");
  }
  return conn.Scalar("select HostName from FtpSite order by FtpID desc").ToText();
}

}  // namespace

void XMLRemote::FtpListList() {
  RunListCommand(*Response_, [&] {
    CheckListReader(*Session_);
    std::string where;
    if (!IsSuper(*Session_)) {
      auto conn = Site::Connect(*Application_);
      std::vector<std::string> paths;
      std::vector<int32_t> ids;
      // The rows are copied out before any rights check, so the record set is finished before
      // CheckListRights runs on the same connection.
      RecordSet rs = conn->Query("select ListID, LocalPath from FtpList");
      std::vector<std::pair<int32_t, std::string>> lists;
      for (; !rs.Eof(); rs.MoveNext()) lists.emplace_back(rs.Int(0), rs.Text(1));
      for (const auto& [id, path] : lists) {
        try {
          // Each LocalPath is checked on its own, and only lists that pass the check contribute
          // their ListID.
          RemoteLocal::CheckListRights(*conn, *Session_, {path});
          ids.push_back(id);
        } catch (const CmsError&) {
          // Not in one of the administrator's channels.
        }
      }
      where = " where ListID in (" + IdText(ids) + ")";
    }
    WriteXml(*Response_,
             ListPage(*Application_, *Request_,
                      "select ListID,LocalPath,RemotePath,UpdateTime,ListName from FtpList" +
                          where + " order by ListID desc"));
  });
}

void XMLRemote::SynchroListList() {
  RunListCommand(*Response_, [&] {
    Chained("XMLRemote.SynchroListList()", [&] {
      CheckListReader(*Session_);
      std::string where;
      if (!IsSuper(*Session_)) {
        where = " where SynchroList.ChannelID in (" +
                IdText(RemoteLocal::ChannelAdminIds(*Session_)) + ")";
      }
      WriteXml(*Response_,
               ListPage(*Application_, *Request_,
                        "select SynchroList.ListID,SynchroList.ListName,FtpSite.HostName,"
                        "Channel.ChannelName,SynchroList.UpdateTime from SynchroList left join "
                        "FtpSite on FtpSite.FtpID = SynchroList.FtpID left join Channel on "
                        "Channel.ChannelID = SynchroList.ChannelID" +
                            where + " order by SynchroList.ListID desc"));
    });
  });
}

void XMLRemote::FtpListUpdate() {
  RunListCommand(*Response_, [&] {
    // The purview check runs before the ListID is read, so a caller without Admin purview gets
    // that refusal first.
    CheckPurview("Admin", *Session_, 0);
    const int16_t id = EditListId(*Request_, "更新列表编号不能为空！");
    auto conn = Site::Connect(*Application_);
    D_FtpList list;
    list.Init(*conn, id);
    // This raises if no FTP site exists, even though the list itself loaded.
    const std::string siteName = SiteName(*conn);
    WriteXml(*Response_, std::string(kDeclaration) +
                             "<?xml-stylesheet type=\"text/xsl\" "
                             "href=\"/cms/Xsl/remote/ftpList/update.xsl\"?><node>" +
                             list.GetXML() + "<FtpSiteName>" + EncodeXml(siteName) +
                             "</FtpSiteName></node>");
  });
}

void XMLRemote::SynchroListUpdate() {
  RunListCommand(*Response_, [&] {
    Chained("XMLRemote.SynchroListUpdate()", [&] {
      CheckPurview("Admin", *Session_, 0);
      const int16_t id = EditListId(*Request_, "同步内容编号不能为空！");
      auto conn = Site::Connect(*Application_);
      D_SynchroList list;
      list.Init(*conn, id);
      const std::string siteName = SiteName(*conn);
      WriteXml(*Response_, std::string(kDeclaration) +
                               "<?xml-stylesheet type=\"text/xsl\" "
                               "href=\"/cms/Xsl/remote/SynchroList/update.xsl\"?><node>" +
                               list.GetXML() + "<FtpSiteName>" + EncodeXml(siteName) +
                               "</FtpSiteName></node>");
    });
  });
}

void XMLRemote::FtpSiteView() {
  RunListCommand(*Response_, [&] {
    Chained("XMLRemote.FtpSiteView()", [&] {
      CheckPurview("Admin", *Session_, 0);
      auto conn = Site::Connect(*Application_);
      D_FtpSite site;
      // Only the record with FtpID 1 is read. If FtpID is anything else after Init, that record
      // was not found.
      site.Init(*conn, 1);
      if (site.FtpID != 1) Raise(ErrNo::Input, "rs", "Ftp站点为空！");
      // Whether a password is stored must be read before the password is cleared for output.
      const bool stored = !site.Password.empty();
      site.Password.clear();
      WriteXml(*Response_, std::string(kDeclaration) +
                               "<?xml-stylesheet type=\"text/xsl\" "
                               "href=\"/cms/xsl/remote/ftpsite/view.xsl\"?><node>" +
                               site.GetXML() + "<PasswordStored>" + (stored ? "True" : "False") +
                               "</PasswordStored></node>");
    });
  });
}

}  // namespace tavro
