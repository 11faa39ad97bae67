// Several `tavro serve` processes on one database, as behind a load balancer: a visitor signed
// in through one is signed in on the others (when the sessions are kept in the database), and
// settings changed through one reach the others.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/Browser.h"
#include "site/SiteConfig.h"
#include "support/ChildProcess.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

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

class SeveralServersTest : public ::testing::TestWithParam<Case> {};

TEST_P(SeveralServersTest, SignInThroughOneCommandThroughTheOtherSettingsReachBoth) {
  std::string reason;
  auto db = TestDb::Create(&reason);
  ASSERT_TRUE(db) << reason;
  const Case c = GetParam();
  SiteConfig config = SiteConfig::Load(db->Site());
  config.sessions = c.sessions;
  config.Save(db->Site());
  const bool shared =
      db->Kind() == DbKind::Postgres ? std::string(c.sessions) != "memory" : c.sqliteShares;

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

}  // namespace
}  // namespace tavro
