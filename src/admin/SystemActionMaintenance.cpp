// SystemAction commands of the operation log and of database maintenance: deleting and
// exporting log rows, and backing up, restoring and compacting the file database.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "admin/SqliteFile.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemAction.h"
#include "frame/SystemCommon.h"
#include "host/HttpHost.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_COMMAND(SystemAction, LogDelete);
TAVRO_REGISTER_COMMAND(SystemAction, BackUpLog);
TAVRO_REGISTER_COMMAND(SystemAction, BackUp);
TAVRO_REGISTER_COMMAND(SystemAction, ComeBack);
TAVRO_REGISTER_COMMAND(SystemAction, Compress);

namespace {

namespace fs = std::filesystem;
using namespace SystemCommon;

// The number of the file layer's "file already exists".
constexpr int kFileExistsError = 58;

std::string MessagePage(std::string_view text) {
  return "/cms/other/msg.asp?description=" + PercentEncode(text);
}

// The physical path of a backup or export file: only under /backup or /data (never a served
// folder, since a copy of the database holds every password hash), through the site-path rules.
fs::path MaintenanceFile(const std::string& webRoot, std::string_view sitePath,
                         std::string_view source) {
  const std::string normal = SitePaths::Normal(sitePath);
  const bool allowed = (SitePaths::IsSameOrBelow(normal, "/backup", true) ||
                        SitePaths::IsSameOrBelow(normal, "/data", true)) &&
                       !Ascii::EqualsNoCase(normal, "/backup") &&
                       !Ascii::EqualsNoCase(normal, "/data");
  if (!allowed) {
    Raise(ErrNo::Input, std::string(source), "只能使用/backup/或/data/文件夹中的文件：" + normal);
  }
  return SitePaths::ForChange(webRoot, normal, {.allowed = {"/backup", "/data"}});
}

// The file of the embedded database; fails on the server database, whose own tools apply.
std::string LiveDatabaseFile(const Connection& conn, const std::string& connectionString,
                             std::string_view source, std::string_view tool) {
  if (conn.Kind() != DbKind::Sqlite) {
    Raise(ErrNo::Input + 1, std::string(source),
          "服务器数据库（PostgreSQL）请用服务器自己的工具" + std::string(tool) + "。");
  }
  return connectionString.substr(connectionString.find(':') + 1);
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void CreateParentFolders(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) Raise(ErrNo::Input, "FilePath", "不能创建文件夹：" + ec.message());
}

// Makes a new file (never over an existing one, whose name is refused with source and
// `exists`) whole or not at all: written aside by `write`, named when complete.
void CreateWhole(const fs::path& path, std::string_view source, std::string_view exists,
                 unsigned mode, const std::function<void(const std::string& temp)>& write) {
  try {
    Files::CreateWhole(path.string(), write, mode);
  } catch (const CmsError& e) {
    if (e.Number() == kFileExistsError)
      Raise(ErrNo::Input, std::string(source), std::string(exists));
    throw;
  }
}

// Writes the bytes to a new file (never over an existing one); any failure of the writing or
// closing is an error and leaves no file.
void WriteNewFile(const fs::path& path, const std::string& bytes) {
  CreateWhole(path, "FilePath", "此导出文件已经存在", 0666, [&](const std::string& temp) {
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
      Raise(ErrNo::Input, "FilePath", "不能创建导出文件：" + std::string(std::strerror(errno)));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) Raise(ErrNo::Input, "FilePath", "写入导出文件出错");
  });
}

}  // namespace

void SystemAction::LogDelete() {
  RunCommand(*Response_, "SystemAction.LogDelete()", "删除日志", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string list = GetRequest(*Request_, "Log");
    if (Ascii::TrimBlanks(list).empty()) Raise(ErrNo::Input, "Log", "日志编号不能为空！");
    const std::vector<int32_t> ids = ParseIdList(list, "Log");
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    for (const IdChunk& chunk : IdChunks(ids)) {
      conn->Execute("delete from Log where LogID in (" + chunk.placeholders + ")", chunk.params);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "删除日志", "成功删除");
    tx.Commit();
    Response_->Redirect("/cms/xml/system/log/list.asp");
  });
}

void SystemAction::BackUpLog() {
  RunCommand(*Response_, "SystemAction.BackUpLog()", "导出日志", [&] {
    CheckPurview("Admin", *Session_, 0);
    const Request& request = *Request_;
    const std::string logPath = GetForm(request, "LogPath");
    const std::string lastTime = GetForm(request, "LastTime");
    const std::string fileName = GetForm(request, "FileName");
    const int32_t isDelete = GetFormInt(request, "IsDelete");

    const fs::path target =
        MaintenanceFile(Server_->WebRoot(), SitePaths::Join(logPath, fileName), "FilePath");
    if (Exists(target)) Raise(ErrNo::Input, "FilePath", "此导出文件已经存在");
    const std::optional<DateTime> day = DateTime::Parse(lastTime);
    if (!day) Raise(ErrNo::TypeMismatch, "LastTime", "类型不匹配");
    DateTime endOfDay = day->Date();
    endOfDay.hour = 23;
    endOfDay.minute = 59;
    endOfDay.second = 59;

    auto conn = Site::Connect(*Application_);
    std::vector<int32_t> ids;
    std::string text;
    {
      RecordSet rs = conn->Query(
          "select Log.LogID, Admin.AdminName, Log.LogOpr, Log.LogTime, Log.Description from Log "
          "left join Admin on Log.AdminID = Admin.AdminID where Log.LogTime <= ? "
          "order by Log.LogID",
          {Variant(endOfDay)});
      if (rs.Eof()) Raise(ErrNo::Input, "rs", "无此日期前的系统日志");
      for (; !rs.Eof(); rs.MoveNext()) {
        ids.push_back(static_cast<int32_t>(rs.Int(0)));
        text += std::to_string(ids.size()) + ".[" + rs.Text(1) + "],[" + rs.Text(2) + "],[" +
                rs.Text(3) + "]-" + rs.Text(4) + "\r\n";
      }
    }
    CreateParentFolders(target);
    // GB18030 on a GB2312 site: it holds every character, so the file reads back as it was.
    WriteNewFile(target, Codepage::TextFileFromUtf8(text, Site::CodePage()));

    // Only the rows written to the file go, never rows added since they were read.
    Transaction tx(*conn);
    if (isDelete == 1) {
      for (const IdChunk& chunk : IdChunks(ids)) {
        conn->Execute("delete from Log where LogID in (" + chunk.placeholders + ")", chunk.params);
      }
    }
    WriteLog(*conn, SessionAdminId(*Session_), "导出日志",
             "导出" + lastTime + "以前的日志到" + logPath + fileName + "文件");
    tx.Commit();
    Response_->Redirect(MessagePage("导出日志成功"));
  });
}

void SystemAction::BackUp() {
  RunCommand(*Response_, "SystemAction.BackUp()", "数据备份", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string filePath = GetForm(*Request_, "FilePath");
    const std::string fileName = GetForm(*Request_, "filename");
    if (filePath.empty() || fileName.empty()) Raise(ErrNo::Input, "backup", "参数不能为空！");

    auto conn = Site::Connect(*Application_);
    LiveDatabaseFile(*conn, Application_->Get("ConnectionString").ToText(), "backup",
                     "备份（pg_dump）");
    const fs::path target =
        MaintenanceFile(Server_->WebRoot(), SitePaths::Join(filePath, fileName), "backup");
    if (Exists(target)) Raise(ErrNo::Input, "fileExists", "此文件以存在，请换个文件名！");
    CreateParentFolders(target);
    // What killed backups left aside goes (those of processes still running stay a day).
    Files::RemoveStaleTemps(target.parent_path().string(), 24 * 3600);
    // One consistent snapshot of the live database, the write-ahead log included, under its
    // name only once complete. The copy holds every password hash: readable by the site's own
    // user only.
    CreateWhole(target, "fileExists", "此文件以存在，请换个文件名！", 0600,
                [&](const std::string& temp) { conn->Execute("vacuum into ?", {Variant(temp)}); });
    WriteLog(*conn, SessionAdminId(*Session_), "数据备份", "成功备份");
    Response_->Redirect(MessagePage("备份成功"));
  });
}

void SystemAction::ComeBack() {
  RunCommand(*Response_, "SystemAction.ComeBack()", "数据恢复", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string filePath = GetForm(*Request_, "FilePath");
    if (filePath.empty()) Raise(ErrNo::Input, "backup", "参数不能为空！");

    auto conn = Site::Connect(*Application_);
    const std::string live = LiveDatabaseFile(*conn, Application_->Get("ConnectionString").ToText(),
                                              "backup", "恢复（pg_restore）");
    const fs::path source = MaintenanceFile(Server_->WebRoot(), filePath, "FilePath");
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
      Raise(ErrNo::Missing, "FilePath", "文件不存在！！");
    }
    if (fs::equivalent(source, live, ec)) {
      Raise(ErrNo::Input + 2, "FilePath", "不能用正在使用的数据库文件恢复！");
    }
    const std::string why = SqliteFile::Unusable(source.string());
    if (!why.empty()) {
      Raise(ErrNo::Input + 3, "FilePath", "此文件不是可用的数据库备份（" + why + "）");
    }
    SqliteFile::RestoreInto(live, source.string());
    // Pooled connections start afresh and the settings come from the restored row.
    conn.reset();
    Site::CloseIdleConnections();
    // A copy made by an earlier version is brought up to this program's schema.
    Site::UpgradeDatabase(Application_->Get("ConnectionString").ToText());
    conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), "数据恢复", "成功恢复");
    conn.reset();
    OnApplicationStart();
    Response_->Redirect(MessagePage("恢复成功"));
  });
}

void SystemAction::Compress() {
  RunCommand(*Response_, "SystemAction.Compress()", "数据压缩", [&] {
    CheckPurview("Admin", *Session_, 0);
    auto conn = Site::Connect(*Application_);
    // The server database keeps itself compact; only the file database is rewritten, in place.
    if (conn->Kind() == DbKind::Sqlite) {
      conn->ExecuteDirect("vacuum");
      conn->Query("pragma wal_checkpoint(truncate)");
    }
    WriteLog(*conn, SessionAdminId(*Session_), "数据压缩", "成功压缩");
    Response_->Redirect(MessagePage("压缩成功"));
  });
}

}  // namespace tavro
