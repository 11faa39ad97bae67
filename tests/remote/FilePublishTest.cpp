// File synchronisation runs against a real FTP server: the mirror, new-files runs, connection
// attempts, rights, and the FTP login test.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "remote/RemoteFixture.h"

namespace tavro::test {
namespace {

using Files = std::map<std::string, std::string>;

// Fixture that writes a small sample site, runs a remote command on one file list, and reads that
// list's UpdateTime back from the database.
class FilePublishTest : public RemoteTest {
 protected:
  // A small generated site: pages, a channel folder with its own "data" folder, and the
  // site's own folders that are never sent.
  void MakeTree() {
    // The files cover each case the runs must tell apart. CMS and BackUp are site folders that a
    // mirror leaves out. news/data is the list folder's own data folder, which new-files runs
    // skip. templates is an ordinary folder and is sent.
    WriteSiteFile("/index.html", "home");
    WriteSiteFile("/news/index.html", "news");
    WriteSiteFile("/news/2006/05/a.html", "article a");
    WriteSiteFile("/news/data/table.html", "news data");
    WriteSiteFile("/up/pic.jpg", "jpeg");
    WriteSiteFile("/CMS/admin.asp", "admin");
    WriteSiteFile("/BackUp/old.db", "backup");
    WriteSiteFile("/templates/list.html", "template");
  }

  // Passes the list ID as the FtpList query value, the same form the channel test uses for a
  // comma-separated set of IDs; the response body carries the progress lines.
  RecordingResponse Run(const std::string& command, int listID) {
    return Call("ActionRemote." + command,
                InProcessRequest().Query("FtpList", std::to_string(listID)));
  }

  // An empty result means no run has stamped the list, which the failure tests check to see that a
  // failed run leaves the stamp alone.
  std::string UpdateTime(int listID) {
    return conn()
        .Scalar("select UpdateTime from FtpList where ListID = ?", {Variant(listID)})
        .ToText();
  }
};

TEST_F(FilePublishTest, CompleteRunMirrorsTheTreeWithoutTheSiteFolders) {
  MakeTree();
  ConfigureSite();
  const int list = AddFileList("whole site", "/", "www/site");
  RecordingResponse r = Run("UpdateAllFiles", list);
  const auto lines = ProgressLines(r.Body());

  EXPECT_EQ(RemoteFiles(), (Files{{"www/site/index.html", "home"},
                                  {"www/site/news/index.html", "news"},
                                  {"www/site/news/2006/05/a.html", "article a"},
                                  {"www/site/news/data/table.html", "news data"},
                                  {"www/site/up/pic.jpg", "jpeg"},
                                  {"www/site/templates/list.html", "template"}}))
      << Joined(lines);
  EXPECT_TRUE(Contains(lines, "<span class='font_jingjie'>列表 [whole site] 更新开始</span>"));
  // Upload lines show the remote path with a leading slash added to the list's remote folder.
  EXPECT_TRUE(Contains(lines, "正在上传 [/www/site/news/2006/05/a.html] 文件..."));
  EXPECT_TRUE(Contains(lines,
                       "<span class='font_jingjie'>列表 [whole site] "
                       "更新完毕！！&nbsp;&nbsp;总共更新6条</span>"))
      << Joined(lines);
  // The password line is always a fixed run of asterisks, and the real password must appear in no
  // line.
  EXPECT_TRUE(Contains(lines, "密码  : *********"));
  EXPECT_FALSE(Contains(lines, Ftp().Password()));
  // Only a run that finishes stamps UpdateTime, and it writes exactly one log entry for the
  // all-files operation.
  EXPECT_NE(UpdateTime(list), "");
  EXPECT_EQ(conn().Scalar("select count(*) from Log where LogOpr = '远程更新所有文件'").ToInt64(),
            1);
}

TEST_F(FilePublishTest, NewFilesRunsSendOnlyWhatChanged) {
  MakeTree();
  // Ageing the files before the first run puts every file an hour behind the UpdateTime that run
  // will stamp, so later runs see them as already sent.
  AgeSiteFiles();
  ConfigureSite();
  const int list = AddFileList("news", "/news", "news");

  // Never sent: everything below the folder but its own top-level "data" folder.
  auto lines = ProgressLines(Run("UpdateNewFiles", list).Body());
  EXPECT_TRUE(Contains(lines, "总共更新2条")) << Joined(lines);
  EXPECT_EQ(RemoteFiles(),
            (Files{{"news/index.html", "news"}, {"news/2006/05/a.html", "article a"}}));

  // Nothing changed since.
  WaitForNextSecond();
  // The wait puts the next run in a later second than the stored UpdateTime. Emptying the remote
  // copy makes RemoteFiles show only what the next run sends.
  fs::remove_all(FtpRoot() / "news");
  lines = ProgressLines(Run("UpdateNewFiles", list).Body());
  // All files are older than the stored UpdateTime, so the run sends nothing but still reports a
  // total of 0.
  EXPECT_TRUE(Contains(lines, "总共更新0条")) << Joined(lines);
  EXPECT_EQ(RemoteFiles(), Files{});

  // An edited file is sent by the next run, into its folder.
  WriteSiteFile("/news/2006/05/a.html", "article a, edited");
  // The rewrite gives a.html a current modification time, newer than the last stamp. Only that
  // file is sent, and its folders 2006/05 are made again on the server.
  lines = ProgressLines(Run("UpdateNewFiles", list).Body());
  EXPECT_TRUE(Contains(lines, "总共更新1条")) << Joined(lines);
  EXPECT_EQ(RemoteFiles(), (Files{{"news/2006/05/a.html", "article a, edited"}}));
  // Each of the three runs logs one entry, including the run that sent nothing.
  EXPECT_EQ(conn().Scalar("select count(*) from Log where LogOpr = '远程更新最新文件'").ToInt64(),
            3);
}

TEST_F(FilePublishTest, FileTypeListSendsOnlyTheFolderItself) {
  MakeTree();
  ConfigureSite();
  const int list = AddFileList("top only", "/news", "n", 1);
  Run("UpdateAllFiles", list);
  EXPECT_EQ(RemoteFiles(), (Files{{"n/index.html", "news"}}));
}

// Passing passive=false posts an empty IsPassive, which is stored as 0 (checked on the FtpSite
// row). The upload must still work over an active-mode connection.
TEST_F(FilePublishTest, ActiveModeSendsToo) {
  MakeTree();
  ConfigureSite(/*passive=*/false);
  EXPECT_EQ(conn().Scalar("select IsPassive from FtpSite where FtpID = 1").ToInt64(), 0);
  const int list = AddFileList("up", "/up", "u");
  auto lines = ProgressLines(Run("UpdateAllFiles", list).Body());
  EXPECT_EQ(RemoteFiles(), (Files{{"u/pic.jpg", "jpeg"}})) << Joined(lines);
}

// loop/again points back at its own parent folder, and host.txt points at a file outside the site.
// Following either would recurse without end or send that file, so only page.html may arrive.
TEST_F(FilePublishTest, SymbolicLinksAreNotFollowed) {
  WriteSiteFile("/loop/page.html", "page");
  WriteSiteFile("/outside-target.txt", "x");
  fs::create_directory_symlink(fs::path(site()) / "loop", fs::path(site()) / "loop" / "again");
  fs::create_symlink("/etc/hostname", fs::path(site()) / "loop" / "host.txt");
  ConfigureSite();
  const int list = AddFileList("loop", "/loop", "loop");
  auto lines = ProgressLines(Run("UpdateAllFiles", list).Body());
  EXPECT_EQ(RemoteFiles(), (Files{{"loop/page.html", "page"}})) << Joined(lines);
}

// ClosedPort gives a port with no listener. With FtpLostTimes 3 from the fixture, the first try
// prints no line and tries 2 and 3 each print one. The failure line names the command, and
// UpdateTime stays empty.
TEST_F(FilePublishTest, ClosedPortGivesTheAttemptLinesAndKeepsUpdateTime) {
  MakeTree();
  ConfigureSite();
  conn().Execute("update FtpSite set Port = ? where FtpID = 1", {Variant(FtpServer::ClosedPort())});
  const int list = AddFileList("news", "/news", "news");
  const auto lines = ProgressLines(Run("UpdateAllFiles", list).Body());
  std::vector<std::string> attempts;
  for (const std::string& l : lines) {
    if (l.find("正在尝试第") != std::string::npos) attempts.push_back(l);
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"正在尝试第2次连接...", "正在尝试第3次连接..."}));
  EXPECT_TRUE(Contains(lines, "FTP连接失败")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "ActionRemote.UpdateAllFiles()")) << Joined(lines);
  EXPECT_EQ(UpdateTime(list), "");

  // No attempt at all with FtpLostTimes 0.
  host().App().Set("FtpLostTimes", Variant(0));
  // The failure is still reported when no retry line is printed.
  const auto none = ProgressLines(Run("UpdateAllFiles", list).Body());
  EXPECT_FALSE(Contains(none, "正在尝试第"));
  EXPECT_TRUE(Contains(none, "FTP连接失败"));
}

// The wrong password is stored through ConfigureSite. The body must not echo it, no file arrives,
// and the list keeps an empty UpdateTime.
TEST_F(FilePublishTest, WrongPasswordFailsCleanly) {
  MakeTree();
  ConfigureSite(true, "not-the-password");
  const int list = AddFileList("news", "/news", "news");
  const std::string body = Run("UpdateAllFiles", list).Body();
  EXPECT_TRUE(Contains(ProgressLines(body), "FTP连接失败")) << body;
  EXPECT_EQ(body.find("not-the-password"), std::string::npos);
  EXPECT_EQ(RemoteFiles(), Files{});
  EXPECT_EQ(UpdateTime(list), "");
}

TEST_F(FilePublishTest, FailedUploadFailsTheRunAndKeepsUpdateTime) {
  MakeTree();
  ConfigureSite();
  // A folder where the file should go: the server refuses the upload.
  fs::create_directories(FtpRoot() / "news" / "index.html");
  const int list = AddFileList("news", "/news", "news");
  // This is the list's first run, so index.html counts as new and the run tries to store it where
  // the folder stands.
  const auto lines = ProgressLines(Run("UpdateNewFiles", list).Body());
  // The refused upload stops the run before its closing line, and the error names the new-files
  // operation.
  EXPECT_FALSE(Contains(lines, "更新完毕")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "远程更新最新文件")) << Joined(lines);
  // UpdateTime is not stamped after a failed upload.
  EXPECT_EQ(UpdateTime(list), "");
}

// The list is saved with an allowed path, then pointed at /Data straight in the table, past the
// insert checks. The run itself must refuse the path, naming LocalPath, so the data file is never
// sent.
TEST_F(FilePublishTest, SiteFoldersAreRefusedWhenTheListRuns) {
  WriteSiteFile("/data/host.conf.copy", "secret");
  ConfigureSite();
  const int list = AddFileList("ok", "/news", "x");
  conn().Execute("update FtpList set LocalPath = '/Data' where ListID = ?", {Variant(list)});
  const auto lines = ProgressLines(Run("UpdateAllFiles", list).Body());
  EXPECT_TRUE(Contains(lines, "LocalPath")) << Joined(lines);
  EXPECT_EQ(RemoteFiles(), Files{});
}

// The administrator holds only the news channel. /news/2006 lies inside it. /newsletter only
// shares the prefix. /news/../up leads to /up. A set with one allowed and one refused ID is
// refused as a whole, so nothing arrives.
TEST_F(FilePublishTest, ChannelAdministratorSendsOnlyListsOfTheirChannels) {
  MakeTree();
  ConfigureSite();
  const int news = AddChannelRow("news", "/news/");
  AddChannelRow("newsletter", "/newsletter/");
  const int inside = AddFileList("inside", "/news/2006", "a");
  const int letter = AddFileList("letter", "/newsletter", "b");
  const int sneaky = AddFileList("sneaky", "/news/../up", "c");
  SignInAsChannelAdmin({news});

  struct Case {
    std::string ids;
    bool allowed;
  };
  for (const Case& c : {Case{std::to_string(inside), true}, Case{std::to_string(letter), false},
                        Case{std::to_string(sneaky), false},
                        Case{std::to_string(inside) + "," + std::to_string(letter), false}}) {
    // Each case starts from an empty FTP root, so RemoteFiles reflects only that call.
    fs::remove_all(FtpRoot());
    fs::create_directories(FtpRoot());
    const auto lines = ProgressLines(
        Call("ActionRemote.UpdateAllFiles", InProcessRequest().Query("FtpList", c.ids)).Body());
    // Refusal and an empty remote tree must go together: an allowed case sends files, a refused
    // one sends none.
    EXPECT_EQ(Contains(lines, "没有权限！"), !c.allowed) << c.ids << "\n" << Joined(lines);
    EXPECT_EQ(RemoteFiles().empty(), !c.allowed) << c.ids;
  }
}

// Clearing the session leaves nobody signed in, and the run stops with the not-signed-in line
// before any connection.
TEST_F(FilePublishTest, NobodySignedInSendsNothing) {
  MakeTree();
  ConfigureSite();
  const int list = AddFileList("news", "/news", "news");
  host().Sess().Clear();
  const auto lines = ProgressLines(Run("UpdateAllFiles", list).Body());
  EXPECT_TRUE(Contains(lines, "没有登入")) << Joined(lines);
  EXPECT_EQ(RemoteFiles(), Files{});
}

// The names mix CJK text, a character outside the basic plane, an emoji, a space and accented
// Latin letters. The server must store paths with exactly those UTF-8 bytes.
TEST_F(FilePublishTest, NamesReachTheServerAsTheirUtf8Bytes) {
  WriteSiteFile("/新闻/镕€「繁體」é.html", "page one");
  WriteSiteFile("/新闻/👍 𠮷.html", "page two");
  ConfigureSite();
  const int list = AddFileList("names", "/", "www");
  RecordingResponse r = Run("UpdateAllFiles", list);
  EXPECT_EQ(RemoteFiles(),
            (Files{{"www/新闻/镕€「繁體」é.html", "page one"}, {"www/新闻/👍 𠮷.html", "page two"}}))
      << Joined(ProgressLines(r.Body()));
}

// Names from editors and settings (a list's name, a file's name, the FTP host and user) are
// shown as text in the progress lines of a file run and of the FTP test.
TEST_F(FilePublishTest, HostileNamesAreShownAsTextInEveryLine) {
  // The file with the hostile name must still reach the server under that exact name, although its
  // progress line shows the name as text.
  WriteSiteFile("/up/" + std::string(kHostileFileName), "jpeg");
  ConfigureSite();
  const int list = AddFileList(kHostileName, "/up", "www/up");
  const std::string run = Run("UpdateAllFiles", list).Body();
  EXPECT_EQ(RemoteFiles(), (Files{{"www/up/" + std::string(kHostileFileName), "jpeg"}})) << run;
  EXPECT_EQ(ExpectNameShownAsText(run, kHostileName), 2);  // start and end of the list
  EXPECT_EQ(ExpectNameShownAsText(run, kHostileFileName), 1);

  WriteSiteFile("/up/new.jpg", "later");
  // The new-files run shows the list name at its start and end, just as the all-files run does.
  const std::string newFiles = Run("UpdateNewFiles", list).Body();
  EXPECT_EQ(ExpectNameShownAsText(newFiles, kHostileName), 2);

  // The FTP test echoes host and user before connecting, so both lines carry the name. The
  // connection outcome is not checked here.
  const std::string test = Call("ActionRemote.FtpTest", InProcessRequest()
                                                            .Query("HostName", kHostileName)
                                                            .Query("UserName", kHostileName)
                                                            .Query("Password", "p")
                                                            .Query("Port", "1")
                                                            .Query("IsPassive", "1"))
                               .Body();
  EXPECT_EQ(ExpectNameShownAsText(test, kHostileName), 2);  // host and user
}

TEST_F(FilePublishTest, FtpTestReportsTheOutcomeForASuperAdministrator) {
  // The host is sent padded with spaces, and the first line must show it trimmed.
  auto test = [&](const std::string& password, const std::string& port) {
    return ProgressLines(Call("ActionRemote.FtpTest", InProcessRequest()
                                                          .Query("HostName", " 127.0.0.1 ")
                                                          .Query("UserName", Ftp().User())
                                                          .Query("Password", password)
                                                          .Query("Port", port)
                                                          .Query("IsPassive", "1"))
                             .Body());
  };
  const std::string port = std::to_string(Ftp().Port());
  auto lines = test(Ftp().Password(), port);
  // A successful test prints exactly these six lines in this order, with the password masked.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "主机名: 127.0.0.1", "用户名: " + Ftp().User(), "密码  : *********",
                       "端口号: " + port, "FTP连接中...",
                       "<span class='font_jingjie'>FTP站点连接测试成功！！</span>"}));
  lines = test("wrong", port);
  EXPECT_TRUE(Contains(lines, "FTP站点连接测试不成功！！")) << Joined(lines);
  // The wrong password appears in no line.
  EXPECT_FALSE(Contains(lines, "wrong"));

  // A channel administrator is refused before any connection, so the connecting line never
  // appears.
  const int news = AddChannelRow("news", "/news/");
  SignInAsChannelAdmin({news});
  lines = test(Ftp().Password(), port);
  EXPECT_TRUE(Contains(lines, "没有权限！")) << Joined(lines);
  EXPECT_FALSE(Contains(lines, "FTP连接中"));
}

}  // namespace
}  // namespace tavro::test
