// The HTTP host run in the test process on a loopback port, driven by a real HTTP client.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "host/HttpHost.h"
#include "host/HttpText.h"
#include "host/Registry.h"
#include "http/Browser.h"
#include "platform/Codepage.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::BodyText;
using test::Browser;
using test::TestDb;

// ---- Page objects of these tests ----

std::mutex gSlowMutex;
// gSlowMutex, gSlowChanged and gSlowReleased make a gate for HttpProbe::Slow. A test sets the flag
// under the mutex and notifies. Each test resets the flag before use, because these globals
// outlive a single test.
std::condition_variable gSlowChanged;
bool gSlowReleased = false;
// Slow sets this after its second line. It is atomic because the test thread reads it while a host
// thread writes it.
std::atomic<bool> gSlowFinished{false};
// Shared by every test in the process. Tests compare it before and after a request to tell whether
// Count, Mark or List actually ran.
std::atomic<int> gCount{0};

// Each public method becomes a command at /cms/call/HttpProbe.<Method> through the registrations
// below. Response_, Request_ and Session_ are the members of PageObject that the host fills for
// the request.
class HttpProbe : public PageObject {
 public:
  // Two progress lines; the second waits until the test has released it.
  void Slow() {
    // The streaming test expects this to reach the client as addInfo('第一步<br />'); in GB2312 while
    // the command is still waiting.
    SystemCommon::WriteInfo(*Response_, "第一步");
    {
      std::unique_lock lock(gSlowMutex);
      // The bound only keeps a broken test from hanging; the test releases long before.
      gSlowChanged.wait_for(lock, std::chrono::seconds(60), [] { return gSlowReleased; });
    }
    // This line comes only after the gate opens, so seeing it alone in the stream shows that
    // output isn't held back until the command ends.
    SystemCommon::WriteInfo(*Response_, "第二步");
    // Set only after both lines are written. A test can then tell whether the command ran to its
    // end, even after its client left.
    gSlowFinished = true;
  }

  // The request as the command sees it, then the raw body.
  void Echo() {
    // UTF-8 output lets the tests compare the first line with UTF-8 literals. The raw body follows
    // that line byte for byte.
    Response_->SetCharSet("UTF-8");
    Response_->SetContentType("text/plain");
    Response_->Write("title=[" + SystemCommon::GetForm(*Request_, "title") + "] q=[" +
                     SystemCommon::GetQueryString(*Request_, "q") + "] upload=[" +
                     (Request_->Form("upload") ? "present" : "absent") +
                     "] total=" + std::to_string(Request_->TotalBytes()) + "\n");
    // The Echo tests show that the whole body is still readable here after GetForm parsed the
    // fields. The tail of the answer equals the body that was sent.
    Response_->WriteBytes(Request_->BinaryRead(Request_->TotalBytes()));
  }

  // A command that changes state.
  void Count() { Response_->Write(std::to_string(++gCount)); }

  // Progress lines naming the signed-in administrator, as a publishing run writes them.
  void Publish() {
    // For a visitor who is not signed in, the tests only check that "by admin" is absent.
    std::string who = Session_->Get("AdminName").ToText();
    for (int i = 1; i <= 4; ++i) {
      SystemCommon::WriteInfo(*Response_, "生成页面 " + std::to_string(i) + " by " + who);
    }
  }

  void Remember() {
    // In these tests v comes from the query string. Storing it is what makes the host create a
    // session and send a cookie; commands that store nothing get neither.
    Session_->Set("Remembered", Variant(SystemCommon::GetRequest(*Request_, "v")));
    Response_->Write("ok");
  }
  // When nothing is stored, the tests expect an empty body; this is how expired and evicted
  // sessions show up.
  void Recall() { Response_->Write(Session_->Get("Remembered").ToText()); }

  // The request bodies this process maps from nameless temporary files of the site, and the size
  // of the body the command sees.
  void BodyFiles() {
    // Counts body files that this process still maps but that are already unlinked:
    // /proc/self/maps marks those "(deleted)". The set counts each file once even if it is mapped
    // in several ranges.
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      size_t at = line.find("/data/tmp/body-");
      if (at != std::string::npos && line.find("(deleted)") != std::string::npos) {
        files.insert(line.substr(at));
      }
    }
    // The size of WholeBody shows that the command gets the full body wherever the host keeps it.
    std::shared_ptr<const BodyBytes> body = Request_->WholeBody();
    Response_->Write(std::to_string(files.size()) + " " + std::to_string(body->View().size()));
  }
};
// TAVRO_REGISTER_COMMAND declares a command that changes state; such commands need proof that the
// request came from the site's own pages. TAVRO_REGISTER_READ_COMMAND, below, declares a reading
// one.
TAVRO_REGISTER_CLASS(HttpProbe);
TAVRO_REGISTER_COMMAND(HttpProbe, Slow);
TAVRO_REGISTER_COMMAND(HttpProbe, Echo);
TAVRO_REGISTER_COMMAND(HttpProbe, Count);
TAVRO_REGISTER_COMMAND(HttpProbe, Publish);
TAVRO_REGISTER_COMMAND(HttpProbe, Remember);
TAVRO_REGISTER_COMMAND(HttpProbe, Recall);
TAVRO_REGISTER_COMMAND(HttpProbe, BodyFiles);

// A list class: List only reads; Mark has the list prefix but changes state.
class XMLProbe : public PageObject {
 public:
  // Registered as a reading command, yet it bumps gCount. The load test uses that to count how
  // many times List ran.
  void List() {
    ++gCount;
    Response_->SetContentType("text/xml");
    Response_->Write("<?xml version=\"1.0\" encoding=\"GB2312\"?><node>列表</node>");
  }
  // Its class name starts with XML, like the list classes, but it is registered as writing. The
  // refusal test relies on exactly that.
  void Mark() { Response_->Write(std::to_string(++gCount)); }
};
TAVRO_REGISTER_CLASS(XMLProbe);
TAVRO_REGISTER_READ_COMMAND(XMLProbe, List);
TAVRO_REGISTER_COMMAND(XMLProbe, Mark);

// ---- The fixture: a fresh site served on a free loopback port ----

void WriteFile(const fs::path& path, const std::string& bytes) {
  // Creates the missing parent folders first, so a test can write a nested path in one call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh database and site; the test is skipped with the reason when
// TestDb::Create fails. An application store is started from the site. The host runs only between
// StartHost and StopHost, and TearDown stops it.
class HttpHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    db_ = TestDb::Create(&reason);
    if (!db_) GTEST_SKIP() << reason;
    app_ = std::make_shared<Application>();
    // The store is shared with the host. Tests set values in it, such as TrustedProxy or
    // PageLimit, before calling StartHost.
    Site::StartApplication(db_->Site(), SiteConfig::Load(db_->Site()), *app_);
  }

  void TearDown() override { StopHost(); }

  HttpHostOptions Options() {
    HttpHostOptions o;
    o.siteDir = db_->Site();
    // The administration pages of the program, found relative to the test data folder. Tests that
    // need their own pages replace this.
    o.adminDir = std::string(TAVRO_TEST_DATA) + "/../../web";
    // Port 0 lets the system pick a free port; Bind returns the one it got.
    o.port = 0;
    o.threads = 8;
    // OneAccessLogLinePerRequest reads the access log from this stream after StopHost.
    o.accessLog = &log_;
    return o;
  }

  void StartHost(HttpHostOptions options) {
    host_ = std::make_unique<HttpHost>(options, app_);
    // Binding before the thread starts means port_ is known, and connections can queue, before Run
    // begins answering.
    port_ = host_->Bind();
    // Run blocks this thread until Stop is called.
    runner_ = std::thread([this] { host_->Run(); });
  }
  void StartHost() { StartHost(Options()); }

  // This may run twice, from a test and again from TearDown. The early return covers the second
  // call, and the join before reset keeps host_ alive until Run has returned.
  void StopHost() {
    if (!host_) return;
    host_->Stop();
    if (runner_.joinable()) runner_.join();
    host_.reset();
  }

  fs::path Site() const { return db_->Site(); }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Verification code, then sign-in as the site's administrator.
  void SignIn(Browser& browser) {
    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    ASSERT_TRUE(code);
    ASSERT_EQ(code->status, 200);
    // The code's body is "verifycode=" followed by the code. substr(11) skips those 11 characters;
    // the first test checks a 16-byte body, which leaves a 5-character code.
    auto login =
        browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                          {"Password", TestDb::kAdminPassword},
                                                          {"verifycode", code->body.substr(11)}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 302);
    ASSERT_EQ(login->get_header_value("Location"), "/cms/web/index.asp");
  }

  std::unique_ptr<TestDb> db_;
  std::shared_ptr<Application> app_;
  std::unique_ptr<HttpHost> host_;
  // TearDown joins this thread before the fixture is destroyed; destroying a std::thread that can
  // still be joined would call std::terminate.
  std::thread runner_;
  int port_ = 0;
  std::ostringstream log_;
};

// ---- Sign-in and sessions ----

TEST_F(HttpHostTest, VerificationCodeSignInCommandAndSignOut) {
  StartHost();
  Browser browser(port_);

  auto code = browser.Get("/cms/call/SystemAction.verifycode");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->status, 200);
  // GB2312 is what the host declares when a command sets no code page of its own.
  EXPECT_EQ(code->get_header_value("Content-Type"), "text/plain; charset=GB2312");
  ASSERT_EQ(code->body.rfind("verifycode=", 0), 0u) << code->body;
  EXPECT_EQ(code->body.size(), 16u);
  std::string setCookie = code->get_header_value("Set-Cookie");
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("SameSite=Lax"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("Path=/"), std::string::npos) << setCookie;
  std::string anonymousCookie = browser.Cookie();
  // The cookie holds the name, "=" and 32 characters. The Browser kept it from the Set-Cookie
  // header.
  ASSERT_EQ(anonymousCookie.size(), std::string("TavroSession=").size() + 32) << anonymousCookie;

  // A wrong password sends the visitor back with the message and the name, percent-encoded.
  // (The client library decodes Location headers, so this one is read off the wire.)
  std::string form = "AdminName=admin+%26+co&Password=nope&verifycode=" + code->body.substr(11);
  // The Cookie header carries the anonymous session that holds the code. Sec-Fetch-Site is needed
  // because login is a writing command; the foreign sign-in case at the end of the refusal test
  // gets 403.
  std::string answer = test::RawExchange(
      port_,
      "POST /cms/call/SystemAction.login HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: "
      "same-origin\r\nCookie: " +
          browser.Cookie() +
          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  // The form's "admin+%26+co" decodes to "admin & co". It comes back encoded again, with %20 for
  // each space instead of "+".
  EXPECT_NE(answer.find("\r\nLocation: /cms/default.asp?Error=" +
                        HttpText::PercentEncode("用户名或密码出错！8000") +
                        "&AdminName=admin%20%26%20co\r\n"),
            std::string::npos)
      << answer;

  // The code typed in capitals is accepted; the signed-in session gets a new identifier.
  code = browser.Get("/cms/call/SystemAction.verifycode");
  std::string typed = code->body.substr(11);
  // Upper-cases the code, with the cast avoiding undefined behaviour for bytes above 127.
  for (char& c : typed) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  auto login = browser.PostForm(
      "/cms/call/SystemAction.login",
      {{"AdminName", "admin"}, {"Password", TestDb::kAdminPassword}, {"verifycode", typed}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
  EXPECT_EQ(login->get_header_value("Location"), "/cms/web/index.asp");
  std::string signedInCookie = browser.Cookie();
  // Sign-in replaces the session identifier, so an identifier someone knew before the sign-in
  // gives no signed-in session (checked with stale below).
  EXPECT_NE(signedInCookie, anonymousCookie);
  // With the new identifier comes the token the administration pages send back: readable by
  // their scripts, given only to pages under /cms/.
  std::string tokenCookie;
  for (size_t i = 0; i < login->get_header_value_count("Set-Cookie"); ++i) {
    std::string header = login->get_header_value("Set-Cookie", i);
    if (header.rfind("TavroToken=", 0) == 0) tokenCookie = header;
  }
  // The token cookie has no HttpOnly, so page scripts can read it. Path=/cms/ limits it to the
  // administration pages, and SameSite=Strict keeps it off requests from other sites.
  EXPECT_EQ(tokenCookie, "TavroToken=" + browser.Token() + "; Path=/cms/; SameSite=Strict");
  EXPECT_EQ(browser.Token().size(), 32u);
  // The token is not part of the identifier, so knowing one doesn't give the other.
  EXPECT_EQ(signedInCookie.find(browser.Token()), std::string::npos);

  auto publish = browser.Get("/cms/call/HttpProbe.Publish");
  ASSERT_TRUE(publish);
  EXPECT_EQ(publish->status, 200);
  // WriteInfo lines arrive in this addInfo form, here with the signed-in name read from the
  // session.
  EXPECT_NE(BodyText(*publish).find("addInfo('生成页面 4 by admin<br />');"), std::string::npos)
      << BodyText(*publish);

  // The identifier known before the sign-in is worth nothing now.
  Browser stale(port_);
  // The identifier from before the sign-in, used from a second client.
  stale.SetCookie(anonymousCookie);
  EXPECT_EQ(BodyText(*stale.Get("/cms/call/HttpProbe.Publish")).find("by admin"),
            std::string::npos);

  auto out = browser.Get(kSignOutPath);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(out->get_header_value("Location"), "/cms/default.asp");
  // Browser::Keep empties both values when the response sets the cookies to empty values.
  EXPECT_EQ(browser.Cookie(), "");
  EXPECT_EQ(browser.Token(), "");

  // Signed out: neither a fresh visit nor the old cookie is signed in.
  EXPECT_EQ(BodyText(*browser.Get("/cms/call/HttpProbe.Publish")).find("by admin"),
            std::string::npos);
  Browser replay(port_);
  replay.SetCookie(signedInCookie);
  // A writing command sent with the old signed-in cookie, after sign-out. It finds no signed-in
  // session.
  auto replayed = replay.PostForm("/cms/call/SystemAction.UpdatePassword",
                                  {{"oldPassword", TestDb::kAdminPassword}, {"newPassword", "x"}});
  ASSERT_TRUE(replayed);
  EXPECT_NE(BodyText(*replayed).find("修改密码-没有登入"), std::string::npos)
      << BodyText(*replayed);
}

// The client's address comes from X-Forwarded-For only when the connection comes from a proxy
// the site trusts: sign-in failures then count per client behind the proxy.
TEST_F(HttpHostTest, TheClientAddressIsReadFromATrustedProxyOnly) {
  // A fresh Browser for every attempt gives each attempt its own session and code. The header puts
  // the client last, after another address. It returns the Location when it has no Error field, or
  // else that field decoded: 6 is the length of "Error=", and with no "&" after it, find gives
  // npos and substr runs to the end.
  auto signIn = [&](const std::string& password, const std::string& client) {
    Browser browser(port_);
    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    auto login = browser.PostForm("/cms/call/SystemAction.login",
                                  {{"AdminName", TestDb::kAdminName},
                                   {"Password", password},
                                   {"verifycode", code->body.substr(11)}},
                                  {{"X-Forwarded-For", "203.0.113.9, " + client}});
    // The sign-in redirect decides the result: success goes to index.asp, failure carries Error in
    // the query.
    const std::string location = login->get_header_value("Location");
    const size_t at = location.find("Error=");
    if (at == std::string::npos) return location;
    return HttpText::PercentDecode(location.substr(at + 6, location.find('&', at) - at - 6));
  };
  const std::string wrong = "用户名或密码出错！8000";
  const std::string refused = "登入失败次数过多，请15分钟后再试！8001";

  // Trusted by nobody: every request comes from 127.0.0.1, whatever the header says.
  StartHost();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("wrong", "10.0.0.1"), wrong);
  EXPECT_EQ(signIn(TestDb::kAdminPassword, "10.0.0.9"), refused);
  StopHost();

  // 127.0.0.1 is the site's proxy: each client behind it counts on its own.
  app_->Set("TrustedProxy", Variant("192.0.2.1, 127.0.0.1"));
  StartHost();
  EXPECT_EQ(signIn(TestDb::kAdminPassword, "10.0.0.2"), "/cms/web/index.asp");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("wrong", "10.0.0.1"), wrong);
  EXPECT_EQ(signIn(TestDb::kAdminPassword, "10.0.0.1"), refused);
  EXPECT_EQ(signIn(TestDb::kAdminPassword, "10.0.0.3"), "/cms/web/index.asp");
}

TEST(ClientAddress, OnlyTrustedProxiesAreBelieved) {
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* trusted;
    const char* client;
  };
  const Case cases[] = {
      {"127.0.0.1", "10.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.1", "192.0.2.1", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.1", "127.0.0.1", "10.0.0.1"},
      {"127.0.0.1", "6.6.6.6, 10.0.0.1", "127.0.0.1", "10.0.0.1"},
      {"127.0.0.1", "6.6.6.6, 10.0.0.1, 192.0.2.1", "127.0.0.1,192.0.2.1", "10.0.0.1"},
      {"127.0.0.1", "6.6.6.6,10.0.0.1", "192.0.2.1 127.0.0.1", "10.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", " , ", "127.0.0.1", "127.0.0.1"},
      {"::1", "2001:db8::5", "::1", "2001:db8::5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " [" + c.forwardedFor + "] " + c.trusted);
    EXPECT_EQ(HttpText::ClientAddress(c.peer, c.forwardedFor, c.trusted), c.client);
  }
}

TEST_F(HttpHostTest, SessionsAreKeptApartAndExpireWhenIdle) {
  StartHost();
  Browser a(port_), b(port_);
  a.Get("/cms/call/HttpProbe.Remember?v=first");
  b.Get("/cms/call/HttpProbe.Remember?v=second");
  auto again = a.Get("/cms/call/HttpProbe.Recall");
  EXPECT_EQ(again->body, "first");
  // A visit that already has a session and keeps its identifier gets no new cookie.
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  EXPECT_EQ(b.Get("/cms/call/HttpProbe.Recall")->body, "second");
  EXPECT_EQ(host_->SessionCount(), 2u);
  StopHost();

  // No idle time allowed: every visit finds its session gone; the next value stored gets a
  // new one.
  HttpHostOptions options = Options();
  // No idle time at all: after the 5 ms sleeps, each session has expired by the next visit.
  options.sessionIdleMinutes = 0;
  StartHost(options);
  Browser c(port_);
  c.Get("/cms/call/HttpProbe.Remember?v=kept");
  std::string before = c.Cookie();
  ASSERT_FALSE(before.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto expired = c.Get("/cms/call/HttpProbe.Recall");
  EXPECT_EQ(expired->body, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto stored = c.Get("/cms/call/HttpProbe.Remember?v=again");
  // Recall found nothing, and storing a value again makes a new session with a new identifier.
  EXPECT_TRUE(stored->has_header("Set-Cookie"));
  EXPECT_NE(c.Cookie(), before);
}

TEST_F(HttpHostTest, SessionsAreMadeOnlyWhenStoredAndCapped) {
  HttpHostOptions options = Options();
  // A cap of three sessions, so the six visitors below must push older ones out.
  options.maxSessions = 3;
  StartHost(options);

  // Visitors without a cookie whose commands store nothing get no session and no cookie.
  for (int i = 0; i < 20; ++i) {
    Browser anonymous(port_);
    auto r = anonymous.Get("/cms/call/HttpProbe.Recall");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Recall stores nothing, so none of these 20 visits makes a session.
    EXPECT_FALSE(r->has_header("Set-Cookie"));
  }
  // A reading command without a session makes none either; SessionCount stays 0 after all 21
  // visits.
  auto page = Browser(port_).Get("/cms/call/XMLProbe.List");
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  EXPECT_EQ(host_->SessionCount(), 0u);

  // Beyond the cap the longest idle sessions go; the visitor used last keeps its own.
  std::vector<std::unique_ptr<Browser>> visitors;
  // Each visitor stores a value and so gets a session. The 2 ms sleep gives each session a later
  // last use, so the order of eviction is fixed.
  for (int i = 0; i < 6; ++i) {
    visitors.push_back(std::make_unique<Browser>(port_));
    visitors.back()->Get("/cms/call/HttpProbe.Remember?v=v" + std::to_string(i));
    EXPECT_LE(host_->SessionCount(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(visitors[5]->Get("/cms/call/HttpProbe.Recall")->body, "v5");
  // The first visitor's session was idle longest and was evicted, so Recall finds nothing for it.
  EXPECT_EQ(visitors[0]->Get("/cms/call/HttpProbe.Recall")->body, "");
}

// Visitors without a cookie who each get a session (the sign-in code is kept in one) fill the
// anonymous sessions' cap; the signed-in administrator, idle all the while, stays signed in.
TEST_F(HttpHostTest, AFloodOfAnonymousSessionsSignsNobodyOut) {
  StartHost();  // the usual cap of 10,000 sessions
  Browser admin(port_);
  SignIn(admin);
  ASSERT_EQ(admin.Get("/cms/call/HttpProbe.Remember?v=still-here")->body, "ok");

  // A bare client keeps no cookie, so each request arrives without a session. Keep-alive reuses
  // one connection for all 15,000 requests.
  httplib::Client flood("127.0.0.1", port_);  // keeps no cookies
  flood.set_keep_alive(true);
  int answered = 0;
  // Every verifycode answer stores a code and therefore makes a new session. That is 15,000, above
  // the cap.
  for (int i = 0; i < 15000; ++i) {
    auto r = flood.Get("/cms/call/SystemAction.verifycode");
    if (r && r->status == 200 && r->has_header("Set-Cookie")) ++answered;
  }
  EXPECT_EQ(answered, 15000);
  // 10,001 leaves room for the cap of 10,000 plus the administrator's session, which the flood
  // must not push out.
  EXPECT_LE(host_->SessionCount(), 10001u);

  auto recall = admin.Get("/cms/call/HttpProbe.Recall");
  ASSERT_TRUE(recall);
  EXPECT_EQ(recall->body, "still-here");
  auto publish = admin.Get("/cms/call/HttpProbe.Publish");
  ASSERT_TRUE(publish);
  EXPECT_NE(BodyText(*publish).find(std::string("by ") + TestDb::kAdminName), std::string::npos);
}

// ---- Streaming ----

TEST_F(HttpHostTest, ProgressLineArrivesWhileTheCommandIsStillRunning) {
  // The gate is reset because an earlier test may have left it open.
  StartHost();
  {
    std::lock_guard lock(gSlowMutex);
    gSlowReleased = false;
  }
  gSlowFinished = false;
  // The lines as they arrive on the wire: GB2312 bytes in WriteInfo's addInfo form.
  const std::string first = Codepage::FromUtf8("addInfo('第一步<br />');", "GB2312");
  const std::string second = Codepage::FromUtf8("addInfo('第二步<br />');", "GB2312");

  Browser browser(port_);
  std::string received;
  bool sawFirstAlone = false;
  // It starts true, so the check below fails if the first line never came.
  bool finishedWhenFirstSeen = true;
  std::string transferEncoding;
  auto release = [] {
    std::lock_guard lock(gSlowMutex);
    gSlowReleased = true;
    gSlowChanged.notify_all();
  };
  // The response handler records Transfer-Encoding. The content receiver sees the body piece by
  // piece and, when the first line first shows up, notes whether the second had come and whether
  // Slow had finished, then opens the gate.
  auto result = browser.Client().Get(
      "/cms/call/HttpProbe.Slow", browser.WithCookie({}),
      [&](const httplib::Response& response) {
        transferEncoding = response.get_header_value("Transfer-Encoding");
        return true;
      },
      [&](const char* data, size_t length) {
        received.append(data, length);
        if (!sawFirstAlone && received.find(first) != std::string::npos) {
          sawFirstAlone = received.find(second) == std::string::npos;
          // Without this check the test would also pass if the whole answer were sent only at the
          // end.
          finishedWhenFirstSeen = gSlowFinished;
          release();
        }
        return true;
      });
  release();  // also when the line never came, so the command ends
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // A chunked answer is what lets lines go out before the length of the whole answer is known.
  EXPECT_EQ(transferEncoding, "chunked");
  EXPECT_TRUE(sawFirstAlone);
  EXPECT_FALSE(finishedWhenFirstSeen);
  EXPECT_NE(received.find(second), std::string::npos);
  EXPECT_LT(received.find(first), received.find(second));
}

TEST_F(HttpHostTest, ACommandGoesOnWhenItsBrowserLeaves) {
  StartHost();
  {
    std::lock_guard lock(gSlowMutex);
    gSlowReleased = false;
  }
  gSlowFinished = false;
  {
    Browser browser(port_);
    // The client hangs up as soon as the first progress line is there.
    auto result = browser.Client().Get("/cms/call/HttpProbe.Slow", browser.WithCookie({}),
                                       [](const char*, size_t) { return false; });
    // The receiver returned false, so the client aborted and the result carries an error instead
    // of a response.
    EXPECT_FALSE(result);
  }
  {
    // Opens the gate so Slow can write its second line into the closed connection and finish.
    std::lock_guard lock(gSlowMutex);
    gSlowReleased = true;
    gSlowChanged.notify_all();
  }
  // Stopping waits for the requests in progress, so the command has ended by then.
  StopHost();
  // The command ran to its end, although nobody was left to read its second line.
  EXPECT_TRUE(gSlowFinished);

  // A host started again on the same store answers normally.
  StartHost();
  Browser again(port_);
  auto answer = again.Get("/cms/call/HttpProbe.Recall");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// ---- Request fields ----

TEST_F(HttpHostTest, UrlEncodedFormsAndQueryStringsAreDecoded) {
  StartHost();
  Browser browser(port_);
  const std::string longText(100000, 'x');
  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
    std::string expected;
  };
  // GB2312 escapes decoded in the site code page, UTF-8 declared by Content-Type or by a _charset_
  // field, "+" and escapes, a field sent twice (joined with ", "), and a value of 100,000 bytes.
  // The query is decoded in the site code page in every case, so q reads 中.
  const Case cases[] = {
      {"site code page", "title=%D6%D0%CE%C4", "application/x-www-form-urlencoded", "中文"},
      {"declared UTF-8", "title=%E4%B8%AD%E6%96%87",
       "application/x-www-form-urlencoded; charset=UTF-8", "中文"},
      {"_charset_ field", "_charset_=UTF-8&title=%E4%B8%AD%E6%96%87",
       "application/x-www-form-urlencoded", "中文"},
      {"escapes and plus", "title=a+b%26c%3D", "application/x-www-form-urlencoded", "a b&c="},
      {"field sent twice", "title=1&title=2", "application/x-www-form-urlencoded", "1, 2"},
      {"larger than one form buffer", "title=" + longText, "application/x-www-form-urlencoded",
       longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = browser.Post("/cms/call/HttpProbe.Echo?q=%D6%D0", c.body, c.contentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The first line, newline included, is Echo's summary. Everything after it must be the body
    // exactly as sent, and total is its length in bytes.
    std::string head = r->body.substr(0, r->body.find('\n') + 1);
    EXPECT_EQ(head, "title=[" + c.expected +
                        "] q=[中] upload=[absent] total=" + std::to_string(c.body.size()) + "\n");
    EXPECT_EQ(r->body.substr(head.size()), c.body);
  }
}

TEST_F(HttpHostTest, MultipartFormGivesFieldsAndTheRawBody) {
  StartHost();
  Browser browser(port_);
  // The length 22 is given because the literal holds a NUL byte. The bytes include CRLF, a line
  // that looks like a boundary, and bytes that are not valid UTF-8.
  std::string fileBytes("\x00\x01\r\n--notaboundary\r\n\xff\xfe", 22);
  fileBytes += std::string(200000, 'z');
  // Each part is the boundary line, the part's headers, a blank line, the data and a closing CRLF.
  auto part = [](const std::string& headers, const std::string& data) {
    return "--BoUnDaRy7\r\n" + headers + "\r\n\r\n" + data + "\r\n";
  };
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"UTF-8 declared by _charset_",
       part("Content-Disposition: form-data; name=\"_charset_\"", "UTF-8") +
           part("Content-Disposition: form-data; name=\"title\"", "中文 标题") +
           part("Content-Disposition: form-data; name=\"upload\"; filename=\"a.bin\"\r\n"
                "Content-Type: application/octet-stream",
                fileBytes) +
           "--BoUnDaRy7--\r\n"},
      {"site code page", part("Content-Disposition: form-data; name=\"upload\"; filename=\"\"\r\n"
                              "Content-Type: application/octet-stream",
                              "") +
                             part("Content-Disposition: form-data; name=\"title\"",
                                  Codepage::FromUtf8("中文 标题", "GB2312")) +
                             "--BoUnDaRy7--\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r =
        browser.Post("/cms/call/HttpProbe.Echo", c.body, "multipart/form-data; boundary=BoUnDaRy7");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::string head = r->body.substr(0, r->body.find('\n') + 1);
    // upload is absent even where a file part is sent: Form gives only the text fields. q is empty
    // because there is no query.
    EXPECT_EQ(head, "title=[中文 标题] q=[] upload=[absent] total=" +
                        std::to_string(c.body.size()) + "\n");
    EXPECT_TRUE(r->body.substr(head.size()) == c.body) << "the raw body differs";
  }
}

// ---- Refusals ----

TEST_F(HttpHostTest, PrivateFoldersDotFilesAndPathsOutsideTheRootAreNeverServed) {
  // The secret text is placed where it must never be served: folders that are private in any
  // letter case, dot files, ".~N_N.tmp" temporary pages and a file outside the site. Links and
  // includes that point at them are added below.
  const std::string secret = "SECRET-CONTENT";
  WriteFile(Site() / "backup" / "old.bak", secret);
  WriteFile(Site() / "Backup" / "x.txt", secret);
  WriteFile(Site() / "Data" / "x.txt", secret);
  WriteFile(Site() / ".hidden.txt", secret);
  WriteFile(Site() / "news" / ".git" / "config", secret);
  WriteFile(Site() / "news" / "ok.txt", "fine");
  WriteFile(Site() / "templates" / "index.html", secret);
  WriteFile(Site() / "Templates" / "sql.txt", secret);
  // Temporary page files are refused in any letter case, per the second one.
  WriteFile(Site() / "news" / "a.html.~4242_0.tmp", secret);
  WriteFile(Site() / "a.HTML.~1_2.TMP", secret);
  // Links from a public folder into templates, into data and out of the site. The refused paths
  // below show that going through them gives nothing.
  fs::create_directory_symlink(Site() / "templates", Site() / "news" / "tpl");
  fs::create_directory_symlink(Site() / "data", Site() / "news" / "db");
  fs::create_directory_symlink(fs::path(db_->Site()).parent_path(), Site() / "up");
  WriteFile(fs::path(db_->Site()).parent_path() / "outside.txt", secret);
  // One include into data, one above the root, and one into a private folder. Each must become the
  // error text instead of the file.
  WriteFile(Site() / "news" / "inc.html",
            "<p><!--#include file=\"../data/host.conf\" --><!--#include "
            "virtual=\"/../outside.txt\" --><!--#include virtual=\"/backup/old.bak\" --></p>");
  StartHost();
  Browser browser(port_);

  // Private folders in several letter cases, dot segments, escaped dots, an escaped slash and an
  // escaped letter all give 404.
  const char* refused[] = {
      "/data/site.db",
      "/data/host.conf",
      "/DATA/site.db",
      "/Data/x.txt",
      "/data/",
      "/backup/old.bak",
      "/BACKUP/old.bak",
      "/Backup/x.txt",
      "/.hidden.txt",
      "/news/.git/config",
      "/news/db/host.conf",
      "/up/outside.txt",
      "/news/../data/host.conf",
      "/%2e%2e/outside.txt",
      "/..%2foutside.txt",
      "/news/%2e%2e/%2e%2e/outside.txt",
      "/%64ata/host.conf",
      "/templates/index.html",
      "/TEMPLATES/index.html",
      "/templates/",
      "/Templates/sql.txt",
      "/news/tpl/index.html",
      "/news/a.html.~4242_0.tmp",
      "/a.HTML.~1_2.TMP",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    auto r = browser.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body.find(secret), std::string::npos);
    // "connection=" is checked as well, so no text containing it leaks through any of these paths.
    EXPECT_EQ(r->body.find("connection="), std::string::npos);
  }
  // The same and a few more exactly as written, whatever a client library would make of them.
  const char* rawPaths[] = {
      "/news/../data/host.conf",
      "/../outside.txt",
      "/news/../../outside.txt",
      "/%2e%2e/outside.txt",
      "/news/%2E%2E/%2E%2E/outside.txt",
      "/up/outside.txt",
      "/DaTa/host.conf",
      "/bAcKuP/old.bak",
      "/news/.git/config",
      "/..%5coutside.txt",
      "/data%2fhost.conf",
      "/./data/host.conf",
  };
  for (const char* path : rawPaths) {
    SCOPED_TRACE(path);
    std::string answer = test::RawExchange(port_, std::string("GET ") + path +
                                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                      "Connection: close\r\n\r\n");
    // Any 4xx counts: a raw path may be refused as malformed as well as not found.
    EXPECT_EQ(answer.rfind("HTTP/1.1 40", 0), 0u) << answer;
    EXPECT_EQ(answer.find(secret), std::string::npos);
    EXPECT_EQ(answer.find("connection="), std::string::npos);
  }
  auto ok = browser.Get("/news/ok.txt");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "fine");

  auto inc = browser.Get("/news/inc.html");
  ASSERT_TRUE(inc);
  EXPECT_EQ(inc->status, 200);
  EXPECT_EQ(inc->body.find(secret), std::string::npos) << inc->body;
  EXPECT_EQ(inc->body.find("connection="), std::string::npos) << inc->body;
  // Counts the error text once for each of the page's three directives.
  size_t errors = 0;
  for (size_t at = inc->body.find("[an error occurred while processing this directive]");
       at != std::string::npos; at = inc->body.find("[an error", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 3u) << inc->body;
}

TEST_F(HttpHostTest, CommandsThatChangeStateNeedProofOfTheSitesOwnPages) {
  StartHost();
  // A bare client: it sends only the headers of each case.
  Browser browser(port_, false);
  struct Case {
    const char* what;
    httplib::Headers headers;
    bool refused;
  };
  // The host's own origin, the only Origin that proves a request came from the site.
  const std::string own = Origin();
  // Proof is an own Origin (scheme in any case) or Sec-Fetch-Site: same-origin. A Referer alone,
  // "none", "same-site", a foreign or "null" Origin, and a token without a session are all
  // refused. "cross-site" is refused even next to the site's own Origin.
  const Case cases[] = {
      {"no site headers", {}, true},
      {"same origin", {{"Origin", own}}, false},
      {"same origin, upper case", {{"Origin", "HTTP://127.0.0.1:" + std::to_string(port_)}}, false},
      {"same-origin fetch", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"same-origin fetch with origin",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", own}},
       false},
      // A sandboxed public page of the site still sends its own address as Referer.
      {"same origin referer alone", {{"Referer", own + "/cms/web/index.asp"}}, true},
      {"typed in the address bar", {{"Sec-Fetch-Site", "none"}}, true},
      {"same-site fetch", {{"Sec-Fetch-Site", "same-site"}}, true},
      {"foreign origin", {{"Origin", "http://evil.example"}}, true},
      {"foreign port", {{"Origin", "http://127.0.0.1:1"}}, true},
      {"null origin (a sandboxed page)", {{"Origin", "null"}}, true},
      {"foreign referer", {{"Referer", "http://evil.example/page.html"}}, true},
      {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"cross-site fetch, own origin", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", own}}, true},
      {"foreign origin, own referer",
       {{"Origin", "http://evil.example"}, {"Referer", own + "/x"}},
       true},
      {"a token without a session", {{"X-Tavro-Token", std::string(32, 'a')}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* method : {"GET", "POST"}) {
      SCOPED_TRACE(method);
      // gCount tells whether the command ran, not only what status came back.
      int before = gCount;
      auto r = std::string(method) == "GET"
                   ? browser.Get("/cms/call/HttpProbe.Count", c.headers)
                   : browser.Post("/cms/call/HttpProbe.Count", "a=1",
                                  "application/x-www-form-urlencoded", c.headers);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.refused ? 403 : 200);
      EXPECT_EQ(gCount - before, c.refused ? 0 : 1);
    }
  }

  // The session's token proves it; a wrong one, or another session's, does not.
  Browser pages(port_);
  Browser other(port_);
  for (Browser* b : {&pages, &other}) {
    // A Remember call with the site's Origin gives each Browser a session and a token, which Keep
    // stores.
    ASSERT_EQ(b->Get("/cms/call/HttpProbe.Remember?v=1", {{"Origin", own}})->status, 200);
    ASSERT_FALSE(b->Token().empty());
  }
  // Each session has its own token, so one session's token proves nothing for another.
  EXPECT_NE(pages.Token(), other.Token());
  struct TokenCase {
    const char* what;
    std::string token;
    bool refused;
  };
  // Only the exact token of the session that sent the request is accepted. The session identifier
  // and a token one character short are both refused.
  const TokenCase tokens[] = {
      {"own token", pages.Token(), false},
      {"another session's token", other.Token(), true},
      {"the session identifier", pages.Cookie().substr(pages.Cookie().find('=') + 1), true},
      {"a cut token", pages.Token().substr(1), true},
  };
  for (const TokenCase& t : tokens) {
    SCOPED_TRACE(t.what);
    int before = gCount;
    // Sec-Fetch-Site: none alone would be refused, so only the token decides each case here.
    auto r = pages.Get("/cms/call/HttpProbe.Count",
                       {{"X-Tavro-Token", t.token}, {"Sec-Fetch-Site", "none"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, t.refused ? 403 : 200);
    EXPECT_EQ(gCount - before, t.refused ? 0 : 1);
  }
  auto refused = browser.Get("/cms/call/HttpProbe.Count");
  // The refusal names the header the site's pages must send.
  EXPECT_NE(refused->body.find("X-Tavro-Token"), std::string::npos) << refused->body;

  // Reading commands answer any site.
  httplib::Headers foreign = {{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "cross-site"}};
  // Reading commands answer even a request that says outright it comes from another site.
  auto code = browser.Get("/cms/call/SystemAction.verifycode", foreign);
  EXPECT_EQ(code->status, 200);
  auto list = browser.Get("/cms/call/XMLProbe.List", foreign);
  EXPECT_EQ(list->status, 200);
  // The class name's prefix does not make a command read-only: only its registration does.
  int marked = gCount;
  // Refused although the class name starts with XML: the writing registration decides.
  EXPECT_EQ(browser.Get("/cms/call/XMLProbe.Mark", foreign)->status, 403);
  EXPECT_EQ(gCount, marked);
  // List set only the type; the host adds the GB2312 code page.
  EXPECT_EQ(list->get_header_value("Content-Type"), "text/xml; charset=GB2312");
  EXPECT_NE(BodyText(*list).find("<node>列表</node>"), std::string::npos);

  // A sign-in posted by a foreign page is refused as well.
  auto login = browser.Post("/cms/call/SystemAction.login", "AdminName=admin",
                            "application/x-www-form-urlencoded", foreign);
  // login is a writing command, so a sign-in posted from another site never gets checked at all.
  EXPECT_EQ(login->status, 403);
}

TEST_F(HttpHostTest, UnknownPathsClassesAndMethodsAndWrongMethods) {
  StartHost();
  Browser browser(port_);
  WriteFile(Site() / "news" / "index.html", "<p>news</p>");
  int before = gCount;
  httplib::Client& client = browser.Client();
  struct Case {
    const char* what;
    httplib::Result result;
    int status;
    std::string allow;
  };
  // Each request is sent as the array is built, in order. Commands allow GET and POST, and files
  // allow GET and HEAD; other methods get 405 with that list in Allow.
  Case cases[] = {
      {"no file", client.Get("/nothing.html"), 404, ""},
      {"no class", client.Get("/cms/call/NoSuchClass.List"), 404, ""},
      {"no method", client.Get("/cms/call/HttpProbe.NoSuchMethod"), 404, ""},
      {"no method name", client.Get("/cms/call/HttpProbe"), 404, ""},
      {"class without commands", client.Get("/cms/call/LoginForm.OnStartPage"), 404, ""},
      {"put a command", client.Put("/cms/call/HttpProbe.Count", "", "text/plain"), 405,
       "GET, POST"},
      {"delete a command", client.Delete("/cms/call/HttpProbe.Count"), 405, "GET, POST"},
      {"head a command", client.Head("/cms/call/HttpProbe.Count"), 405, "GET, POST"},
      {"post a file", client.Post("/news/index.html", "a=1", "application/x-www-form-urlencoded"),
       405, "GET, HEAD"},
      {"options", client.Options("/news/index.html"), 405, "GET, HEAD"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.result->status, c.status);
    // Allow is empty for the 404 cases.
    EXPECT_EQ(c.result->get_header_value("Allow"), c.allow);
  }
  // None of the methods that got 405 ran Count.
  EXPECT_EQ(gCount, before);
  // HEAD on a file answers 200 with no body.
  auto head = client.Head("/news/index.html");
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpHostTest, BodiesOverTheLimitGet413) {
  HttpHostOptions options = Options();
  options.maxBodyBytes = 4096;
  StartHost(options);
  int before = gCount;
  {
    Browser browser(port_);
    // 10,002 bytes against a limit of 4096. The command must not run.
    auto large = browser.Post("/cms/call/HttpProbe.Count", "a=" + std::string(10000, 'x'),
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
  }
  // The 1,002-byte body below stays under the limit and runs Count once.
  EXPECT_EQ(gCount, before);
  Browser browser(port_);
  auto small = browser.Post("/cms/call/HttpProbe.Count", "a=" + std::string(1000, 'x'),
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  EXPECT_EQ(gCount, before + 1);
}

// A new loopback connection to port with a receive bound (only keeps a failing test from
// hanging); -1 when it cannot connect.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // The receive bound lets recv return after 20 s if the server never answers, so a failing test
  // ends instead of hanging.
  timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends bytes on a new connection and answers what comes back until the server closes it (or
// the receive bound passes).
std::string ExchangeOnce(int port, const std::string& bytes) {
  int fd = Connect(port);
  if (fd < 0) return {};
  std::string answer;
  // MSG_NOSIGNAL makes a send on a connection the server has closed return an error instead of
  // raising SIGPIPE.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buffer[4096];
    // The loop ends when the server closes (0) or the receive bound passes (-1).
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

// The answer comes from the announced length, before any of the body is sent: the host's read
// time-out is far longer than the client waits.
TEST_F(HttpHostTest, AnnouncedBodySizeIsAnsweredAtOnce) {
  HttpHostOptions options = Options();
  options.maxBodyBytes = 4096;
  // A read time-out of 600 s is far past Connect's 20 s receive bound. An answer can only come
  // from the header itself, and waiting for the body would end with an empty string.
  options.readTimeoutSeconds = 600;
  StartHost(options);
  struct Case {
    const char* length;
    const char* status;
  };
  // A length over the limit gets 413. A negative length, one with trailing letters, and one too
  // large for any integer type all get 400.
  const Case cases[] = {
      {"100000000", "HTTP/1.1 413"},
      {"-1", "HTTP/1.1 400"},
      {"12abc", "HTTP/1.1 400"},
      {"99999999999999999999999", "HTTP/1.1 400"},
  };
  int before = gCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string answer =
        ExchangeOnce(port_, std::string("POST /cms/call/HttpProbe.Count HTTP/1.1\r\n"
                                        "Host: 127.0.0.1\r\nContent-Type: "
                                        "text/plain\r\nContent-Length: ") +
                                c.length + "\r\n\r\n");
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
  }
  // None of these requests reached Count.
  EXPECT_EQ(gCount, before);
}

// A request whose body could be read two ways gets 400 and its connection is closed: what a
// proxy took for its body is never read as a request of its own.
TEST_F(HttpHostTest, AmbiguousBodyFramingIsRefusedAndTheConnectionClosed) {
  WriteFile(Site() / "page.html", "<p>page</p>");
  StartHost();
  const std::string hidden = "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  char chunkSize[16];
  // The hidden request's length in hex, as a chunk size line needs it.
  std::snprintf(chunkSize, sizeof chunkSize, "%zx", hidden.size());
  // One chunk holding the hidden request, then the zero-length chunk that ends the body.
  const std::string chunkedHidden = chunkSize + ("\r\n" + hidden + "\r\n0\r\n\r\n");
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
    bool refused;
  };
  auto size = [](const std::string& text) { return std::to_string(text.size()); };
  // Two differing lengths in either order, a length beside chunked in either order, chunked twice,
  // another coding, and "Chunked" spelled with a capital are all refused. One length, the same
  // length twice, and chunked alone are read normally.
  const Case cases[] = {
      {"two lengths that differ", "Content-Length: 0\r\nContent-Length: " + size(hidden) + "\r\n",
       hidden, true},
      {"two lengths that differ, longer first",
       "Content-Length: " + size(hidden) + "\r\nContent-Length: 0\r\n", hidden, true},
      {"length beside chunked",
       "Content-Length: " + size(chunkedHidden) + "\r\nTransfer-Encoding: chunked\r\n",
       chunkedHidden, true},
      {"chunked beside length",
       "Transfer-Encoding: chunked\r\nContent-Length: " + size(chunkedHidden) + "\r\n",
       chunkedHidden, true},
      {"two codings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunkedHidden,
       true},
      {"another coding", "Transfer-Encoding: gzip, chunked\r\n", chunkedHidden, true},
      {"another spelling", "Transfer-Encoding: Chunked\r\n", chunkedHidden, true},
      {"one length", "Content-Length: " + size(hidden) + "\r\n", hidden, false},
      {"the same length twice",
       "Content-Length: " + size(hidden) + "\r\nContent-Length: " + size(hidden) + "\r\n", hidden,
       false},
      {"chunked alone", "Transfer-Encoding: chunked\r\n", chunkedHidden, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers accepted end their connection when asked to; a refused one ends it anyway.
    const std::string answer =
        ExchangeOnce(port_, "POST /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers +
                                (c.refused ? "" : "Connection: close\r\n") + "\r\n" + c.body);
    // Counts status lines. More than one would mean the hidden GET was answered as a request of
    // its own.
    size_t answers = 0;
    for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
         at = answer.find("HTTP/1.1 ", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, 1u) << answer;
    // The page's content would appear only if the hidden GET had been answered.
    EXPECT_EQ(answer.find("<p>page</p>"), std::string::npos) << answer;
    if (c.refused) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    } else {
      // A page takes no POST: the body was read as a body.
      EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << answer;
    }
  }
}

// A visitor without a session may send only a small body; one with a session the full size.
TEST_F(HttpHostTest, VisitorsWithoutASessionSendOnlySmallBodies) {
  HttpHostOptions options = Options();
  options.maxBodyBytes = 64 * 1024;
  // A visitor without a session may send 4096 bytes, one with a session 64 KB. The 20,002-byte
  // body below sits between the two.
  options.maxAnonymousBodyBytes = 4096;
  StartHost(options);
  const std::string large = "a=" + std::string(20000, 'x');
  Browser visitor(port_);
  auto refused =
      visitor.Post("/cms/call/HttpProbe.Count", large, "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  // A made-up session identifier is no session.
  visitor.SetCookie(std::string(kSessionCookie) + "=" + std::string(32, 'a'));
  // The cookie names no session the host knows, so the small limit still applies.
  auto madeUp =
      visitor.Post("/cms/call/HttpProbe.Count", large, "application/x-www-form-urlencoded");
  ASSERT_TRUE(madeUp);
  EXPECT_EQ(madeUp->status, 413);

  Browser known(port_);
  // Storing a value makes a real session, and the same body is then accepted.
  known.Get("/cms/call/HttpProbe.Remember?v=1");
  ASSERT_FALSE(known.Cookie().empty());
  auto accepted =
      known.Post("/cms/call/HttpProbe.Count", large, "application/x-www-form-urlencoded");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
}

// Clients that send their requests slowly hold none of the threads that answer: with two of
// them and many slow clients, a whole request is answered.
TEST_F(HttpHostTest, SlowClientsDoNotHoldBackOthers) {
  HttpHostOptions options = Options();
  options.threads = 2;
  options.readTimeoutSeconds = 600;
  StartHost(options);
  std::vector<int> slow;
  for (int i = 0; i < 24; ++i) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    // Each slow connection sends its request line and headers but never the blank line that ends
    // them, so its request stays unfinished.
    const std::string part =
        "GET /cms/call/HttpProbe.Count HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: "
        "same-origin\r\n";
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(part.size()));
    slow.push_back(fd);
  }
  // With only two answering threads, these three complete requests can be answered only if the 24
  // unfinished ones hold no thread.
  for (int round = 0; round < 3; ++round) {
    std::string answer =
        ExchangeOnce(port_,
                     "GET /cms/call/HttpProbe.Count HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: "
                     "same-origin\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  }
  for (int fd : slow) ::close(fd);
}

// Sends `lines` one every `pause` on a new connection until the server answers or closes;
// answers what came back and how many lines were sent by then.
struct Trickled {
  // The answer received and how many pieces were sent in full before it.
  std::string answer;
  size_t sent = 0;
};
// Sends one piece, then waits up to pause for the socket to become readable. An answer or a close
// both make it readable and stop the sending. It then reads until close or Connect's receive
// bound.
Trickled Trickle(int port, const std::vector<std::string>& lines, std::chrono::milliseconds pause) {
  Trickled result;
  int fd = Connect(port);
  if (fd < 0) return result;
  for (const std::string& line : lines) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      break;
    }
    ++result.sent;
    pollfd ready{fd, POLLIN, 0};
    // poll returning above 0 means the server has answered or closed, so sending more would be
    // pointless.
    if (::poll(&ready, 1, static_cast<int>(pause.count())) > 0) break;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) result.answer.append(buffer, n);
  ::close(fd);
  return result;
}

// Receiving one request has a total bound: a client that trickles its headers, or its body,
// is answered 408 and cut off, however short each pause is against the read time-out; the
// idle time between requests is another bound.
TEST_F(HttpHostTest, RequestsThatTrickleInAreCutOffAtTheirTotalBound) {
  HttpHostOptions options = Options();
  options.readTimeoutSeconds = 600;
  options.keepAliveSeconds = 1;
  options.requestHeaderSeconds = 2;
  options.requestBodySeconds = 1;
  // A high rate, so the body's bound stays close to its 1 s.
  options.minBodyBytesPerSecond = 1000000;
  StartHost(options);
  const auto pause = std::chrono::milliseconds(300);
  const int before = gCount;

  // Headers: one line every 0.3 s would take 12 s; the bound is 2 s.
  std::vector<std::string> headers = {"GET /cms/call/HttpProbe.Count HTTP/1.1\r\n",
                                      "Host: 127.0.0.1\r\n"};
  // The request line, Host, 40 extra lines and the blank line make 43 pieces sent 0.3 s apart.
  for (int i = 0; i < 40; ++i) headers.push_back("X-Line-" + std::to_string(i) + ": x\r\n");
  headers.push_back("\r\n");
  Trickled slowHeaders = Trickle(port_, headers, pause);
  EXPECT_EQ(slowHeaders.answer.rfind("HTTP/1.1 408", 0), 0u) << slowHeaders.answer;
  // Cut off before the last header was sent.
  EXPECT_LT(slowHeaders.sent, headers.size());

  // The request line alone, a byte at a time: cut off before anything could be answered.
  std::vector<std::string> bytes;
  // A request line of 40 bytes sent one byte per piece. The blank line never comes.
  for (char c : std::string("GET /cms/call/HttpProbe.Count HTTP/1.1\r\n")) bytes.emplace_back(1, c);
  Trickled slowLine = Trickle(port_, bytes, pause);
  EXPECT_EQ(slowLine.answer.rfind("HTTP/1.1 408", 0), 0u) << slowLine.answer;
  EXPECT_LT(slowLine.sent, bytes.size());

  // A body of 400 bytes in pieces of 10: 12 s against its bound of a little over 1 s.
  std::vector<std::string> body = {
      "POST /cms/call/HttpProbe.Count HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: "
      "same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
      "400\r\n\r\n"};
  // 40 pieces of 10 bytes each ("a=", seven x and "&") make exactly the 400 bytes announced.
  for (int i = 0; i < 40; ++i) body.push_back("a=" + std::string(7, 'x') + "&");
  Trickled slowBody = Trickle(port_, body, pause);
  EXPECT_EQ(slowBody.answer.rfind("HTTP/1.1 408", 0), 0u) << slowBody.answer;
  EXPECT_NE(slowBody.answer.find("Connection: close"), std::string::npos) << slowBody.answer;
  EXPECT_LT(slowBody.sent, body.size());
  // None of the three requests reached Count.
  EXPECT_EQ(gCount, before);

  // Headers that take longer than the idle time (1 s) but stay within their bound are answered.
  std::vector<std::string> steady = {"GET /cms/call/HttpProbe.Count HTTP/1.1\r\n",
                                     "Host: 127.0.0.1\r\n",
                                     "Sec-Fetch-Site: same-origin\r\n",
                                     "X-A: 1\r\n",
                                     "X-B: 2\r\n",
                                     "Connection: close\r\n",
                                     "\r\n"};
  // Six full pauses come before the last piece, about 1.8 s: more than the 1 s idle time, less
  // than the 2 s header bound.
  Trickled inTime = Trickle(port_, steady, pause);
  EXPECT_EQ(inTime.answer.rfind("HTTP/1.1 200", 0), 0u) << inTime.answer;
  EXPECT_EQ(gCount, before + 1);
}

// A body over the memory threshold waits in a temporary file of the site's data/tmp that has
// no name; the command reads it whole, and nothing is left afterwards.
TEST_F(HttpHostTest, LargeBodiesWaitInANamelessTemporaryFile) {
  HttpHostOptions options = Options();
  options.bodyMemoryBytes = 64 * 1024;
  StartHost(options);
  Browser browser(port_);
  ASSERT_EQ(browser.Get("/cms/call/HttpProbe.Remember?v=1")->status, 200);
  // 3 MB and 17 bytes, far over the 64 KB memory threshold.
  std::string large(3 * 1024 * 1024 + 17, 'q');
  // A letter every 4093 bytes keeps the body from being uniform, so any bytes moved or lost would
  // change it.
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    std::string body;
    std::string files;
  };
  // A body of exactly the threshold stays in memory. Only a larger one goes to a file.
  const Case cases[] = {
      {"small, in memory", std::string(1000, 's'), "0"},
      {"at the threshold", std::string(64 * 1024, 't'), "0"},
      {"large, in a file", large, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = browser.Post("/cms/call/HttpProbe.BodyFiles", c.body, "application/octet-stream");
    ASSERT_TRUE(r);
    // The command sees every byte of the body, wherever it waited.
    EXPECT_EQ(r->body, c.files + " " + std::to_string(c.body.size()));
  }
  // The raw body comes back unchanged, fields and all.
  const std::string multipart =
      "--BoUnDaRy7\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nbig\r\n"
      "--BoUnDaRy7\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      large + "\r\n--BoUnDaRy7--\r\n";
  auto echo = browser.Post("/cms/call/HttpProbe.Echo", multipart,
                           "multipart/form-data; boundary=BoUnDaRy7");
  ASSERT_TRUE(echo);
  std::string head = echo->body.substr(0, echo->body.find('\n') + 1);
  EXPECT_EQ(head,
            "title=[big] q=[] upload=[absent] total=" + std::to_string(multipart.size()) + "\n");
  // Over a file, too, the raw body is read back unchanged after the fields were parsed.
  EXPECT_TRUE(echo->body.substr(head.size()) == multipart) << "the raw body differs";
  // The temporary file had no name, so nothing is left in data/tmp once the requests end.
  EXPECT_TRUE(fs::is_empty(Site() / "data" / "tmp"));
}

// ---- Static files ----

// The public pages get an opaque origin (a sandbox that still runs their scripts); the
// administration pages and the commands keep the site's.
TEST_F(HttpHostTest, PublicPagesAreServedInASandbox) {
  WriteFile(Site() / "news" / "index.html", "<p>news</p>");
  WriteFile(Site() / "index.html", "<p>home</p>");
  StartHost();
  Browser browser(port_);
  struct Case {
    const char* path;
    bool sandboxed;
  };
  // Anything outside /cms/, in any letter case, is sandboxed, even a missing page. A path that
  // only starts with "CMS" is not under /cms/.
  const Case cases[] = {
      {"/news/index.html", true},
      {"/", true},
      {"/index.html", true},
      {"/nothing.html", true},
      {"/CMS-like/x.html", true},
      {"/cms/default.asp", false},
      {"/CMS/default.asp", false},
      {"/cms/call/XMLProbe.List", false},
      {"/cms/call/SystemAction.verifycode", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = browser.Get(c.path);
    ASSERT_TRUE(r);
    // The policy is empty for administration pages and commands, which keep the site's origin.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
              c.sandboxed ? "sandbox allow-scripts allow-forms allow-popups" : "");
  }
}

TEST_F(HttpHostTest, StaticFilesWithTypesIncludesAndConditionalGet) {
  WriteFile(Site() / "inc" / "head.html", "<header>HEAD</header>");
  WriteFile(Site() / "inc" / "foot.html", "<footer>FOOT</footer>");
  // An included page's own includes are processed too.
  WriteFile(Site() / "news" / "part.html",
            "<div>PART<!--#include virtual=\"/inc/foot.html\"--></div>");
  // virtual= is read from the site root. file= without a leading "/" is read relative to the
  // including page. An ordinary HTML comment is left as it is.
  WriteFile(Site() / "news" / "index.html",
            "<html><!--#include virtual=\"/inc/head.html\" -->"
            "<!--#include file=\"part.html\" -->"
            "<!--#include file=\"/inc/side.html\" -->"
            "<!-- a plain comment --></html>");
  // Extra pages are included by their site address: file= with a leading "/" is from the root.
  WriteFile(Site() / "inc" / "side.html", "<aside>SIDE</aside>");
  struct TypeCase {
    const char* name;
    const char* type;
  };
  // Each extension's expected Content-Type. An unknown extension gets application/octet-stream.
  const TypeCase types[] = {
      {"a.css", "text/css"},
      {"a.js", "application/javascript"},
      {"a.jpg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.png", "image/png"},
      {"a.xml", "text/xml"},
      {"a.xsl", "text/xsl"},
      {"a.shtml", "text/html"},
      {"a.swf", "application/x-shockwave-flash"},
      {"a.unknownext", "application/octet-stream"},
  };
  for (const TypeCase& t : types)
    WriteFile(Site() / "files" / t.name, std::string("data:") + t.name);
  StartHost();
  Browser browser(port_);

  for (const TypeCase& t : types) {
    SCOPED_TRACE(t.name);
    auto r = browser.Get(std::string("/files/") + t.name);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), t.type);
    EXPECT_EQ(r->body, std::string("data:") + t.name);
  }

  auto page = browser.Get("/news/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body,
            "<html><header>HEAD</header><div>PART<footer>FOOT</footer></div>"
            "<aside>SIDE</aside><!-- a plain comment --></html>");
  // A folder named without its trailing slash is redirected with 301, and the query string is
  // kept.
  auto folder = browser.Get("/news?x=1");
  EXPECT_EQ(folder->status, 301);
  EXPECT_EQ(folder->get_header_value("Location"), "/news/?x=1");

  auto plain = browser.Get("/files/a.css");
  std::string lastModified = plain->get_header_value("Last-Modified");
  std::string etag = plain->get_header_value("ETag");
  ASSERT_FALSE(lastModified.empty());
  ASSERT_FALSE(etag.empty());
  // Either validator given back unchanged gives 304. An older date or another ETag below gives the
  // full file.
  EXPECT_EQ(browser.Get("/files/a.css", {{"If-Modified-Since", lastModified}})->status, 304);
  EXPECT_EQ(browser.Get("/files/a.css", {{"If-None-Match", etag}})->status, 304);
  EXPECT_EQ(
      browser.Get("/files/a.css", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}})->status,
      200);
  EXPECT_EQ(browser.Get("/files/a.css", {{"If-None-Match", "\"other\""}})->status, 200);
  // A page assembled from includes gets an ETag too, and it works the same way.
  EXPECT_EQ(browser.Get("/news/", {{"If-None-Match", page->get_header_value("ETag")}})->status,
            304);

  // The administration pages come from their own folder.
  auto signInPage = browser.Get("/cms/default.asp");
  ASSERT_TRUE(signInPage);
  EXPECT_EQ(signInPage->status, 200);
  EXPECT_EQ(signInPage->get_header_value("Content-Type"), "text/html");
  EXPECT_NE(signInPage->body.find("SystemAction.login"), std::string::npos);
  SignIn(browser);
  // After sign-in, the error page of the administration folder is served with its Description
  // field.
  auto errorPage = browser.Get("/cms/other/errorBack.asp?Description=x&Source=y");
  EXPECT_EQ(errorPage->status, 200);
  EXPECT_NE(errorPage->body.find("Description"), std::string::npos);
}

// Includes cannot make an answer grow without bound: a page that includes itself or a page that
// includes it gets the error text there, and the whole answer stays within the page size limit.
TEST_F(HttpHostTest, IncludesHaveABudgetAndNoCycles) {
  // The text that replaces any include that cannot be done.
  const std::string error = "[an error occurred while processing this directive]";
  // Includes itself once by virtual and once by file, so the answer holds two error texts.
  WriteFile(Site() / "self.html",
            "<p>S<!--#include virtual=\"/self.html\"--><!--#include file=\"self.html\"--></p>");
  WriteFile(Site() / "a.html", "<a><!--#include virtual=\"/b.html\"--></a>");
  // Names a.html by another letter case with dot segments. The cycle is still found, and only b's
  // include fails.
  WriteFile(Site() / "b.html", "<b><!--#include virtual=\"/A.html/../a.html\"--></b>");
  // Seven levels of four includes each over a leaf of 1000 bytes: 16 MB without a bound.
  WriteFile(Site() / "fan" / "l7.html", std::string(1000, 'x'));
  // Builds l6 down to l0, each including the next level four times. 4 to the power 7 is 16,384
  // copies of the 1000-byte leaf, 16,384,000 bytes with no bound.
  for (int level = 6; level >= 0; --level) {
    std::string next = "<!--#include virtual=\"/fan/l" + std::to_string(level + 1) + ".html\"-->";
    WriteFile(Site() / "fan" / ("l" + std::to_string(level) + ".html"),
              "<i>" + next + next + next + next + "</i>");
  }
  // A page twice included side by side is no cycle.
  WriteFile(Site() / "twice.html",
            "<!--#include virtual=\"/fan/l7.html\"--><!--#include virtual=\"/fan/l7.html\"-->");
  // PageLimit bounds the whole answer, includes and all, at 100,000 bytes.
  app_->Set("PageLimit", Variant(int64_t{100000}));
  StartHost();
  Browser browser(port_);

  auto self = browser.Get("/self.html");
  ASSERT_TRUE(self);
  // Both of self's includes fail. Only "<p>S" and the closing tag remain around them.
  EXPECT_EQ(self->body, "<p>S" + error + error + "</p>");
  auto cycle = browser.Get("/a.html");
  ASSERT_TRUE(cycle);
  EXPECT_EQ(cycle->body, "<a><b>" + error + "</b></a>");
  auto twice = browser.Get("/twice.html");
  ASSERT_TRUE(twice);
  // Including the same page twice side by side gives both copies, 2 × 1000 bytes.
  EXPECT_EQ(twice->body, std::string(2000, 'x'));

  auto fan = browser.Get("/fan/l0.html");
  ASSERT_TRUE(fan);
  EXPECT_EQ(fan->status, 200);
  EXPECT_LE(fan->body.size(), 100000u);
  EXPECT_GT(fan->body.size(), 90000u);  // as much as fits is included
  EXPECT_NE(fan->body.find(error), std::string::npos);
  // The outer levels come first and are kept whole. Includes stop being done only once the budget
  // runs out.
  EXPECT_EQ(fan->body.rfind("<i><i><i><i><i><i><i>", 0), 0u);
}

TEST_F(HttpHostTest, OneAccessLogLinePerRequest) {
  StartHost();
  {
    Browser browser(port_);
    browser.Get("/cms/call/SystemAction.verifycode", {{"User-Agent", "probe-agent"}});
    browser.Get("/nothing.html");
    browser.Get("/cms/call/HttpProbe.Publish");
  }
  StopHost();
  // log_ is read only after StopHost, so every request has written its line.
  std::vector<std::string> lines;
  std::istringstream in(log_.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << log_.str();
  // A line is written once its answer has gone out, so two requests answered on different
  // threads may log in either order.
  auto lineWith = [&](const std::string& text) -> std::string {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return l;
    }
    return {};
  };
  // Method, path and protocol in quotes, then status 200 and the 16-byte body.
  const std::string code = lineWith("\"GET /cms/call/SystemAction.verifycode HTTP/1.1\" 200 16 ");
  ASSERT_FALSE(code.empty()) << log_.str();
  // The line starts with the client address and two dashes before the bracketed time.
  EXPECT_EQ(code.rfind("127.0.0.1 - - [", 0), 0u) << code;
  EXPECT_NE(code.find("\"probe-agent\""), std::string::npos) << code;
  EXPECT_FALSE(lineWith("\"GET /nothing.html HTTP/1.1\" 404 ").empty()) << log_.str();
  EXPECT_FALSE(lineWith("\"GET /cms/call/HttpProbe.Publish HTTP/1.1\" 200 ").empty()) << log_.str();
}

// ---- Many clients at once ----

TEST_F(HttpHostTest, ThirtyClientsAtOnceLoseNoAnswer) {
  WriteFile(Site() / "index.html", "<p>home</p>");
  StartHost();
  constexpr int kClients = 30;
  constexpr int kRounds = 8;
  std::mutex mutex;
  std::vector<std::string> problems;
  std::atomic<int> answers{0};
  int countBefore = gCount;
  // Problems are gathered under the mutex and reported on the main thread after the join.
  auto problem = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    problems.push_back(text);
  };

  std::vector<std::thread> clients;
  for (int n = 0; n < kClients; ++n) {
    // Each client signs in with its own session, stores its own name, then makes eight rounds of
    // four requests.
    clients.emplace_back([&, n] {
      Browser browser(port_);
      std::string me = "client" + std::to_string(n);
      auto code = browser.Get("/cms/call/SystemAction.verifycode");
      // Returning problem(...) records the failure and ends this client's thread.
      if (!code || code->status != 200) return problem(me + ": no code");
      auto login =
          browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                            {"Password", TestDb::kAdminPassword},
                                                            {"verifycode", code->body.substr(11)}});
      if (!login || login->get_header_value("Location") != "/cms/web/index.asp") {
        return problem(me + ": sign-in failed: " +
                       (login ? login->get_header_value("Location")
                              : "no answer, " + httplib::to_string(login.error())));
      }
      // Only the request is checked; each round's Recall shows whether the value was kept.
      if (!browser.Get("/cms/call/HttpProbe.Remember?v=" + me)) return problem(me + ": remember");
      for (int round = 0; round < kRounds; ++round) {
        auto publish = browser.Get("/cms/call/HttpProbe.Publish");
        if (!publish || publish->status != 200 ||
            BodyText(*publish).find("生成页面 4 by admin") == std::string::npos) {
          problem(me + ": publish answer");
        } else {
          ++answers;
        }
        auto list = browser.Get("/cms/call/XMLProbe.List");
        if (!list || list->status != 200 ||
            BodyText(*list).find("<node>列表</node>") == std::string::npos) {
          problem(me + ": list answer");
        } else {
          ++answers;
        }
        auto recall = browser.Get("/cms/call/HttpProbe.Recall");
        if (!recall || recall->body != me) {
          problem(me + ": session mixed up: " + (recall ? recall->body : "no answer"));
        } else {
          ++answers;
        }
        auto home = browser.Get("/");
        if (!home || home->body != "<p>home</p>") {
          problem(me + ": static file");
        } else {
          ++answers;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  for (const auto& p : problems) ADD_FAILURE() << p;
  // 30 clients × 8 rounds × 4 answers = 960 good answers.
  EXPECT_EQ(answers, kClients * kRounds * 4);
  EXPECT_EQ(gCount - countBefore, kClients * kRounds);  // every list command ran once
}

// ---- Helpers ----

TEST(HttpHelpers, CrossSiteRule) {
  // The cross-site rule: port 80 matches an Origin without a port, the host compares in any letter
  // case, and https counts as the same site. A longer host name or a user part does not match, and
  // a Referer counts by its host only. "same-site" is not cross-site, and an empty Host makes any
  // Origin cross-site.
  struct Case {
    const char *host, *origin, *referer, *fetchSite;
    bool crossSite;
  };
  const Case cases[] = {
      {"example.org", "", "", "", false},
      {"example.org", "http://example.org", "", "", false},
      {"example.org:80", "http://example.org", "", "", false},
      {"Example.ORG:8080", "http://example.org:8080", "", "", false},
      {"example.org", "https://example.org", "", "", false},
      {"example.org", "http://example.org.evil.net", "", "", true},
      {"example.org", "http://user@evil.net", "", "", true},
      {"example.org", "", "http://example.org/a?b", "same-origin", false},
      {"example.org", "", "http://evil.net/?http://example.org/", "", true},
      {"example.org", "", "", "cross-site", true},
      {"example.org", "", "", "same-site", false},
      {"", "http://example.org", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrossSiteRequest(c.host, c.origin, c.referer, c.fetchSite), c.crossSite)
        << c.host << " | " << c.origin << " | " << c.referer << " | " << c.fetchSite;
  }
}

TEST(HttpHelpers, SameOriginRule) {
  struct Case {
    const char *host, *origin, *fetchSite;
    bool sameOrigin;
  };
  // The same-origin rule is stricter: no header at all is no proof, another port, "null" and
  // "same-site" do not count, and Sec-Fetch-Site is compared ignoring case and surrounding spaces.
  const Case cases[] = {
      {"example.org", "", "", false},
      {"example.org", "http://example.org", "", true},
      {"example.org:80", "http://example.org", "", true},
      {"Example.ORG:8080", "http://example.org:8080", "", true},
      {"example.org", "https://example.org", "", true},
      {"example.org", "http://example.org:8080", "", false},
      {"example.org", "http://example.org.evil.net", "", false},
      {"example.org", "http://user@evil.net", "", false},
      {"example.org", "null", "", false},
      {"example.org", "", "same-origin", true},
      {"example.org", "", " Same-Origin ", true},
      {"example.org", "", "same-site", false},
      {"example.org", "", "none", false},
      {"example.org", "", "cross-site", false},
      {"", "http://example.org", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameOriginRequest(c.host, c.origin, c.fetchSite), c.sameOrigin)
        << c.host << " | " << c.origin << " | " << c.fetchSite;
  }
}

// Every registered command is declared reading or writing where it is registered; the site's
// list and view commands read, everything else writes.
TEST(HttpHelpers, ReadOnlyCommandsAreTheDeclaredOnes) {
  struct Case {
    const char *cls, *method;
    bool readOnly;
  };
  // Class names ending in XML-like prefixes read, but XMLProbe.Mark, registered writing, does not.
  // ActionTemplate.Preview writes although XMLArticle.Preview reads. An unknown class counts as
  // writing.
  const Case cases[] = {
      {"XMLArticle", "List", true},
      {"XMLArticle", "MyAddList", true},
      {"XMLArticle", "Preview", true},
      {"ActionTemplate", "Preview", false},
      {"XMLChannel", "View", true},
      {"XMLChannel", "ListXML", true},
      {"XMLChannel", "Update", true},
      {"XMLChannel", "AdditiveUpdate", true},
      {"XMLChannel", "IndexUpdate", true},
      {"ActionChannel", "GetParentPath", true},
      {"SystemAction", "VerifyCode", true},
      {"SystemAction", "login", false},
      {"ActionArticle", "Insert", false},
      {"ActionChannel", "Delete", false},
      {"SystemAction", "ConfigUpdate", false},
      {"XMLProbe", "Mark", false},
      {"XMLMessage", "MessageList", true},
      {"XMLCondition", "ConditionList", true},
      {"ActionMessage", "Readed", false},
      {"ActionCondition", "Delete", false},
      {"NoSuchClass", "List", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandList::IsReadOnly(c.cls, c.method), c.readOnly) << c.cls << "." << c.method;
  }
}

TEST(HttpHelpers, PercentEncodingRoundTrips) {
  // Letters, digits and "~-_." stay as they are; a space becomes %20 and the rest become %XX of
  // their UTF-8 bytes.
  EXPECT_EQ(HttpText::PercentEncode("中 &a=b~-_."), "%E4%B8%AD%20%26a%3Db~-_.");
  // "&&" makes no pair, "c" without "=" gets an empty value, and the escapes %zz and %4 are kept
  // as written.
  auto fields = HttpText::ParseUrlEncoded("a=1&b=%E4%B8%AD+x&&c&d=%zz%4");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], std::make_pair(std::string("a"), std::string("1")));
  EXPECT_EQ(fields[1], std::make_pair(std::string("b"), std::string("中 x")));
  EXPECT_EQ(fields[2], std::make_pair(std::string("c"), std::string("")));
  EXPECT_EQ(fields[3], std::make_pair(std::string("d"), std::string("%zz%4")));
}

// ---- Administration pages ----

// A list whose style sheet the request names, as the article list does.
class XMLPageProbe : public PageObject {
 public:
  // Writes GB2312 XML whose xml-stylesheet instruction names the xslPath from the query. Without
  // one, no instruction is written.
  void List() {
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    // xslPath absent gives an empty name, and so no instruction.
    std::string sheet = Request_->QueryString("xslPath").value_or("");
    Response_->Write("<?xml version=\"1.0\" encoding=\"GB2312\"?>" +
                     (sheet.empty()
                          ? std::string()
                          : "<?xml-stylesheet type=\"text/xsl\" href=\"" + sheet + "\"?>") +
                     "<node><name>新闻 &amp; 公告</name></node>");
  }
};
TAVRO_REGISTER_CLASS(XMLPageProbe);
TAVRO_REGISTER_READ_COMMAND(XMLPageProbe, List);

TEST_F(HttpHostTest, CommandPagesAnswerTheirListTransformedOnTheServer) {
  const fs::path admin = Site() / "admin-app";
  // A page file of the administration folder is a #call directive naming the command that answers
  // it.
  WriteFile(admin / "xml" / "probe" / "list.asp", "<!--#call XMLPageProbe.List-->\n");
  WriteFile(admin / "xml" / "probe" / "count.asp", "<!--#call HttpProbe.Count-->\n");
  WriteFile(admin / "xsl" / "probe.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"html\" encoding=\"utf-8\"/><xsl:template match=\"/\">"
            "<h1><xsl:value-of select=\"node/name\"/></h1></xsl:template></xsl:stylesheet>");
  // A style sheet outside the administration folder, which must never be applied.
  WriteFile(Site() / "templates" / "probe.xsl", "<xsl:stylesheet/>");
  HttpHostOptions o = Options();
  o.adminDir = admin.string();
  StartHost(o);
  Browser browser(port_);
  SignIn(browser);

  // Any letter case names the same page and the same style sheet.
  auto page = browser.Get("/CMS/Xml/Probe/List.asp?xslPath=/CMS/XSL/Probe.xsl");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The transformed answer is HTML in the sheet's utf-8, not the command's GB2312 XML.
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<h1>新闻 &amp; 公告</h1>"), std::string::npos) << page->body;

  auto sheet = browser.Get("/cms/XSL/PROBE.XSL");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->status, 200);

  // Without a style sheet the XML goes out as it is.
  auto raw = browser.Get("/cms/xml/probe/list.asp");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->get_header_value("Content-Type"), "text/xml; charset=GB2312");

  // Only style sheets of the administration folder are used.
  for (const char* outside :
       {"/templates/probe.xsl", "/cms/xsl/none.xsl", "/cms/../templates/probe.xsl"}) {
    // A sheet outside the folder, a missing one, and one reached by "..": each gives 404 instead
    // of the untransformed list.
    auto refused = browser.Get(std::string("/cms/xml/probe/list.asp?xslPath=") + outside);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << outside;
  }

  // A page may only name a command that reads.
  const int before = gCount;
  auto count = browser.Get("/cms/xml/probe/count.asp");
  ASSERT_TRUE(count);
  // The page names a writing command; it gets 500 and Count never runs.
  EXPECT_EQ(count->status, 500);
  EXPECT_EQ(gCount, before);
}

TEST_F(HttpHostTest, OnlyThePublishedFolderOfTheEditorPackageIsServed) {
  const fs::path admin = Site() / "admin-app";
  WriteFile(admin / "page.html", "<p>page</p>");
  // Only the dist folder of quill is published at /cms/vendor/quill/. The package's other files
  // and other packages must stay out of reach.
  WriteFile(admin / "node_modules" / "quill" / "dist" / "quill.js", "window.Quill = 1;");
  WriteFile(admin / "node_modules" / "quill" / "package.json", "{}");
  WriteFile(admin / "node_modules" / "lodash-es" / "lodash.js", "lodash");
  HttpHostOptions o = Options();
  o.adminDir = admin.string();
  StartHost(o);
  Browser browser(port_);
  SignIn(browser);

  // vendor/quill/quill.js is served from node_modules/quill/dist/quill.js.
  auto editor = browser.Get("/cms/vendor/quill/quill.js");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->status, 200);
  EXPECT_EQ(editor->body, "window.Quill = 1;");
  for (const char* refused :
       {"/cms/node_modules/quill/dist/quill.js", "/cms/NODE_MODULES/quill/package.json",
        "/cms/vendor/quill/../package.json", "/cms/vendor/quill/%2e%2e/package.json",
        "/cms/vendor/lodash-es/lodash.js", "/cms/vendor/quill", "/cms/vendor/quill/none.js"}) {
    auto r = browser.Get(refused);
    ASSERT_TRUE(r);
    // Direct node_modules paths, dot segments (escaped or not), other packages, the folder itself
    // and a missing file all give 404.
    EXPECT_EQ(r->status, 404) << refused;
  }
}

TEST_F(HttpHostTest, TheAdministrationPagesOfTheProgramAnswer) {
  StartHost();
  Browser browser(port_);
  SignIn(browser);
  struct Case {
    const char* path;
    const char* text;
  };
  // Paths in any letter case reach the program's own administration pages, each checked by a title
  // it shows.
  const Case cases[] = {
      {"/CMS/", "TavroCMS 管理登入"},
      {"/cms/web/index.asp", "TavroCMS 管理"},
      {"/CMS/Xml/Channel/Index/View.asp", "站点首页设置"},
      {"/cms/web/system/config/view.asp", "系统设置"},
      {"/cms/xml/private/myArticle/list.asp", "我添加的文章"},
  };
  for (const auto& c : cases) {
    auto r = browser.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_NE(r->body.find(c.text), std::string::npos) << c.path << "\n" << r->body;
  }
}

// Without a signed-in session only the sign-in page and the files pages need are served; pages
// and lists send the visitor to the sign-in page with the way back, the channel tree and the
// session's rights are refused. After signing out it is the same again.
TEST_F(HttpHostTest, AdministrationPagesNeedASignedInSession) {
  StartHost();
  Browser browser(port_);
  struct Case {
    std::string path;
    int anonymous;  // status without a session
  };
  // Without a session: 200 for the sign-in page and the files it needs, 302 for pages and lists,
  // 403 for the channel tree and the rights command.
  const std::vector<Case> cases = {
      {"/cms/", 200},
      {"/CMS/Default.asp", 200},
      {"/cms/style.css", 200},
      {"/cms/common.js", 200},
      {"/cms/xsl/article/list.xsl", 200},
      {"/cms/web/index.asp", 302},
      {"/cms/WEB/Index.ASP", 302},
      {"/cms/web/article/edit.asp?ChannelID=1", 302},
      {"/cms/xml/private/myArticle/list.asp", 302},
      {"/cms/other/errorBack.asp?Description=x", 302},
      {"/cms/web/", 302},
      {"/cms/call/XMLChannel.ListXML", 403},
      {"/cms/call/XMLSystem.MyRights", 403},
  };
  auto check = [&](const char* when) {
    for (const auto& c : cases) {
      auto r = browser.Get(c.path);
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(r->status, c.anonymous) << when << " " << c.path;
      // The redirect's query holds exactly one field, from, naming the path requested in its
      // original letter case.
      if (c.anonymous == 302) {
        const std::string location = r->get_header_value("Location");
        ASSERT_EQ(location.rfind("/cms/default.asp?", 0), 0u) << location;
        const auto fields = HttpText::ParseUrlEncoded(location.substr(location.find('?') + 1));
        ASSERT_EQ(fields.size(), 1u) << location;
        EXPECT_EQ(fields[0].first, "from");
        EXPECT_EQ(fields[0].second, c.path) << location;
      }
      // A refused channel tree must not leak channel names in its body.
      if (c.anonymous == 403) {
        EXPECT_EQ(r->body.find("ChannelName"), std::string::npos);
      }
    }
  };
  check("before signing in");

  // Once signed in, every case answers 200 apart from the skipped folder.
  SignIn(browser);
  for (const auto& c : cases) {
    auto r = browser.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    if (c.path == "/cms/web/") continue;
    EXPECT_EQ(r->status, 200) << c.path << "\n" << r->body;
  }
  // The rights command shows this session signed in as an administrator.
  auto rights = browser.Get("/cms/call/XMLSystem.MyRights");
  EXPECT_NE(rights->body.find("<IsAdmin>True</IsAdmin>"), std::string::npos) << rights->body;
  auto tree = browser.Get("/cms/call/XMLChannel.ListXML");
  EXPECT_NE(tree->body.find("<records"), std::string::npos) << tree->body;

  auto out = browser.Get("/cms/signout");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 302);
  // After signing out, every case gives the answers it gave before signing in.
  check("after signing out");
}

}  // namespace
}  // namespace tavro
