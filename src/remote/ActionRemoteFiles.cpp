// ActionRemote: file synchronisation runs and the FTP login test.

#include <string>
#include <vector>

#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "remote/ActionRemote.h"
#include "remote/R_Publish.h"
#include "remote/RemoteLocal.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

// Runs file synchronisation for chosen FTP lists and tests an FTP login, both as progress commands
// that stream info lines to the response. RunFiles reads the ListID set from the request and
// checks the admin's rights over the lists' local folders. It then loads each list joined with its
// site and hands it to an R_Publish, which connects, enters the remote path and uploads every file
// or only those changed since the list's stored UpdateTime. After each list, its UpdateTime
// becomes the moment its upload began. FtpTest builds an R_Publish from request values and only
// reports whether a connection succeeds.
TAVRO_REGISTER_COMMAND(ActionRemote, UpdateAllFiles);
TAVRO_REGISTER_COMMAND(ActionRemote, UpdateNewFiles);
TAVRO_REGISTER_COMMAND(ActionRemote, FtpTest);

namespace {

using namespace SystemCommon;

// One list row joined with its FTP site; the defaults of 21 and passive mode are overwritten by
// SelectLists from every row.
struct FileList {
  std::string hostName, username, password;
  int32_t port = 21;
  int isPassive = 1;
  int32_t listId = 0;
  std::string listName;
  int32_t listType = 0;
  std::string localPath, remotePath;
  Variant updateTime;
};

// The chosen lists that have a site, by ListID.
std::vector<FileList> SelectLists(Connection& conn, const std::vector<int32_t>& ids) {
  std::vector<FileList> lists;
  // IDs go to the query chunk by chunk, each with its own placeholders and parameters, so rows are
  // in ListID order only within a chunk; a list whose FtpID has no FtpSite row drops out through
  // the inner join.
  for (const IdChunk& chunk : IdChunks(ids)) {
    RecordSet rs = conn.Query(
        "select FtpSite.HostName, FtpSite.Username, FtpSite.Password, FtpSite.Port, "
        "FtpSite.IsPassive, FtpList.ListID, FtpList.ListName, FtpList.ListType, "
        "FtpList.LocalPath, FtpList.RemotePath, FtpList.UpdateTime from FtpList inner join "
        "FtpSite on FtpSite.FtpID = FtpList.FtpID where FtpList.ListID in (" +
            chunk.placeholders + ") order by FtpList.ListID",
        chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      FileList l;
      l.hostName = rs.Text("HostName");
      l.username = rs.Text("Username");
      l.password = rs.Text("Password");
      l.port = static_cast<int32_t>(rs.Int("Port"));
      l.isPassive = static_cast<int>(rs.Int("IsPassive"));
      l.listId = static_cast<int32_t>(rs.Int("ListID"));
      l.listName = rs.Text("ListName");
      l.listType = static_cast<int32_t>(rs.Int("ListType"));
      l.localPath = rs.Text("LocalPath");
      l.remotePath = rs.Text("RemotePath");
      // Kept as a Variant because a list never sent may hold null or empty here; RunFiles decides
      // that case.
      l.updateTime = rs.Field("UpdateTime");
      lists.push_back(std::move(l));
    }
  }
  return lists;
}

}  // namespace

// Both commands share RunFiles; only the onlyNew flag differs, which also picks the procedure and
// log operation names.
void ActionRemote::UpdateAllFiles() { RunFiles(false); }
void ActionRemote::UpdateNewFiles() { RunFiles(true); }

void ActionRemote::RunFiles(bool onlyNew) {
  const char* procedure =
      onlyNew ? "ActionRemote.UpdateNewFiles()" : "ActionRemote.UpdateAllFiles()";
  const char* operation = onlyNew ? "远程更新最新文件" : "远程更新所有文件";
  RunProgressCommand(*Response_, procedure, operation, [&] {
    // Somebody must be signed in whatever the lists say.
    SignedInAdmin(*Session_);
    auto conn = Site::Connect(*Application_);
    const std::string idText = GetRequest(*Request_, "FtpList");
    const std::vector<int32_t> ids = ParseIdList(idText, "FtpList");

    // Rights are checked against the local paths of all chosen IDs before any list is loaded or
    // sent.
    std::vector<std::string> localPaths;
    for (const IdChunk& chunk : IdChunks(ids)) {
      RecordSet rs =
          conn->Query("select LocalPath from FtpList where ListID in (" + chunk.placeholders + ")",
                      chunk.params);
      for (; !rs.Eof(); rs.MoveNext()) localPaths.push_back(rs.Text(0));
    }
    RemoteLocal::CheckListRights(*conn, *Session_, localPaths);

    // An ID with no list row, or whose site is missing, is skipped without a message.
    const std::vector<FileList> lists = SelectLists(*conn, ids);
    for (const FileList& list : lists) {
      R_Publish publish;
      publish.SetHostName(list.hostName);
      publish.SetUsername(list.username);
      publish.SetPassword(list.password);
      publish.SetPort(list.port);
      publish.SetIsPassive(list.isPassive);
      publish.SetRemotePath(list.remotePath);
      publish.SetListType(list.listType);
      // Matched case-insensitively and only directly under the list folder, since UploadNew and
      // UploadAll are called with isTopFolder true.
      publish.SetFilterFolders("CMS,Data,BackUp");
      if (onlyNew) {
        // A list never sent gets 1900-01-01 as its time, so every file counts as changed after it.
        const bool never = list.updateTime.IsNull() || list.updateTime.IsEmpty() ||
                           list.updateTime.ToText().empty();
        publish.SetUpdateTime(never ? DateTime{1900, 1, 1} : list.updateTime.ToDate());
      }
      const auto folder = RemoteLocal::ListFolder(Server_->WebRoot(), list.localPath);
      WriteInfo(*Response_, "<span class='font_jingjie'>列表 [" + InfoText(list.listName) +
                                "] 更新开始</span>");
      publish.Init(*objSC_);
      // A failed connection raises and ends the whole run; lists already sent keep the UpdateTime
      // written for them.
      if (!publish.InitFTP()) Raise(ErrNo::Input, "FTP", "FTP连接失败");
      // Files changed while the list is sent are sent again by the next run.
      DateTime started = DateTime::Now();
      // Rounding down to the second makes the stored time earlier, not later: a run started at
      // 10:00:00.300 stores 10:00:00.000, so a file changed at 10:00:00.400 is still newer on the
      // next run.
      started.millisecond = 0;
      if (onlyNew) {
        publish.UploadNew(folder, true);
      } else {
        publish.UploadAll(folder, true);
      }
      WriteInfo(*Response_, "<span class='font_jingjie'>列表 [" + InfoText(list.listName) +
                                "] 更新完毕！！&nbsp;&nbsp;总共更新" +
                                std::to_string(publish.UpdateCount()) + "条</span>");
      WriteInfo(*Response_, "<hr />");
      // An all-files run logs once per list with the full ID text; a new-files run logs once after
      // the loop.
      if (!onlyNew) WriteLog(*conn, SessionAdminId(*Session_), operation, "编号集合：" + idText);
      publish.Dispose();
      // Written only after the upload returns, so an exception mid-upload leaves the old time and
      // the list is sent again next run.
      conn->Execute("update FtpList set UpdateTime = ? where ListID = ?",
                    {Variant(started), Variant(list.listId)});
    }
    if (onlyNew) WriteLog(*conn, SessionAdminId(*Session_), operation, "编号集合：" + idText);
  });
}

void ActionRemote::FtpTest() {
  RunProgressCommand(*Response_, "ActionRemote.FtpTest()", "Ftp站点测试", [&] {
    // Without this check the command would probe ports and passwords for anyone.
    CheckPurview("Admin", *Session_, 0);
    R_Publish publish;
    publish.SetHostName(GetRequest(*Request_, "HostName"));
    publish.SetUsername(GetRequest(*Request_, "UserName"));
    publish.SetPassword(GetRequest(*Request_, "Password"));
    publish.SetPort(GetRequestInt(*Request_, "Port"));
    // The boolean form value is stored as 1 or 0.
    publish.SetIsPassive(GetRequestBool(*Request_, "IsPassive") ? 1 : 0);
    publish.Init(*objSC_);
    // FtpTest uses a client of its own rather than the one InitFTP sets up.
    publish.FtpTest();
  });
}

}  // namespace tavro
