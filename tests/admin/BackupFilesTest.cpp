// The files of /backup through ActionBackup: the list (newest first, with sizes), a download of
// the bytes, deleting; only plain names in /backup, only for super administrators.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AdminSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Fixture that writes files straight into the site's backup folder, so each test sets up exactly
// what the backup commands will find.
class BackupFiles : public AdminSite {
 protected:
  // The name is joined unchanged, so tests can place any file there without going through the
  // commands.
  fs::path Backup(const std::string& name) const { return fs::path(site()) / "backup" / name; }
  void Write(const fs::path& path, const std::string& bytes) {
    // Creates the backup or data folder first, because a fresh site may have neither.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string List() { return Call("ActionBackup.List").Body(); }
};

TEST_F(BackupFiles, ListsDownloadsAndDeletesTheFilesOfTheBackupFolder) {
  Write(Backup("old.db"), "0123456789");
  // Dating old.db two hours back makes log-1.txt, written just after it, the newer file, which
  // must come first in the list.
  fs::last_write_time(Backup("old.db"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  // The explicit length of 8 keeps the zero byte in the content; the literal alone would stop
  // after "line". The download must hand back all 8 bytes.
  Write(Backup("log-1.txt"), std::string("line\0two", 8));
  // A file in the data folder that must never show up in the backup list.
  Write(fs::path(site()) / "data" / "secret.db", "x");

  const std::string list = List();
  const size_t log = list.find(
      "<FileName>log-1.txt</FileName><Path>/backup/log-1.txt</Path>"
      "<Size>8</Size>");
  const size_t old = list.find(
      "<FileName>old.db</FileName><Path>/backup/old.db</Path><Size>10"
      "</Size>");
  ASSERT_NE(log, std::string::npos) << list;
  ASSERT_NE(old, std::string::npos) << list;
  EXPECT_LT(log, old) << "newest first";
  EXPECT_EQ(list.find("secret.db"), std::string::npos);
  // The list also names the engine: ACCESS for the file engine, MSSQL for any other.
  EXPECT_NE(list.find(kind() == DbKind::Sqlite ? "<DataBaseType>ACCESS</DataBaseType>"
                                               : "<DataBaseType>MSSQL</DataBaseType>"),
            std::string::npos);

  RecordingResponse download = Call("ActionBackup.Download", QueryOf({{"FileName", "log-1.txt"}}));
  EXPECT_EQ(download.Bytes(), std::string("line\0two", 8));
  // The name goes in the UTF-8 filename* form of the header.
  EXPECT_EQ(download.Header("Content-Disposition").value_or(""),
            "attachment; filename*=UTF-8''log-1.txt");

  // Deleting redirects back to the list page and removes only the named file.
  EXPECT_EQ(Call("ActionBackup.Delete", FormOf({{"FileName", "old.db"}})).RedirectUrl(),
            "/cms/xml/system/backup/list.asp");
  EXPECT_FALSE(fs::exists(Backup("old.db")));
  EXPECT_TRUE(fs::exists(Backup("log-1.txt")));
  EXPECT_EQ(LastLog(), "删除备份 | 文件：/backup/old.db");
}

TEST_F(BackupFiles, OnlyPlainNamesInTheBackupFolderAndOnlyForSuperAdministrators) {
  Write(Backup("a.db"), "a");
  Write(fs::path(site()) / "data" / "site-copy.db", "secret");
  // Each name climbs out of the folder, names a folder, is empty or hides a climb behind a
  // separator; download and delete must both refuse every one.
  for (const std::string name : {"../data/site-copy.db", "../data", "..", "", "x/../a.db"}) {
    SCOPED_TRACE(name);
    RecordingResponse r = Call("ActionBackup.Download", QueryOf({{"FileName", name}}));
    EXPECT_NE(ErrorBackOf(r.Body()), "<no error>");
    // No byte of the data-folder file may leak into the refusal.
    EXPECT_EQ(r.Body().find("secret"), std::string::npos);
    EXPECT_NE(ErrorBackOf(Call("ActionBackup.Delete", FormOf({{"FileName", name}})).Body()),
              "<no error>");
  }
  EXPECT_TRUE(fs::exists(fs::path(site()) / "data" / "site-copy.db"));

  // A non-super account is refused all three commands, and the file it asked to delete stays.
  AddAccount("editor", "editor-pass-1", false);
  SignInAs("editor", "editor-pass-1");
  EXPECT_NE(ErrorBackOf(List()), "<no error>");
  EXPECT_NE(ErrorBackOf(Call("ActionBackup.Download", QueryOf({{"FileName", "a.db"}})).Body()),
            "<no error>");
  EXPECT_NE(ErrorBackOf(Call("ActionBackup.Delete", FormOf({{"FileName", "a.db"}})).Body()),
            "<no error>");
  EXPECT_TRUE(fs::exists(Backup("a.db")));
}

}  // namespace
}  // namespace tavro::test
