// ActionRemote: the FTP site record and the file and content synchronisation lists.

#include <string>

#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "remote/ActionRemote.h"
#include "remote/RemoteLocal.h"
#include "remote/RemoteRecords.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

// Admin commands that maintain the FTP site record with FtpID 1 and the file-update and
// content-sync lists tied to it. Each command shown checks Admin purview, reads and validates form
// fields, then writes the record and its log entry in one transaction. On success it redirects or
// writes a script back to the matching page. Delete commands take an ID list from the request,
// validated by ChosenIds, and remove rows chunk by chunk through DeleteRows.
TAVRO_REGISTER_COMMAND(ActionRemote, FtpSiteUpdate);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpSiteInsert);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpSiteDelete);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpListInsert);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpListUpdate);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpListDelete);
TAVRO_REGISTER_COMMAND(ActionRemote, SynchroListInsert);
TAVRO_REGISTER_COMMAND(ActionRemote, SynchroListUpdate);
TAVRO_REGISTER_COMMAND(ActionRemote, SynchroListDelete);

namespace {

using namespace SystemCommon;

// Script text that sets the location, passed to WriteScript; kSynchroListPage below is a bare URL
// passed to Redirect instead.
constexpr const char* kFtpListPage =
    "location=\"/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl\";";
constexpr const char* kSynchroListPage =
    "/cms/xml/remote/Synchrolist/list.asp?xslPath=/cms/xsl/remote/Synchrolist/list.xsl";

// A form integer where text that is no number counts as absent (0).
int32_t FormIntOrZero(const Request& request, std::string_view name) {
  // Only CmsError is caught, so a Port of "abc" becomes 0 and fails the range check in
  // FtpSiteUpdate with its port message rather than a parse error.
  try {
    return GetFormInt(request, name);
  } catch (const CmsError&) {
    return 0;
  }
}

// A 16-bit list ID of the form; 0 when absent.
int16_t FormListId(const Request& request, std::string_view name) {
  // Parse failures of GetFormInt pass through here; only range is checked, so 40000 raises
  // Overflow while -5 passes and is returned as is.
  const int32_t id = GetFormInt(request, name);
  if (id < INT16_MIN || id > INT16_MAX) Raise(ErrNo::Overflow, std::string(name), "溢出");
  return static_cast<int16_t>(id);
}

// The ID list of a delete command, validated; empty fails with the given source and text.
std::vector<int32_t> ChosenIds(const Request& request, const char* field, const char* emptyText) {
  // Empty text and text that yields no IDs both fail with the same source and message.
  const std::string text = GetRequest(request, field);
  if (text.empty()) Raise(ErrNo::Input, field, emptyText);
  std::vector<int32_t> ids = ParseIdList(text, field);
  if (ids.empty()) Raise(ErrNo::Input, field, emptyText);
  return ids;
}

void DeleteRows(Connection& conn, const char* table, const std::vector<int32_t>& ids) {
  // The table name is joined into the SQL text, so callers pass fixed literals; the IDs are bound
  // as parameters.
  for (const IdChunk& chunk : IdChunks(ids)) {
    conn.Execute(
        std::string("delete from ") + table + " where ListID in (" + chunk.placeholders + ")",
        chunk.params);
  }
}

}  // namespace

void ActionRemote::FtpSiteUpdate() {
  RunCommand(*Response_, "ActionRemote.FtpSiteUpdate()", "配置Ftp站点", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& req = *Request_;
    D_FtpSite site;
    // Only site 1 is ever written; every list below also sets FtpID to 1.
    site.FtpID = 1;
    site.HostName = GetForm(req, "HostName");
    site.Password = GetForm(req, "Password");
    site.Username = GetForm(req, "Username");
    site.Port = FormIntOrZero(req, "Port");
    // Any non-empty value, such as a ticked checkbox, counts as passive.
    site.IsPassive = GetForm(req, "IsPassive").empty() ? 0 : 1;
    site.RemoteDataPath = GetForm(req, "RemoteDataPath");
    site.RemoteDataHttpPath = GetForm(req, "RemoteDataHttpPath");
    if (site.HostName.empty()) Raise(ErrNo::Input, "HostName", "Ftp站点名不能为空！");
    // Out-of-range ports such as 70000 raise code 8001 with the empty-port text too.
    if (site.Port <= 0 || site.Port > 65535) Raise(8001, "Port", "端口号不能为空！");

    auto conn = Site::Connect(*Application_);
    // The site update and its log entry are committed together by tx.Commit().
    Transaction tx(*conn);
    site.Update(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "配置Ftp站点", "主机名：" + site.HostName);
    tx.Commit();
    Response_->Redirect("/cms/web/remote/ftpsite/view.asp");
  });
}

void ActionRemote::FtpListInsert() {
  RunCommand(*Response_, "ActionRemote.FtpListInsert()", "新增文件更新列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& req = *Request_;
    D_FtpList list;
    list.ListName = GetForm(req, "ListName");
    list.LocalPath = GetForm(req, "LocalPath");
    list.RemotePath = GetForm(req, "RemotePath");
    // The type passes the 16-bit check and is stored as decimal text; in R_Publish a type of 0
    // descends into subfolders, any other value sends only the top folder's files.
    list.ListType = std::to_string(FormListId(req, "ListType"));
    list.FtpID = 1;
    if (list.ListName.empty()) Raise(ErrNo::Input, "ListName", "列表名称不能为空！");
    if (list.LocalPath.empty()) Raise(ErrNo::Input, "LocalPath", "本地目录不能为空！");
    if (list.RemotePath.empty()) Raise(ErrNo::Input, "RemotePath", "远程目录不能为空！");
    // The local folder is checked before any database connection is opened.
    RemoteLocal::CheckListFolder(list.LocalPath);

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    list.Insert(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "新增文件更新列表",
             "编号：" + list.ListID + ";名称：" + list.ListName);
    tx.Commit();
    WriteScript(*Response_, kFtpListPage);
  });
}

void ActionRemote::FtpListUpdate() {
  RunCommand(*Response_, "ActionRemote.FtpListUpdate()", "修改文件更新列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& req = *Request_;
    D_FtpList list;
    list.ListName = GetForm(req, "ListName");
    // A 0 here means the ID is absent; that is raised only after the name check, so a missing name
    // is reported first.
    const int16_t listId = FormListId(req, "ListID");
    list.ListID = std::to_string(listId);
    list.LocalPath = GetForm(req, "LocalPath");
    list.RemotePath = GetForm(req, "RemotePath");
    list.ListType = std::to_string(FormListId(req, "ListType"));
    list.FtpID = 1;
    if (list.ListName.empty()) Raise(ErrNo::Input, "ListName", "列表名称不能为空！");
    if (listId == 0) Raise(8001, "ListID", "更新列表编号不能为空！");
    if (list.LocalPath.empty()) Raise(ErrNo::Input, "LocalPath", "本地目录不能为空！");
    if (list.RemotePath.empty()) Raise(ErrNo::Input, "RemotePath", "远程目录不能为空！");
    RemoteLocal::CheckListFolder(list.LocalPath);

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    list.Update(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "修改文件更新列表",
             "编号：" + list.ListID + ";名称：" + list.ListName);
    tx.Commit();
    WriteScript(*Response_, kFtpListPage);
  });
}

void ActionRemote::FtpListDelete() {
  RunCommand(*Response_, "ActionRemote.FtpListDelete()", "删除文件更新列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::vector<int32_t> ids = ChosenIds(*Request_, "FtpList", "更新列表编号不能为空！");
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // The log keeps the raw request text, not the parsed IDs; it is written before the deletes
    // here and after them in SynchroListDelete, both inside the transaction.
    WriteLog(*conn, SessionAdminId(*Session_), "删除文件更新列表",
             "编号集合：" + GetRequest(*Request_, "FtpList"));
    DeleteRows(*conn, "FtpList", ids);
    tx.Commit();
    WriteScript(*Response_, kFtpListPage);
  });
}

void ActionRemote::SynchroListInsert() {
  RunCommand(*Response_, "ActionRemote.SynchroListInsert()", "新增内容同步列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    D_SynchroList list;
    list.ListName = GetForm(*Request_, "ListName");
    // ChannelID has no fallback, so non-numeric text raises from GetFormInt.
    list.ChannelID = std::to_string(GetFormInt(*Request_, "ChannelID"));
    list.FtpID = 1;
    if (list.ListName.empty()) Raise(ErrNo::Input, "ListName", "名称不能为空！");

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    list.Insert(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "新增内容同步列表",
             "编号：" + list.ListID + ";名称：" + list.ListName + ";所属频道：" + list.ChannelID);
    tx.Commit();
    Response_->Redirect(kSynchroListPage);
  });
}

void ActionRemote::SynchroListUpdate() {
  RunCommand(*Response_, "ActionRemote.SynchroListUpdate()", "修改内容同步列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    D_SynchroList list;
    const int16_t listId = FormListId(*Request_, "ListID");
    list.ListID = std::to_string(listId);
    list.ListName = GetForm(*Request_, "ListName");
    list.ChannelID = std::to_string(GetFormInt(*Request_, "ChannelID"));
    list.FtpID = 1;
    // Unlike FtpListUpdate, a missing ID is reported before a missing name.
    if (listId == 0) Raise(8001, "ListID", "同步内容编号不能为空！");
    if (list.ListName.empty()) Raise(ErrNo::Input, "ListName", "名称不能为空！");

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    list.Update(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "修改内容同步列表",
             "编号：" + list.ListID + ";名称：" + list.ListName + ";所属频道：" + list.ChannelID);
    tx.Commit();
    Response_->Redirect(kSynchroListPage);
  });
}

void ActionRemote::SynchroListDelete() {
  RunCommand(*Response_, "ActionRemote.SynchroListDelete()", "删除内容同步列表", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::vector<int32_t> ids = ChosenIds(*Request_, "SynchroList", "同步内容编号不能为空！");
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    DeleteRows(*conn, "SynchroList", ids);
    WriteLog(*conn, SessionAdminId(*Session_), "删除内容同步列表",
             "编号集合：" + GetRequest(*Request_, "SynchroList"));
    tx.Commit();
    Response_->Redirect(kSynchroListPage);
  });
}

}  // namespace tavro
