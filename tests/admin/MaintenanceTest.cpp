// The operation log pages and the database maintenance commands of SystemAction: the log list,
// deleting and exporting log rows, backup, restore and compaction of the file database.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin/AdminSite.h"
#include "host/HttpHost.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "store/Upgrade.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::ErrorBackOf;
using test::Fields;

// The redirect a command answers with on success: the message page with the text percent-encoded,
// so tests compare whole URLs.
std::string Message(const std::string& text) {
  return "/cms/other/msg.asp?description=" + PercentEncode(text);
}

// Binary mode keeps the CRLF line ends. A missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first column of the first row of a statement on a database file, as text.
std::string SqliteValue(const fs::path& file, const std::string& sql) {
  // "<error>" stays when the open, the prepare or the first step fails. A NULL value reads as
  // empty text.
  sqlite3* db = nullptr;
  std::string value = "<error>";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      value = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
  }
  // Runs even after a failed open, since sqlite3_open_v2 can hand back a handle then; a null
  // handle makes it do nothing.
  sqlite3_close(db);
  return value;
}

// Fixture with helpers to seed log rows with fixed times and to post SystemAction forms.
class Maintenance : public test::AdminSite {
 protected:
  void AddLog(int adminId, const std::string& opr, const std::string& time,
              const std::string& description) {
    // The time is dereferenced unchecked, so callers pass only parseable texts.
    conn().Execute(
        "insert into Log (AdminID, LogOpr, LogTime, Description) values (?, ?, ?, ?)",
        {Variant(adminId), Variant(opr), Variant(*DateTime::Parse(time)), Variant(description)});
  }
  int64_t LogRows(const std::string& opr) {
    return Count("select count(*) from Log where LogOpr = ?", {Variant(opr)});
  }
  RecordingResponse Post(const std::string& command, const Fields& form) {
    return Call("SystemAction." + command, FormOf(form));
  }
  fs::path DataFolder() const { return fs::path(site()) / "data"; }
};

// ---- Log list and deletion (both engines) ----

TEST_F(Maintenance, LogListOrdersFiltersAndPages) {
  // Clears the rows the fixture's own sign-in wrote, so counts and order below are exact.
  conn().Execute("delete from Log");
  AddLog(adminId_, "登入系统", "2006-05-12 14:05:09", "成功登入");
  AddLog(99, "删除用户", "2006-05-13 09:00:00", "编号集合：3");
  AddLog(adminId_, "新增组", "2006-05-14 10:00:00", "编号：1;组名：a");
  // The highest id is the newest row, which the default list shows first.
  const std::string last = Text("select max(LogID) from Log");

  std::string body = Call("XMLSystem.LogList").Body();
  // everyPage is 20 because the fixture set ListViewNum, and 3 rows fit on page 1. Times are
  // printed without leading zeros, as 2006-5-13 9:00:00 below shows.
  EXPECT_EQ(
      body.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet "
                 "type=\"text/xsl\" href=\"/cms/xsl/system/log/list.xsl\"?><node><params>"
                 "</params><records allPage=\"1\" nowPage=\"1\" everyPage=\"20\" "
                 "allCount=\"3\"  ><record><field><![CDATA[" +
                     last + "]]></field><field><![CDATA[admin]]></field><field><![CDATA[新增组]]>",
                 0),
      0u)
      << body;
  // A row of a deleted account lists with an empty name.
  EXPECT_NE(body.find("<field><![CDATA[]]></field><field><![CDATA[删除用户]]></field><field><!"
                      "[CDATA[2006-5-13 9:00:00]]></field><field><![CDATA[编号集合：3]]>"),
            std::string::npos)
      << body;
  // An order field given as the "none" choice answers the same records as no order field at all.
  const std::string byNone = Call("XMLSystem.LogList", QueryOf({{"orderField", "无"}})).Body();
  EXPECT_EQ(byNone.substr(byNone.find("<records")), body.substr(body.find("<records")));

  // The spaced name is accepted for the operation column. Sorted ascending, the three operations
  // come in the order a, b, c checked below.
  body =
      Call("XMLSystem.LogList", QueryOf({{"orderField", "Log Opr"}, {"orderType", "ASC"}})).Body();
  const size_t a = body.find("删除用户"), b = body.find("新增组"), c = body.find("登入系统");
  EXPECT_TRUE(a < b && b < c) << body;
  EXPECT_NE(body.find("name=\"orderField_L\""), std::string::npos);

  // "like" with the text keeps only the row whose operation contains it, and 2006-5-1 is a lower
  // date bound, so exactly one row is left.
  body = Call("XMLSystem.LogList",
              QueryOf({{"arrBefore1", "like"}, {"arrAfter1", "用户"}, {"arrBefore2", "2006-5-1"}}))
             .Body();
  EXPECT_NE(body.find("allCount=\"1\""), std::string::npos) << body;
  // The upper bound 2006-5-13 keeps the whole of that day: the rows of the 12th and of 13th 9:00
  // count (2), and the 14th drops.
  body = Call("XMLSystem.LogList", QueryOf({{"arrAfter2", "2006-5-13"}})).Body();
  EXPECT_NE(body.find("allCount=\"2\""), std::string::npos) << body;
  EXPECT_EQ(body.find(">新增组<"), std::string::npos);

  // Refused in turn: a field outside the log list (Password), an unknown direction, and a
  // condition not among the allowed ones. Each error names the command and the parameter.
  const std::pair<Fields, std::string> refused[] = {
      {{{"orderField", "Password"}},
       "XMLSystem.LogList() - orderField | 系统提取：系统日志－排序字段无效！"},
      {{{"orderField", "LogTime"}, {"orderType", "sideways"}},
       "XMLSystem.LogList() - orderType | 系统提取：系统日志－排序方式无效！"},
      {{{"condition", "1=1) or (1=1"}},
       "XMLSystem.LogList() - condition | 系统提取：系统日志－无此条件！"},
  };
  for (const auto& [query, error] : refused) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ErrorBackOf(Call("XMLSystem.LogList", QueryOf(query)).Body()), error);
  }
  // A plain account may not read the log.
  AddAccount("plain", "pw", false);
  SignInAs("plain", "pw");
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.LogList").Body()),
            "XMLSystem.LogList() - Purview | 系统提取：系统日志－没有权限！");
}

TEST_F(Maintenance, LogDeleteRemovesTheListedRows) {
  AddLog(adminId_, "a", "2006-05-12 14:05:09", "1");
  AddLog(adminId_, "b", "2006-05-12 14:05:09", "2");
  const std::string a = Text("select LogID from Log where LogOpr = 'a'");
  const std::string b = Text("select LogID from Log where LogOpr = 'b'");
  // Spaces around the comma are accepted.
  RecordingResponse r = Call("SystemAction.LogDelete", QueryOf({{"Log", a + " , " + b}}));
  EXPECT_EQ(r.RedirectUrl(), "/cms/xml/system/log/list.asp");
  EXPECT_EQ(LogRows("a") + LogRows("b"), 0);
  EXPECT_EQ(LastLog(), "删除日志 | 成功删除");

  // An empty list and a non-numeric id are refused with different messages.
  const std::pair<std::string, std::string> refused[] = {
      {"", "SystemAction.LogDelete()-Log | 删除日志-日志编号不能为空！"},
      {"1,x", "SystemAction.LogDelete()-Log | 删除日志-类型不匹配"},
  };
  for (const auto& [list, error] : refused) {
    EXPECT_EQ(ErrorBackOf(Call("SystemAction.LogDelete", QueryOf({{"Log", list}})).Body()), error);
  }
  AddAccount("plain", "pw", false);
  SignInAs("plain", "pw");
  // Taken so the refused delete can be shown to have removed nothing.
  const int64_t rows = Count("select count(*) from Log");
  EXPECT_EQ(ErrorBackOf(Call("SystemAction.LogDelete",
                             QueryOf({{"Log", Text("select max(LogID) from Log")}}))
                            .Body()),
            "SystemAction.LogDelete()-Purview | 删除日志-没有权限！");
  EXPECT_EQ(Count("select count(*) from Log"), rows);
}

// ---- Log export (both engines) ----

TEST_F(Maintenance, ExportWritesTheOldRowsInTheSiteCodePageAndDeletesThem) {
  conn().Execute("delete from Log");
  AddLog(adminId_, "登入系统", "2006-05-12 14:05:09", "成功登入");
  // 23:59:59 on the 12th is still exported with LastTime 2006-5-12, while midnight of the 13th is
  // not, so the bound covers the whole named day.
  AddLog(99, "删除用户", "2006-05-12 23:59:59", "编号集合：3");
  AddLog(adminId_, "later", "2006-05-13 00:00:00", "next day");

  // Nothing before the date: refused, and no file.
  RecordingResponse none = Post("BackUpLog", {{"LogPath", "/backup/logs/"},
                                              {"LastTime", "2000-1-1"},
                                              {"FileName", "none.txt"},
                                              {"IsDelete", "1"}});
  // No row lies before 2000-1-1, so the export is refused and writes no file.
  EXPECT_EQ(ErrorBackOf(none.Body()),
            "SystemAction.BackUpLog()-rs | 导出日志-无此日期前的系统日志");
  EXPECT_FALSE(fs::exists(fs::path(site()) / "backup/logs/none.txt"));

  RecordingResponse r = Post("BackUpLog", {{"LogPath", "/backup/logs/"},
                                           {"LastTime", "2006-5-12"},
                                           {"FileName", "a.txt"},
                                           {"IsDelete", "1"}});
  EXPECT_EQ(r.RedirectUrl(), Message("导出日志成功")) << r.Body();
  // Lines are numbered from 1 and end in CRLF, and the text is GB2312-encoded. The row of the
  // unknown account 99 shows an empty name.
  EXPECT_EQ(ReadFile(fs::path(site()) / "backup/logs/a.txt"),
            Codepage::FromUtf8("1.[admin],[登入系统],[2006-5-12 14:05:09]-成功登入\r\n"
                               "2.[],[删除用户],[2006-5-12 23:59:59]-编号集合：3\r\n",
                               "GB2312"));
  // Three rows, minus the two exported and deleted, plus the export's own log row, gives 2.
  EXPECT_EQ(Count("select count(*) from Log"), 2);
  EXPECT_EQ(LogRows("later"), 1);
  EXPECT_EQ(LastLog(), "导出日志 | 导出2006-5-12以前的日志到/backup/logs/a.txt文件");

  // The same file again: refused before anything is read.
  EXPECT_EQ(ErrorBackOf(Post("BackUpLog", {{"LogPath", "/backup/logs/"},
                                           {"LastTime", "2099-1-1"},
                                           {"FileName", "a.txt"}})
                            .Body()),
            "SystemAction.BackUpLog()-FilePath | 导出日志-此导出文件已经存在");
  // IsDelete 0 keeps the rows.
  EXPECT_EQ(Post("BackUpLog", {{"LogPath", "/data/"},
                               {"LastTime", "2099-1-1"},
                               {"FileName", "b.txt"},
                               {"IsDelete", "0"}})
                .RedirectUrl(),
            Message("导出日志成功"));
  // 2 rows plus this export's log row makes 3; with IsDelete 0 nothing goes, and the data folder
  // is also accepted as a target.
  EXPECT_EQ(Count("select count(*) from Log"), 3);
}

TEST_F(Maintenance, ExportDeletesOnlyTheRowsItWrote) {
  // Another connection keeps adding rows dated now while the export of everything up to today
  // runs: whatever it added after the export read the log must survive.
  for (int i = 0; i < 200; ++i) AddLog(adminId_, "old", "2006-05-12 14:05:09", std::to_string(i));
  // Counts the 200 old rows plus any the fixture left.
  const int64_t before = Count("select count(*) from Log");
  std::atomic<bool> stop{false};
  std::atomic<int64_t> added{0};
  // The writer uses its own connection, so its inserts really run alongside the command's.
  std::thread writer([&] {
    auto other = db().OpenAnother();
    while (!stop) {
      other->Execute("insert into Log (AdminID, LogOpr, Description) values (0, 'new', 'x')");
      ++added;
    }
  });
  while (added < 20) std::this_thread::yield();
  // Today's short date as the bound covers the writer's rows, which are dated now.
  const std::string today = DateTime::Now().ShortDate();
  RecordingResponse r = Post(
      "BackUpLog",
      {{"LogPath", "/backup/"}, {"LastTime", today}, {"FileName", "all.txt"}, {"IsDelete", "1"}});
  // The writer is stopped only once the command has returned, so it wrote throughout the export.
  stop = true;
  writer.join();
  ASSERT_EQ(r.RedirectUrl(), Message("导出日志成功")) << r.Body();
  const std::string file = ReadFile(fs::path(site()) / "backup/all.txt");
  int64_t lines = 0;
  // Each exported row ends in a line feed, so counting them gives the rows written to the file.
  for (char ch : file) lines += ch == '\n';
  // Every row present before the export started must be in the file.
  EXPECT_GE(lines, before);
  // Rows now = rows before + rows added + the export's own row - rows in the file.
  EXPECT_EQ(Count("select count(*) from Log"), before + added.load() + 1 - lines);
}

TEST_F(Maintenance, BackupsAndExportsStayInTheBackupAndDataFolders) {
  // Refused in turn: the site root, another site folder, a climb out of backup, a differently
  // cased folder name, and an empty file name. Each error only has to start with the command, the
  // parameter and the backup prefix.
  const std::pair<Fields, std::string> cases[] = {
      {{{"FilePath", "/"}, {"filename", "copy.db"}}, "SystemAction.BackUp()-backup"},
      {{{"FilePath", "/news/"}, {"filename", "copy.db"}}, "SystemAction.BackUp()-backup"},
      {{{"FilePath", "/backup/../"}, {"filename", "copy.db"}}, "SystemAction.BackUp()-backup"},
      {{{"FilePath", "/BACKUPS/"}, {"filename", "copy.db"}}, "SystemAction.BackUp()-backup"},
      {{{"FilePath", "/backup/"}, {"filename", ""}}, "SystemAction.BackUp()-backup"},
  };
  for (const auto& [form, source] : cases) {
    SCOPED_TRACE(form[0].second + form[1].second);
    const std::string error = ErrorBackOf(Post("BackUp", form).Body());
    EXPECT_EQ(error.rfind(source + " | 数据备份-", 0), 0u) << error;
  }
  // The templates folder is no allowed export target.
  EXPECT_EQ(ErrorBackOf(Post("BackUpLog", {{"LogPath", "/templates/"},
                                           {"LastTime", "2099-1-1"},
                                           {"FileName", "log.txt"}})
                            .Body())
                .rfind("SystemAction.BackUpLog()-FilePath | 导出日志-只能使用", 0),
            0u);
  // A linked /backup leads outside the site: refused by the site-path rules.
  const fs::path outside = fs::path(site()).parent_path() / "outside";
  fs::create_directories(outside);
  // The backup folder is replaced by a link to a folder beside the site; the refusal must come
  // from the site-path rules and write nothing there.
  fs::create_directory_symlink(outside, fs::path(site()) / "backup");
  const std::string linked =
      ErrorBackOf(Post("BackUpLog",
                       {{"LogPath", "/backup/"}, {"LastTime", "2099-1-1"}, {"FileName", "log.txt"}})
                      .Body());
  EXPECT_NE(linked.find("SitePaths"), std::string::npos) << linked;
  EXPECT_TRUE(fs::is_empty(outside));
  // None of the refused backups left a copy in the root or the news folder.
  EXPECT_FALSE(fs::exists(fs::path(site()) / "copy.db"));
  EXPECT_FALSE(fs::exists(fs::path(site()) / "news/copy.db"));
}

// ---- Database maintenance ----

TEST_F(Maintenance, OnTheServerDatabaseBackupAndRestoreNameTheServersTools) {
  // Runs only on the server engine.
  if (kind() != DbKind::Postgres) GTEST_SKIP() << "server database only";
  EXPECT_EQ(ErrorBackOf(Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "a.db"}}).Body()),
            "SystemAction.BackUp()-backup | 数据备份-服务器数据库（PostgreSQL）请用服务器自己的工具"
            "备份（pg_dump）。");
  EXPECT_EQ(ErrorBackOf(Post("ComeBack", {{"FilePath", "/backup/a.db"}}).Body()),
            "SystemAction.ComeBack()-backup | 数据恢复-服务器数据库（PostgreSQL）请用服务器自己的"
            "工具恢复（pg_restore）。");
  // Neither refusal created the backup folder.
  EXPECT_FALSE(fs::exists(fs::path(site()) / "backup"));
  // Compaction still answers success on the server engine and logs it.
  EXPECT_EQ(Post("Compress", {}).RedirectUrl(), Message("压缩成功"));
  EXPECT_EQ(LastLog(), "数据压缩 | 成功压缩");
}

TEST_F(Maintenance, BackupIsAConsistentCopyWhileOthersReadAndWrite) {
  if (kind() != DbKind::Sqlite) GTEST_SKIP() << "file database only";
  AddLog(adminId_, "before", "2006-05-12 14:05:09", "kept");
  // One connection holds a read transaction, another keeps writing.
  auto reader = db().OpenAnother();
  // An open read transaction on another connection must not block or break the backup.
  reader->BeginRead();
  EXPECT_EQ(reader->Scalar("select count(*) from Log where LogOpr = 'before'").ToInt64(), 1);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> written{0};
  std::thread writer([&] {
    auto other = db().OpenAnother();
    while (!stop) {
      other->Execute("insert into Log (AdminID, LogOpr, Description) values (0, 'during', ?)",
                     {Variant(std::string(500, 'w'))});
      ++written;
    }
  });
  while (written < 50) std::this_thread::yield();

  // The backup runs while the reader's transaction is open and the writer keeps inserting.
  RecordingResponse r = Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "copy.db"}});
  stop = true;
  writer.join();
  // The read transaction is ended only after the backup has returned.
  reader->Commit();
  EXPECT_EQ(r.RedirectUrl(), Message("备份成功")) << r.Body();
  // Exactly one log row for the backup.
  EXPECT_EQ(LogRows("数据备份"), 1);

  const fs::path copy = fs::path(site()) / "backup/copy.db";
  EXPECT_EQ(SqliteValue(copy, "pragma integrity_check"), "ok");
  // The copy is readable and writable by its owner only.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(SqliteValue(copy, "select count(*) from Log where LogOpr = 'before'"), "1");
  // The copy is one snapshot: it holds at least the 50 rows written before the backup began and at
  // most all the writer's rows.
  const int64_t copied =
      std::stoll(SqliteValue(copy, "select count(*) from Log where LogOpr = 'during'"));
  EXPECT_GE(copied, 50);
  EXPECT_LE(copied, written.load());
  // The accounts are copied too.
  EXPECT_EQ(SqliteValue(copy, "select AdminName from Admin"), "admin");

  // A second backup under an existing name is refused.
  EXPECT_EQ(ErrorBackOf(Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "copy.db"}}).Body()),
            "SystemAction.BackUp()-fileExists | 数据备份-此文件以存在，请换个文件名！");
  AddAccount("plain", "pw", false);
  SignInAs("plain", "pw");
  EXPECT_EQ(ErrorBackOf(Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "b.db"}}).Body()),
            "SystemAction.BackUp()-Purview | 数据备份-没有权限！");
  // The plain account's refused backup created no file.
  EXPECT_FALSE(fs::exists(fs::path(site()) / "backup/b.db"));
}

// Files may grow only up to `bytes` while it lives, as on a nearly full disk.
class FileSizeLimit {
 public:
  // Saves the current limit before lowering only the soft one. Ignoring SIGXFSZ makes writes past
  // the limit fail instead of ending the test process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts back the limit and then the handler, so the limit lasts only for the block at 728.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // Copying is deleted, since a copy would restore the limit and the handler a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// Sorted so that lists can be compared with ==. The error_code overload makes a missing folder
// give an empty list instead of throwing.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Maintenance, ABackupOrExportThatCannotBeFinishedLeavesNoFileBehind) {
  if (kind() != DbKind::Sqlite) GTEST_SKIP() << "file database only";
  // 300 rows of 4000 bytes is about 1.2 MB, far above the 256 KiB limit set below, so both the
  // backup and the export must run into it.
  for (int i = 0; i < 300; ++i)
    AddLog(adminId_, "bulk", "2006-05-12 14:05:09", std::string(4000, 'x'));
  // Moves the written-ahead rows into the database file and empties the write-ahead log before the
  // limit applies.
  conn().Query("pragma wal_checkpoint(truncate)");
  const fs::path backup = fs::path(site()) / "backup";
  // The leftover temporary file's process part names no running process, so the backup treats it
  // as abandoned and removes it.
  fs::create_directories(backup);
  // A run killed while writing left its temporary file behind.
  std::ofstream(backup / "full.db.~9999999999_0.tmp", std::ios::binary) << "half a copy";

  {
    // Every file write in this block, by the commands too, stops at 256 KiB.
    const FileSizeLimit full(256 * 1024);
    const std::string backupError =
        ErrorBackOf(Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "full.db"}}).Body());
    // Only the command prefix is matched, since the exact failure text is not fixed.
    EXPECT_EQ(backupError.rfind("SystemAction.BackUp()-", 0), 0u) << backupError;
    const std::string exportError = ErrorBackOf(Post("BackUpLog", {{"LogPath", "/backup/"},
                                                                   {"LastTime", "2099-1-1"},
                                                                   {"FileName", "log.txt"},
                                                                   {"IsDelete", "1"}})
                                                    .Body());
    EXPECT_EQ(exportError.rfind("SystemAction.BackUpLog()-", 0), 0u) << exportError;
  }
  // Nothing under the names asked for, no temporary file of these runs, no row deleted.
  // (The backup cleared away what the killed one left.)
  EXPECT_EQ(FolderNames(backup), std::vector<std::string>{});
  // The failed export with IsDelete 1 deleted no rows.
  EXPECT_EQ(LogRows("bulk"), 300);
  // A failed backup writes no log row.
  EXPECT_EQ(LogRows("数据备份"), 0);
  // A backup still being written (by a running process) is not listed and is left alone.
  const std::string running = "other.db.~" + std::to_string(::getpid()) + "_77.tmp";
  // Named with this test's own process id, which is running, so this temporary file must be left
  // alone.
  std::ofstream(backup / running, std::ios::binary) << "being written";
  const std::string list = Call("ActionBackup.List").Body();
  // The only file in the folder is unfinished, so the list has no file entry.
  EXPECT_EQ(list.find("<File>"), std::string::npos) << list;

  // With room again, the same names succeed and the copy is whole.
  EXPECT_EQ(Post("BackUp", {{"FilePath", "/backup/"}, {"filename", "full.db"}}).RedirectUrl(),
            Message("备份成功"));
  // With the limit gone, the same name succeeds, and the copy is whole and holds all 300 rows.
  EXPECT_EQ(SqliteValue(backup / "full.db", "pragma integrity_check"), "ok");
  EXPECT_EQ(SqliteValue(backup / "full.db", "select count(*) from Log where LogOpr = 'bulk'"),
            "300");
  EXPECT_EQ(fs::status(backup / "full.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Post("BackUpLog", {{"LogPath", "/backup/"},
                               {"LastTime", "2099-1-1"},
                               {"FileName", "log.txt"},
                               {"IsDelete", "0"}})
                .RedirectUrl(),
            Message("导出日志成功"));
  // The export is now larger than the limit that stopped it before.
  EXPECT_GT(fs::file_size(backup / "log.txt"), 300u * 4000u);
  // The backup left the running process's temporary file in place.
  EXPECT_EQ(FolderNames(backup), (std::vector<std::string>{"full.db", "log.txt", running}));
}

TEST_F(Maintenance, RestoreBringsBackTheCopyForOpenConnectionsToo) {
  if (kind() != DbKind::Sqlite) GTEST_SKIP() << "file database only";
  // The copy goes into the data folder, which backups may also use.
  ASSERT_EQ(Post("BackUp", {{"FilePath", "/data/"}, {"filename", "copy.db"}}).RedirectUrl(),
            Message("备份成功"));
  // Changes made after the copy, which the restore must undo, including the application value that
  // mirrors the table.
  AddLog(adminId_, "after", "2006-05-12 14:05:09", "gone");
  conn().Execute("update SystemConfig set indexName = 'changed.html'");
  host().App().Set("indexName", Variant("changed.html"));

  // Refused first: the live file, junk, an unrelated database, a missing file.
  fs::create_directories(fs::path(site()) / "backup");
  std::ofstream(fs::path(site()) / "backup/junk.db", std::ios::binary) << "not a database";
  {
    // A valid SQLite file that lacks the site's tables.
    sqlite3* other = nullptr;
    sqlite3_open((fs::path(site()) / "backup/other.db").c_str(), &other);
    sqlite3_exec(other, "create table t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  // Refused in turn: the live database file, a non-database file, a database without the site's
  // tables, a missing file, and an empty path. Only the error prefix is matched.
  const std::pair<std::string, std::string> refused[] = {
      {"/data/site.db",
       "SystemAction.ComeBack()-FilePath | 数据恢复-不能用正在使用的数据库文件恢复！"},
      {"/backup/junk.db", "SystemAction.ComeBack()-FilePath | 数据恢复-此文件不是可用的数据库备份"},
      {"/backup/other.db",
       "SystemAction.ComeBack()-FilePath | 数据恢复-此文件不是可用的数据库备份"},
      {"/backup/missing.db", "SystemAction.ComeBack()-FilePath | 数据恢复-文件不存在！！"},
      {"", "SystemAction.ComeBack()-backup | 数据恢复-参数不能为空！"},
  };
  for (const auto& [path, error] : refused) {
    SCOPED_TRACE(path);
    const std::string answer = ErrorBackOf(Post("ComeBack", {{"FilePath", path}}).Body());
    EXPECT_EQ(answer.rfind(error, 0), 0u) << answer;
  }
  // None of the refusals touched the live data.
  EXPECT_EQ(LogRows("after"), 1);

  RecordingResponse r = Post("ComeBack", {{"FilePath", "/data/copy.db"}});
  EXPECT_EQ(r.RedirectUrl(), Message("恢复成功")) << r.Body();
  // The fixture's connection was open all along and sees the restored data.
  EXPECT_EQ(LogRows("after"), 0);
  EXPECT_EQ(Text("select indexName from SystemConfig"), "index.html");
  // The application copy of the setting is reloaded as well.
  EXPECT_EQ(host().App().Get("indexName").ToText(), "index.html");
  EXPECT_EQ(LastLog(), "数据恢复 | 成功恢复");
  // The live file is consistent after the restore.
  EXPECT_EQ(Text("pragma integrity_check"), "ok");
  // Commands go on working on the restored database.
  EXPECT_EQ(Call("ActionSystemTeam.Insert", FormOf({{"teamName", "t"}})).Status(), 200);
  EXPECT_EQ(Count("select count(*) from Team"), 1);
}

TEST_F(Maintenance, RestoredCopyOfAnEarlierVersionIsUpgradedANewerOneRefused) {
  if (kind() != DbKind::Sqlite) GTEST_SKIP() << "file database only";
  const fs::path backup = fs::path(site()) / "backup";
  fs::create_directories(backup);
  // A test-data copy of an older site database.
  const fs::path old = fs::path(TAVRO_TEST_DATA) / "upgrade" / "site-v0.db";
  fs::copy_file(old, backup / "old.db");
  fs::copy_file(old, backup / "newer.db");
  // One past the current version; the restore reads the version from user_version, as the check at
  // 844 shows.
  const std::string newer = std::to_string(Schema::CurrentVersion() + 1);
  // Runs SQL on a file with SQLite directly, outside the site's connection.
  auto run = [](const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  // The live database's page size, which a restore into a write-ahead-logged file needs.
  run(backup / "old.db", "pragma page_size = 4096; vacuum");
  // Only the version mark changes, so the newer copy is refused for its version alone.
  run(backup / "newer.db", "pragma user_version = " + newer);
  const std::string refused =
      ErrorBackOf(Post("ComeBack", {{"FilePath", "/backup/newer.db"}}).Body());
  EXPECT_EQ(refused.rfind("SystemAction.ComeBack()-FilePath | 数据恢复-此文件不是可用的数据库备份（"
                          "schema version " +
                              newer,
                          0),
            0u)
      << refused;
  // The refused restore left the live Article table empty.
  EXPECT_EQ(Count("select count(*) from Article"), 0);

  RecordingResponse r = Post("ComeBack", {{"FilePath", "/backup/old.db"}});
  EXPECT_EQ(r.RedirectUrl(), Message("恢复成功")) << r.Body();
  // The older copy is upgraded to the current version on restore, and its article survives.
  EXPECT_EQ(Text("pragma user_version"), std::to_string(Schema::CurrentVersion()));
  EXPECT_EQ(Text("select ArticleID from Article where Title = 'hello world'"), "1");
  EXPECT_EQ(LastLog(), "数据恢复 | 成功恢复");
}

TEST_F(Maintenance, CompressLeavesNoFreePagesAndNoTemporaryFiles) {
  if (kind() != DbKind::Sqlite) GTEST_SKIP() << "file database only";
  const std::string filler(2000, 'x');
  {
    // One transaction for the 500 inserts.
    Transaction tx(conn());
    for (int i = 0; i < 500; ++i) {
      conn().Execute("insert into Log (AdminID, LogOpr, Description) values (0, 'fill', ?)",
                     {Variant(filler)});
    }
    tx.Commit();
  }
  // Deleting them leaves free pages behind; the check below makes sure there are enough for
  // compaction to have work.
  conn().Execute("delete from Log where LogOpr = 'fill'");
  ASSERT_GT(Count("pragma freelist_count"), 100);

  RecordingResponse r = Post("Compress", {});
  EXPECT_EQ(r.RedirectUrl(), Message("压缩成功")) << r.Body();
  // Compaction leaves no free page.
  EXPECT_EQ(Count("pragma freelist_count"), 0);
  EXPECT_EQ(LastLog(), "数据压缩 | 成功压缩");
  // What tavro init puts there: settings, the database, the remote database template.
  const std::set<std::string> expected = {"host.conf", "site.db", "site.db-wal", "site.db-shm",
                                          "Remote.mdb"};
  for (const auto& entry : fs::directory_iterator(DataFolder())) {
    EXPECT_TRUE(expected.count(entry.path().filename().string())) << entry.path();
  }
  // The file ends smaller than the 500 × 2000 bytes (1,000,000) of filler that was freed.
  EXPECT_LT(fs::file_size(DataFolder() / "site.db"), 500u * 2000u);
}

}  // namespace
}  // namespace tavro
