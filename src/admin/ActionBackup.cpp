/*
 * Serves the maintenance page's backup folder through three commands: List and Download are
 * registered as read commands and Delete as a changing command. Each one checks the "Admin" right
 * before doing anything else. Every name from a request goes through BackupFile, which rejects
 * names that are not a single plain segment and maps the rest into /backup, with /backup as the
 * only allowed area. List reads the folder itself and answers XML, Download sends one file's
 * bytes, and Delete removes files, writes a log entry and redirects to the list page.
 */
#include "admin/ActionBackup.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "host/HttpHost.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionBackup);
TAVRO_REGISTER_READ_COMMAND(ActionBackup, List);
TAVRO_REGISTER_READ_COMMAND(ActionBackup, Download);
TAVRO_REGISTER_COMMAND(ActionBackup, Delete);

namespace fs = std::filesystem;
using namespace SystemCommon;

namespace {

constexpr const char* kFolder = "/backup";
constexpr const char* kListPage = "/cms/xml/system/backup/list.asp";

std::string SitePathOf(std::string_view name) { return SitePaths::Join(kFolder, name); }

fs::path BackupFile(const std::string& webRoot, std::string_view name) {
  // A name such as "a/b" or ".." must fail IsPlainName here, before any path is built. The error
  // is raised on the FileName field.
  if (!SitePaths::IsPlainName(name)) {
    Raise(ErrNo::Input + 1, "FileName", "备份文件名不正确，只能是一个文件名：" + std::string(name));
  }
  return SitePaths::ForChange(webRoot, SitePathOf(name), {.allowed = {kFolder}});
}

}  // namespace

void ActionBackup::List() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const fs::path folder =
        SitePaths::ForChange(Server_->WebRoot(), kFolder, {.allowed = {kFolder}});
    struct Item {
      std::string name;
      int64_t size;
      int64_t seconds;
    };
    std::vector<Item> items;
    std::error_code ec;
    // symlink_status does not follow a link at the folder itself. A missing folder, or any error
    // reported into ec, gives an empty list rather than a failure.
    if (fs::is_directory(fs::symlink_status(folder, ec))) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Entries that are not plain files, and temporary files of an unfinished write, are left
        // out.
        if (!SitePaths::IsPlainFile(entry.path()) || Files::IsWriteTemp(name)) continue;
        struct stat st {};
        // Entries that vanish or cannot be stat'ed are skipped. Only whole seconds of the
        // modification time are kept.
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        items.push_back(
            {name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)});
      }
    }
    // Newest first.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      // Files with equal times are ordered by name ascending, so the order is fully determined.
      return a.seconds != b.seconds ? a.seconds > b.seconds : a.name < b.name;
    });
    auto conn = Site::Connect(*Application_);
    // The database kind is reported as "ACCESS" for Sqlite and "MSSQL" for any other kind.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
        "href=\"/cms/xsl/system/backup/list.xsl\"?><node><Folder>/backup/</Folder><DataBaseType>" +
        std::string(conn->Kind() == DbKind::Sqlite ? "ACCESS" : "MSSQL") + "</DataBaseType><Files>";
    for (const Item& item : items) {
      xml += "<File><FileName>" + EncodeXml(item.name) + "</FileName><Path>" +
             EncodeXml(SitePathOf(item.name)) + "</Path><Size>" + std::to_string(item.size) +
             "</Size><Modified>" +
             DateTime::FromLocalTime(static_cast<std::time_t>(item.seconds)).ToIso() +
             "</Modified></File>";
    }
    Response_->SetContentType("text/xml");
    // The charset matches the GB2312 declared in the XML prolog.
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml + "</Files></node>");
  });
}

void ActionBackup::Download() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string name = GetRequest(*Request_, "FileName");
    const fs::path path = BackupFile(Server_->WebRoot(), name);
    // A name that passes the checks but does not name a plain file is reported as missing.
    if (!SitePaths::IsPlainFile(path))
      Raise(ErrNo::Missing, "FileName", "文件不存在：" + SitePathOf(name));
    const std::string bytes = Files::ReadBytes(path.string());
    Response_->SetContentType("application/octet-stream");
    // The charset is cleared for binary bytes. The filename uses the RFC 5987 UTF-8 form, so
    // non-ASCII names survive percent-encoded.
    Response_->SetCharSet("");
    Response_->AddHeader("Content-Disposition",
                         "attachment; filename*=UTF-8''" + PercentEncode(name));
    Response_->WriteBytes(bytes);
    Response_->End();
  });
}

void ActionBackup::Delete() {
  RunCommand(*Response_, "ActionBackup.Delete()", "删除备份", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::vector<std::string> names = SitePaths::NameList(GetRequest(*Request_, "FileName"));
    if (names.empty()) Raise(ErrNo::Input, "FileName", "备份文件名不能为空！");
    // Each name is resolved through BackupFile, so every one is checked the same way as in
    // Download. The returned text of deleted names goes into the log; missing files are reported
    // with the given prefix.
    const std::string deleted = SitePaths::DeleteFiles(
        kFolder, names, [&](std::string_view name) { return BackupFile(Server_->WebRoot(), name); },
        "文件不存在：");
    auto conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), "删除备份", "文件：" + deleted);
    Response_->Redirect(kListPage);
  });
}

}  // namespace tavro
