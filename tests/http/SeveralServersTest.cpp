// Several `tavro serve` processes on one database, as behind a load balancer: a visitor signed
// in through one is signed in on the others (when the sessions are kept in the database), and
// settings changed through one reach the others.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/HttpText.h"
#include "http/Browser.h"
#include "platform/Regex.h"
#include "site/SiteConfig.h"
#include "support/ChildProcess.h"
#include "support/TestDb.h"

extern char** environ;

namespace tavro {
namespace {

namespace fs = std::filesystem;

using test::BodyText;
using test::Browser;
using test::ChildProcess;
using test::TestDb;

// A `tavro serve` of the site on a free loopback port.
struct Server {
  explicit Server(const std::string& site)
      : port(ChildProcess::FreePort()),
        process({TAVRO_BINARY, "serve", "--site", site, "--listen",
                 "127.0.0.1:" + std::to_string(port), "--threads", "2"},
                port) {}
  int port;
  ChildProcess process;
};

void SignIn(Browser& browser) {
  auto code = browser.Get("/cms/call/SystemAction.verifycode");
  ASSERT_TRUE(code);
  ASSERT_EQ(code->body.rfind("verifycode=", 0), 0u) << code->body;
  auto login =
      browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                        {"Password", TestDb::kAdminPassword},
                                                        {"verifycode", code->body.substr(11)}});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->get_header_value("Location"), "/cms/web/index.asp");
}

httplib::Result UpdateConfig(Browser& browser, const std::string& listViewNum) {
  return browser.PostForm("/cms/call/SystemAction.ConfigUpdate", {{"waitTime", "3"},
                                                                  {"BreviaryWidth", "120"},
                                                                  {"watermarkTextColor", "#000000"},
                                                                  {"FtpLostTimes", "3"},
                                                                  {"watermarkText", "TavroCMS"},
                                                                  {"watermarkTextFont", ""},
                                                                  {"watermarkImagePath", ""},
                                                                  {"IsOpenContentSynchro", "0"},
                                                                  {"ListViewNum", listViewNum},
                                                                  {"AllowFlashTypes", "swf"},
                                                                  {"AllowFileTypes", "zip"},
                                                                  {"AllowMediaTypes", "mp3"},
                                                                  {"AllowImgTypes", "png"},
                                                                  {"AllowTemplateTypes", "html"}});
}

// The ListViewNum a server shows to the browser's session; empty when it shows no settings.
std::string ShownListViewNum(Browser& browser) {
  auto view = browser.Get("/cms/call/SystemAction.ConfigView");
  if (!view) return "<no answer>";
  const std::string body = BodyText(*view);
  const std::string open = "<ListViewNum>";
  size_t at = body.find(open);
  if (at == std::string::npos) return {};
  at += open.size();
  return body.substr(at, body.find('<', at) - at);
}

struct Case {
  const char* sessions;  // the host.conf setting, "" for the engine's default
  bool sqliteShares;     // whether the servers share sessions on the file database
};

// A fresh site on the test engine with the case's sessions setting, and whether its servers
// share sessions there.
std::unique_ptr<TestDb> SiteWithSessions(const Case& c, bool& shared, std::string& reason) {
  std::unique_ptr<TestDb> db = TestDb::Create(&reason);
  if (!db) return db;
  SiteConfig config = SiteConfig::Load(db->Site());
  config.sessions = c.sessions;
  config.Save(db->Site());
  shared = db->Kind() == DbKind::Postgres ? std::string(c.sessions) != "memory" : c.sqliteShares;
  return db;
}

class SeveralServersTest : public ::testing::TestWithParam<Case> {};

TEST_P(SeveralServersTest, SignInThroughOneCommandThroughTheOtherSettingsReachBoth) {
  std::string reason;
  bool shared = false;
  auto db = SiteWithSessions(GetParam(), shared, reason);
  ASSERT_TRUE(db) << reason;

  Server first(db->Site());
  Server second(db->Site());
  Browser one(first.port);
  SignIn(one);
  if (HasFatalFailure()) return;
  Browser other(second.port);
  other.SetCookie(one.Cookie());

  auto changed = UpdateConfig(other, "33");
  ASSERT_TRUE(changed);
  if (!shared) {
    // The other server does not know the visitor: refused, nothing changed.
    EXPECT_NE(changed->get_header_value("Location"), "/cms/web/system/config/view.asp");
    EXPECT_EQ(db->Conn().Scalar("select ListViewNum from SystemConfig").ToInt64(), 20);
    EXPECT_EQ(ShownListViewNum(other), "");
    EXPECT_EQ(ShownListViewNum(one), "20");
    // Signed in there too, the visitor changes the settings through it.
    other.SetCookie("");
    SignIn(other);
    if (HasFatalFailure()) return;
    changed = UpdateConfig(other, "33");
    ASSERT_TRUE(changed);
  }
  EXPECT_EQ(changed->status, 302);
  EXPECT_EQ(changed->get_header_value("Location"), "/cms/web/system/config/view.asp");
  EXPECT_EQ(db->Conn().Scalar("select ListViewNum from SystemConfig").ToInt64(), 33);
  EXPECT_EQ(ShownListViewNum(other), "33");

  // The first server reads the changed row again within about a second.
  std::string shown;
  for (int i = 0; i < 50 && (shown = ShownListViewNum(one)) != "33"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(shown, "33");

  // Signed out through the other server: the first knows the session no more when they share
  // them, and keeps its own otherwise.
  auto out = other.Get("/cms/signout");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(ShownListViewNum(one), shared ? "" : "33");
}

INSTANTIATE_TEST_SUITE_P(Sessions, SeveralServersTest,
                         ::testing::Values(Case{"", false}, Case{"database", true},
                                           Case{"memory", false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const std::string s = info.param.sessions;
                           return s.empty() ? std::string("EngineDefault") : s;
                         });

// ---- Failed sign-ins counted by both servers ----

// A sign-in through the browser's server; answers the Error value of the redirect ("" for none).
std::string SignInError(Browser& browser, const std::string& password) {
  auto code = browser.Get("/cms/call/SystemAction.verifycode");
  if (!code || code->body.rfind("verifycode=", 0) != 0) return "<no code>";
  auto login =
      browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                        {"Password", password},
                                                        {"verifycode", code->body.substr(11)}});
  if (!login) return "<no answer>";
  const std::string location = login->get_header_value("Location");
  const size_t at = location.find("Error=");
  if (at == std::string::npos) return location == "/cms/web/index.asp" ? "" : location;
  return HttpText::PercentDecode(location.substr(at + 6, location.find('&', at) - at - 6));
}

class SeveralServersThrottleTest : public ::testing::TestWithParam<Case> {};

TEST_P(SeveralServersThrottleTest, FailuresThroughBothServersAreRefusedTogether) {
  std::string reason;
  bool shared = false;
  auto db = SiteWithSessions(GetParam(), shared, reason);
  ASSERT_TRUE(db) << reason;

  Server first(db->Site());
  Server second(db->Site());
  Browser one(first.port);
  Browser other(second.port);
  const std::string wrong = "用户名或密码出错！8000";
  const std::string refused = "登入失败次数过多，请15分钟后再试！8001";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SignInError(one, "wrong" + std::to_string(i)), wrong);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(SignInError(other, "wrong" + std::to_string(i)), wrong);
  if (shared) {
    // Five failures in all: the right password is refused through either server.
    EXPECT_EQ(SignInError(other, TestDb::kAdminPassword), refused);
    EXPECT_EQ(SignInError(one, TestDb::kAdminPassword), refused);
    EXPECT_EQ(db->Conn()
                  .Scalar("select count(*) from Log where LogOpr = ?", {Variant("登入系统")})
                  .ToInt64(),
              0);
  } else {
    // Each server counts its own: three failures through one, two through the other.
    EXPECT_EQ(SignInError(other, TestDb::kAdminPassword), "");
    EXPECT_EQ(SignInError(one, "wrong"), wrong);
    EXPECT_EQ(SignInError(one, "wrong"), wrong);
    EXPECT_EQ(SignInError(one, TestDb::kAdminPassword), refused);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, SeveralServersThrottleTest,
                         ::testing::Values(Case{"", false}, Case{"database", true},
                                           Case{"memory", false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const std::string s = info.param.sessions;
                           return s.empty() ? std::string("EngineDefault") : s;
                         });

// ---- Publishing from two processes at once ----

// Starts `tavro ARGS...` with its output discarded; answers its process id.
pid_t StartTavro(const std::vector<std::string>& args) {
  std::vector<std::string> all = {TAVRO_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two runs of the whole site at once, on articles that have no address yet: each article gets
// one address, every page is whole, and no page is left that no article names.
TEST(SeveralPublishers, TwoRunsAtOnceGiveEachArticleOnePageAndLeaveNoStrayOne) {
  std::string reason;
  auto db = TestDb::Create(&reason);
  ASSERT_TRUE(db) << reason;
  const fs::path site = db->Site();
  ASSERT_EQ(ExitStatus(StartTavro({"demo", site.string()})), 0);
  Connection& conn = db->Conn();
  ASSERT_GT(conn.Scalar("select count(*) from Article").ToInt64(), 20);

  // Article pages: the stem of an address, and its further pages STEM_2, STEM_3 ...
  const Regex articlePage(R"(^(.*/\d{14}_\d{3})(_\d+)?(\.\w+)$)");
  auto articlePages = [&] {
    std::vector<std::pair<std::string, fs::path>> found;  // site path, file
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
      const std::string name = "/" + fs::relative(entry.path(), site).generic_string();
      if (entry.is_regular_file() && articlePage.Test(name)) {
        found.emplace_back(name, entry.path());
      }
    }
    return found;
  };

  // Back to articles never generated: no address, not published, no page.
  for (const auto& [name, file] : articlePages()) fs::remove(file);
  conn.Execute("update Article set ArticlePath = '', IsRelease = 0");

  for (int round = 0; round < 2; ++round) {
    const pid_t first = StartTavro({"publish", "--site", site.string(), "--all"});
    const pid_t second = StartTavro({"publish", "--site", site.string(), "--all"});
    EXPECT_EQ(ExitStatus(first), 0) << "round " << round;
    EXPECT_EQ(ExitStatus(second), 0) << "round " << round;
  }

  std::map<std::string, int64_t> owners;  // address -> article
  for (RecordSet rs = conn.Query("select ArticleID, ArticlePath, IsRelease from Article");
       !rs.Eof(); rs.MoveNext()) {
    const std::string path = rs.Text(1);
    EXPECT_TRUE(rs.Bool(2)) << rs.Int(0);
    ASSERT_FALSE(path.empty()) << rs.Int(0);
    auto [it, added] = owners.emplace(path, rs.Int(0));
    EXPECT_TRUE(added) << path << " belongs to articles " << it->second << " and " << rs.Int(0);
  }

  size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    const std::string name = "/" + fs::relative(entry.path(), site).generic_string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  for (const auto& [name, file] : articlePages()) {
    RegexMatch m;
    ASSERT_TRUE(articlePage.FindFirst(name, m));
    ++pages;
    EXPECT_EQ(owners.count(m.groups[0] + m.groups[2]), 1u) << "a page no article names: " << name;
    const std::string text = FileText(file);
    EXPECT_NE(text.find("</html>", text.size() > 16 ? text.size() - 16 : 0), std::string::npos)
        << "not a whole page: " << name;
  }
  EXPECT_GE(pages, owners.size());
}

}  // namespace
}  // namespace tavro
