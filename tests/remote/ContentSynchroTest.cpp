// Content synchronisation end to end: site A sends to site B, served by `tavro serve` on a
// loopback port, with the test's FTP server over B's folder.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/HttpClient.h"
#include "remote/RemoteCommon.h"
#include "remote/RemoteFixture.h"
#include "remote/SynchroReceiver.h"
#include "remote/SynchroStatements.h"
#include "site/SiteInit.h"
#include "support/ChildProcess.h"

namespace tavro::test {
namespace {

using Rows = std::vector<std::string>;

class ContentSynchroTest : public RemoteTest {
 protected:
  // Site B is created under the FTP root and served both over FTP and by a tavro serve child
  // process on a free loopback port. The FTP server must exist before ConfigureB, because
  // ConfigureB reads its user, password and port.
  void SetUp() override {
    RemoteTest::SetUp();
    if (IsSkipped()) return;
    siteB_ = FtpRoot() / "b";
    SiteInitOptions options;
    options.site = siteB_.string();
    options.password = "site-b-password";
    InitSite(options);
    ftpB_ = std::make_unique<FtpServer>(siteB_.string());
    servePort_ = ChildProcess::FreePort();
    serveB_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVRO_BINARY, "serve", "--site", siteB_.string(), "--listen",
                                 "127.0.0.1:" + std::to_string(servePort_)},
        servePort_);
    ConfigureB("http://127.0.0.1:" + std::to_string(servePort_) + "/data/Remote.mdb");
    // Journal writers called directly by the tests take this context, whose request and response
    // are separate from those of the commands.
    objSC_ = std::make_unique<ScriptingContext>(host().App(), host().Sess(), host().Srv(),
                                                journalResponse_, journalRequest_);
  }

  // The serve process and the FTP server are stopped before the base fixture tears down.
  void TearDown() override {
    serveB_.reset();
    ftpB_.reset();
    RemoteTest::TearDown();
  }

  // Saves B's FTP site through the admin command; an empty password stands for the FTP server's
  // own. The remote database is data/Remote.mdb, reached over HTTP at httpPath.
  void ConfigureB(const std::string& httpPath, const std::string& password = "") {
    RecordingResponse r =
        Call("ActionRemote.FtpSiteUpdate",
             InProcessRequest()
                 .Form("HostName", "127.0.0.1")
                 .Form("Username", ftpB_->User())
                 .Form("Password", password.empty() ? ftpB_->Password() : password)
                 .Form("Port", std::to_string(ftpB_->Port()))
                 .Form("IsPassive", "1")
                 .Form("RemoteDataPath", "data/Remote.mdb")
                 .Form("RemoteDataHttpPath", httpPath));
    // An ASSERT inside a void helper ends only this helper on failure, not the calling test.
    ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
  }

  int AddList(const std::string& name, int channel) {
    Call("ActionRemote.SynchroListInsert",
         InProcessRequest().Form("ListName", name).Form("ChannelID", std::to_string(channel)));
    // Takes the highest ListID to be the list just added.
    return static_cast<int>(conn().Scalar("select max(ListID) from SynchroList").ToInt64());
  }

  int AddArticle(int channel, const std::string& title, bool published) {
    // AddTime is fixed, and ArticlePath uses the first three bytes of the title, so articles whose
    // titles start alike share a path.
    return static_cast<int>(conn().Insert(
        "Article", "ArticleID",
        {{"ChannelID", Variant(channel)},
         {"Title", Variant(title)},
         {"Keywords", Variant("k")},
         {"Content", Variant("<p>" + title + "</p>")},
         {"ArticlePath",
          Variant("/a/" + std::to_string(channel) + "/" + title.substr(0, 3) + ".html")},
         {"UploadPath", Variant("/up/x/")},
         {"AddTime", Variant(DateTime{2006, 5, 12, 14, 5, 9})},
         {"IsRelease", Variant(published ? 1 : 0)}}));
  }

  std::vector<std::string> RunLists(const std::string& command, const std::string& ids) {
    // SynchroList carries the list ids in the query string, comma separated when there are
    // several; the result is the run's progress lines.
    return ProgressLines(
        Call("ActionRemote." + command, InProcessRequest().Query("SynchroList", ids)).Body());
  }

  // B's remote database as "id:channel:title" and "id:name:path" rows.
  Rows RemoteArticles() {
    Rows rows;
    // Opens B's remote database file directly with a fresh connection on each call, so it sees
    // what the receiver has committed.
    auto remote = Connection::Open("sqlite:" + (siteB_ / "data" / "Remote.mdb").string());
    RecordSet rs =
        remote->Query("select ArticleID, ChannelID, Title from Article order by ArticleID");
    for (; !rs.Eof(); rs.MoveNext()) {
      rows.push_back(rs.Text(0) + ":" + rs.Text(1) + ":" + rs.Text(2));
    }
    return rows;
  }
  Rows RemoteChannels() {
    Rows rows;
    auto remote = Connection::Open("sqlite:" + (siteB_ / "data" / "Remote.mdb").string());
    RecordSet rs = remote->Query(
        "select ChannelID, ChannelName, ChannelPath, AncestorIDs from Channel order by ChannelID");
    for (; !rs.Eof(); rs.MoveNext()) {
      rows.push_back(rs.Text(0) + ":" + rs.Text(1) + ":" + rs.Text(2) + ":" + rs.Text(3));
    }
    return rows;
  }
  // Receiver tokens left in B's data folder.
  int Tokens() {
    // Counts .asp files in B's data folder; every run, finished or failed, is expected to leave
    // none.
    int n = 0;
    for (const auto& e : fs::directory_iterator(siteB_ / "data")) {
      if (e.path().extension() == ".asp") ++n;
    }
    return n;
  }

  // news (with sub below it) and other, with articles.
  void MakeContent() {
    // sub is a child of news, so a list on news covers both; HasChild is set on news by hand.
    news_ = AddChannelRow("news", "/news/");
    sub_ = AddChannelRow("sub", "/news/sub", news_);
    other_ = AddChannelRow("other", "/other/");
    conn().Execute("update Channel set HasChild = 1 where ChannelID = ?", {Variant(news_)});
    // One title holds quotes and an SQL tail, another a CDATA end marker; both must arrive
    // unchanged through the statements and the XML.
    a1_ = AddArticle(news_, "It's \"quoted\"'); delete from Article; --", true);
    a2_ = AddArticle(sub_, "sub article ]]> x", true);
    // An unreleased article, and a released article in another channel: neither belongs in a run
    // of a news list.
    AddArticle(news_, "draft", false);
    AddArticle(other_, "elsewhere", true);
  }

  fs::path siteB_;
  std::unique_ptr<FtpServer> ftpB_;
  int servePort_ = 0;
  std::unique_ptr<ChildProcess> serveB_;
  InProcessRequest journalRequest_;
  RecordingResponse journalResponse_;
  std::unique_ptr<ScriptingContext> objSC_;
  int news_ = 0, sub_ = 0, other_ = 0, a1_ = 0, a2_ = 0;
};

TEST_F(ContentSynchroTest, CompleteRunSendsTheSubtree) {
  MakeContent();
  const int list = AddList("news mirror", news_);
  // Only news and sub reach B, with AncestorIDs 0 and "0,news id", and only the two released
  // articles of that subtree arrive.
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));

  const std::string n = std::to_string(news_), s = std::to_string(sub_);
  EXPECT_EQ(RemoteChannels(),
            (Rows{n + ":news:/news/index.html:0", s + ":sub:/news/sub/index.html:0," + n}))
      << Joined(lines);
  EXPECT_EQ(RemoteArticles(),
            (Rows{std::to_string(a1_) + ":" + n + ":It's \"quoted\"'); delete from Article; --",
                  std::to_string(a2_) + ":" + s + ":sub article ]]> x"}))
      << Joined(lines);
  EXPECT_TRUE(Contains(lines, "<span class='font_jingjie'>更新同步内容\"news mirror\"</span>"));
  EXPECT_TRUE(Contains(lines, "<span class=''>删除所有记录</span>"));
  EXPECT_TRUE(Contains(lines,
                       "&nbsp;&nbsp;&nbsp;<span class=''>频道：<a href=\"/news/index.html\" "
                       "target=\"_blank\">news</a></span>"));
  EXPECT_TRUE(Contains(lines, "<span class='font_jingjie'>同步内容\"news mirror更新完毕\"</span>"));
  // The FTP password never appears in the progress shown.
  EXPECT_FALSE(Contains(lines, ftpB_->Password()));
  // The run removed its receiver token from B.
  EXPECT_EQ(Tokens(), 0);
  // A completed run stamps the list's UpdateTime and writes one log row for the command.
  EXPECT_NE(conn().Scalar("select UpdateTime from SynchroList").ToText(), "");
  EXPECT_EQ(conn().Scalar("select count(*) from Log where LogOpr = '远程同步所有内容'").ToInt64(),
            1);

  // The remote database was there already; without it the template goes up first.
  fs::remove(siteB_ / "data" / "Remote.mdb");
  // With B's database removed, the run reports it missing, and the two articles still arrive.
  const auto again = RunLists("UpdateAllContents", std::to_string(list));
  EXPECT_TRUE(Contains(again, "不存在 [Remote.mdb] 数据库文件")) << Joined(again);
  EXPECT_EQ(RemoteArticles().size(), 2u);
}

TEST_F(ContentSynchroTest, JournalRunAppliesExactlyTheChanges) {
  MakeContent();
  const int list = AddList("news", news_);
  RunLists("UpdateAllContents", std::to_string(list));
  // Waits into a new second, so entries written next fall in a later second than the complete run.
  RemoteTest::WaitForNextSecond();

  // Nothing written since: nothing to send, and no connection.
  auto lines = RunLists("UpdateNewContents", std::to_string(list));
  EXPECT_TRUE(Contains(lines, "<span class='font_jingjie'>没有可以更新！</span>")) << Joined(lines);
  // No FTP connection is attempted when nothing is pending.
  EXPECT_FALSE(Contains(lines, "FTP连接中"));

  // Publish a new article, withdraw a1, rename news, delete sub (with its article).
  // A character XML cannot carry arrives as it was (kept by the document, restored on receipt).
  const int a3 = AddArticle(news_, "fresh\x01", true);
  RemoteCommon::SynchroArticleInfo(a3, *objSC_, news_);
  conn().Execute("update Article set IsRelease = 0 where ArticleID = ?", {Variant(a1_)});
  RemoteCommon::SynchroArticleInfoDelete(a1_, *objSC_, news_);
  conn().Execute("update Channel set ChannelName = 'news!' where ChannelID = ?", {Variant(news_)});
  RemoteCommon::SynchroChannelInfoUpdate(news_, *objSC_);
  conn().Execute("delete from Article where ChannelID = ?", {Variant(sub_)});
  conn().Execute("delete from Channel where ChannelID = ?", {Variant(sub_)});
  // The ancestor list given to the delete writer: 0 followed by news's id.
  RemoteCommon::SynchroChannelInfoDelete(sub_, *objSC_, "0," + std::to_string(news_));
  // A change elsewhere is not this list's.
  RemoteCommon::SynchroChannelInfoUpdate(other_, *objSC_);

  lines = RunLists("UpdateNewContents", std::to_string(list));
  const std::string n = std::to_string(news_);
  // Afterwards B holds news under its new name and only a3: a1 was withdrawn, and sub's article
  // went with sub.
  EXPECT_EQ(RemoteChannels(), (Rows{n + ":news!:/news/index.html:0"})) << Joined(lines);
  EXPECT_EQ(RemoteArticles(), (Rows{std::to_string(a3) + ":" + n + ":fresh\x01"}));
  EXPECT_TRUE(Contains(lines, "&nbsp;&nbsp;&nbsp;<span class=''>删除文章：编号(" +
                                  std::to_string(a1_) + ")</span>"));
  EXPECT_TRUE(Contains(lines, "&nbsp;&nbsp;&nbsp;<span class=''>删除频道：编号(" +
                                  std::to_string(sub_) + ")</span>"));
  EXPECT_TRUE(Contains(lines, "发布文章：<a href="));
  EXPECT_EQ(Tokens(), 0);
}

TEST_F(ContentSynchroTest, WrongPasswordFailsThatListAndTheNextRuns) {
  MakeContent();
  // A second FTP site row copies the first but with a wrong password; the bad list is pointed at
  // it, while the good list keeps site 1.
  conn().Execute(
      "insert into FtpSite (HostName, Username, Password, Port, IsPassive, RemoteDataPath, "
      "RemoteDataHttpPath) select HostName, Username, 'wrong-pw', Port, IsPassive, "
      "RemoteDataPath, RemoteDataHttpPath from FtpSite where FtpID = 1");
  const int bad = AddList("bad", other_);
  conn().Execute("update SynchroList set FtpID = 2 where ListID = ?", {Variant(bad)});
  const int good = AddList("good", news_);
  const auto lines =
      RunLists("UpdateAllContents", std::to_string(bad) + "," + std::to_string(good));
  // The bad list's failure is reported with its source, and the run goes on to finish the good
  // list.
  EXPECT_TRUE(Contains(lines, "FTP连接失败")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "ActionRemote.UpdateAllOneList()")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "同步内容\"good更新完毕\""));
  EXPECT_FALSE(Contains(lines, "wrong-pw"));
  // B holds news's two released articles, sent by the good list.
  EXPECT_EQ(RemoteArticles().size(), 2u);
}

TEST_F(ContentSynchroTest, TheReceiverTakesNothingWithoutItsTokenAndKey) {
  const std::string address =
      "http://127.0.0.1:" + std::to_string(servePort_) + "/data/abcdefghij.asp";
  // A one-statement body inserting channel 5, shaped as the sender would post it to a token page
  // in B's data folder.
  const std::string body =
      "<?xml version='1.0' encoding='UTF-8' ?><Node><Sqls><Sql><![CDATA[" +
      SynchroStatements::InsertChannel({5, "x", 0, "0", false, "/x/index.html"}) +
      "]]></Sql></Sqls><DataPath>/data/Remote.mdb</DataPath></Node>";
  HttpClient client;
  const std::string key = SynchroReceiver::NewKey();
  // Each post carries the key in the receiver's key header.
  auto post = [&](const std::string& k) {
    return client.Post(address, body,
                       {{"Content-Type", "text/xml"}, {SynchroReceiver::kKeyHeader, k}});
  };
  EXPECT_EQ(post(key).status, 403);  // no token
  // Writes the token page for key; only that key is accepted at this address.
  std::ofstream(siteB_ / "data" / "abcdefghij.asp") << SynchroReceiver::TokenText(key);
  EXPECT_EQ(post(SynchroReceiver::NewKey()).status, 403);  // another key
  EXPECT_EQ(post("").status, 403);
  // None of the refused posts changed B.
  EXPECT_EQ(RemoteChannels(), Rows{});
  // The token is not served to anyone.
  EXPECT_NE(client.Get(address).status, 200);
  // With both, it runs.
  const HttpResponse ok = post(key);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("<Result>1</Result>"), std::string::npos) << ok.body;
  // The statement ran, and B now holds channel 5.
  EXPECT_EQ(RemoteChannels(), (Rows{"5:x:/x/index.html:0"}));
}

TEST_F(ContentSynchroTest, LargeContentIsSentWholeInRequestsTheReceiverTakes) {
  const int channel = AddChannelRow("big", "/big/");
  std::vector<std::string> expected;
  // Four articles of 400 kB together pass the visitors' 1 MB; one alone is larger than it.
  for (int i = 0; i < 5; ++i) {
    const int id = AddArticle(channel, "big " + std::to_string(i), true);
    // Articles 0 to 3 each hold 400 kB of their own letter; article 4 holds 1536 kB.
    const size_t size = i == 4 ? size_t{1536} * 1024 : size_t{400} * 1024;
    conn().Execute("update Article set Content = ? where ArticleID = ?",
                   {Variant(std::string(size, static_cast<char>('a' + i))), Variant(id)});
    expected.push_back(std::to_string(id) + ":" + std::to_string(channel) + ":big " +
                       std::to_string(i));
  }
  const int list = AddList("big", channel);
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));
  EXPECT_EQ(RemoteArticles(), expected) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "同步内容\"big更新完毕\"")) << Joined(lines);
  auto remote = Connection::Open("sqlite:" + (siteB_ / "data" / "Remote.mdb").string());
  EXPECT_EQ(remote->Scalar("select sum(length(Content)) from Article").ToInt64(),
            4 * 400 * 1024 + 1536 * 1024);
  EXPECT_EQ(Tokens(), 0);

  // Without the receiver's key, a body over the visitors' limit is refused before it is read.
  HttpClient client;
  // 2 MB sent with a key that is not the token's is refused with 413.
  const HttpResponse refused =
      client.Post("http://127.0.0.1:" + std::to_string(servePort_) + "/data/abcdefghij.asp",
                  std::string(size_t{2} * 1024 * 1024, 'x'),
                  {{"Content-Type", "text/xml"}, {SynchroReceiver::kKeyHeader, "0123"}});
  EXPECT_EQ(refused.status, 413);
}

// A receiver of the test's own: refuses the first answers, then accepts, and records what it got.
// From request number failFrom on (counted from 0) it answers with the HTTP status failStatus.
class FakeReceiver {
 public:
  // Answers the first refusals requests with busy and the rest with 1, inside an r element. From
  // request failFrom on, it answers with HTML and failStatus instead; with failFrom 2, requests 0
  // and 1 are answered and every later one fails. Failed requests do not use up refusals.
  explicit FakeReceiver(int refusals, int failFrom = -1, int failStatus = 413)
      : refusals_(refusals) {
    server_.Post(R"(/data/.*)", [this, failFrom, failStatus](const httplib::Request& req,
                                                             httplib::Response& res) {
      // The handler runs on the server thread; the lock guards bodies_ and refusals_ against reads
      // from the test.
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(req.body);
      // After the push, the size exceeds failFrom exactly from request number failFrom on.
      if (failFrom >= 0 && static_cast<int>(bodies_.size()) > failFrom) {
        res.status = failStatus;
        res.set_content("<html><body>refused</body></html>", "text/html");
        return;
      }
      const bool refuse = refusals_-- > 0;
      res.set_content(std::string("<?xml version=\"1.0\"?><r>") + (refuse ? "busy" : "1") + "</r>",
                      "text/xml");
    });
    // Binding before listening makes the port known at once; the constructor then waits until the
    // server runs, so the first post cannot arrive too early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeReceiver() {
    // stop ends listen_after_bind, so the thread can be joined.
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  // Bytes of each request received.
  std::vector<size_t> BodySizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<size_t> sizes;
    for (const std::string& b : bodies_) sizes.push_back(b.size());
    return sizes;
  }
  // Statements per request received.
  std::vector<int> SqlCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> counts;
    for (const std::string& b : bodies_) {
      int n = 0;
      // Counts opening Sql tags, one per statement.
      for (size_t p = b.find("<Sql>"); p != std::string::npos; p = b.find("<Sql>", p + 1)) ++n;
      counts.push_back(n);
    }
    return counts;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  int refusals_;
  int port_ = 0;
};

// Two busy answers and then success: the third attempt is the one that succeeds.
TEST_F(ContentSynchroTest, RefusedRequestsAreTriedThreeTimes) {
  FakeReceiver receiver(2);
  ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
  const int channel = AddChannelRow("solo", "/solo/");
  const int list = AddList("solo", channel);
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));
  std::vector<std::string> attempts;
  for (const std::string& l : lines) {
    // Keeps only the attempt, failure, success and busy lines, for comparison.
    if (l.find("次操作") != std::string::npos || l.find("操作失败") != std::string::npos ||
        l.find("操作成功") != std::string::npos || l.find("*busy") != std::string::npos) {
      attempts.push_back(l);
    }
  }
  ASSERT_GE(attempts.size(), 8u) << Joined(lines);
  // Only the first eight lines are compared, the attempts of the first request; later requests add
  // lines of their own.
  EXPECT_EQ(
      std::vector<std::string>(attempts.begin(), attempts.begin() + 8),
      (std::vector<std::string>{
          "<span class=''>开始第1次操作</span>", "<span class='font_jingjie'>第1操作失败：</span>",
          "&nbsp;&nbsp;&nbsp;<span class='font_jingjie'>*busy</span>",
          "<span class=''>开始第2次操作</span>", "<span class='font_jingjie'>第2操作失败：</span>",
          "&nbsp;&nbsp;&nbsp;<span class='font_jingjie'>*busy</span>",
          "<span class=''>开始第3次操作</span>", "<span class=''>操作成功</span>"}));
  EXPECT_TRUE(Contains(lines, "同步内容\"solo更新完毕\""));
  EXPECT_EQ(Tokens(), 0);
}

TEST_F(ContentSynchroTest, AReceiverThatKeepsRefusingFailsTheListAndTheTokenGoes) {
  FakeReceiver receiver(1000);
  ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
  const int channel = AddChannelRow("solo", "/solo/");
  const int list = AddList("solo", channel);
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));
  // All three attempts are at the first request, the deletion, and nothing after it is sent.
  EXPECT_EQ(receiver.SqlCounts().size(), 3u) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "删除出错！")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "ActionRemote.UpdateAllOneList()"));
  EXPECT_FALSE(Contains(lines, "更新完毕"));
  EXPECT_EQ(Tokens(), 0);
  // A failed run leaves UpdateTime empty.
  EXPECT_EQ(conn().Scalar("select UpdateTime from SynchroList").ToText(), "");
}

TEST_F(ContentSynchroTest, FortyArticlesGoInThreeRequests) {
  FakeReceiver receiver(0);
  ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
  const int channel = AddChannelRow("many", "/many/");
  for (int i = 0; i < 40; ++i) AddArticle(channel, "article " + std::to_string(i), true);
  const int list = AddList("many", channel);
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));
  // Deletions, channels, then the articles in 19, 19 and 2.
  EXPECT_EQ(receiver.SqlCounts(), (std::vector<int>{2, 1, 19, 19, 2})) << Joined(lines);
}

TEST_F(ContentSynchroTest, RequestsStayUnderTheSizeEveryReceiverTakes) {
  FakeReceiver receiver(0);
  ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
  const int channel = AddChannelRow("big", "/big/");
  for (int i = 0; i < 5; ++i) {
    const int id = AddArticle(channel, "big " + std::to_string(i), true);
    conn().Execute("update Article set Content = ? where ArticleID = ?",
                   {Variant(std::string(i < 4 ? 400 * 1024 : 10, 'x')), Variant(id)});
  }
  const int list = AddList("big", channel);
  const auto lines = RunLists("UpdateAllContents", std::to_string(list));
  // Two 400 kB articles fit under 1 MB but a third does not, so the articles go as 2 and then 3,
  // the last request also carrying the 10-byte article.
  EXPECT_EQ(receiver.SqlCounts(), (std::vector<int>{2, 1, 2, 3})) << Joined(lines);
  // Every request, including the deletion and channel requests, stays under 1 MB.
  for (size_t size : receiver.BodySizes()) EXPECT_LT(size, size_t{1024} * 1024);
}

TEST_F(ContentSynchroTest, AnHttpErrorIsReportedAsSuchAndTheLinesSayWhatTheRemoteHolds) {
  struct Case {
    int failFrom;
    std::string state;
  };
  // With 21 articles the requests are: deletions, the channel, 19 articles and 2 articles. Failing
  // from request 0 leaves B unchanged; failing from 2 leaves one channel and no articles; failing
  // from 3 leaves 19 articles.
  const std::vector<Case> cases = {
      {0, "<span class='font_jingjie'>同步未完成：远程数据库没有改动。</span>"},
      {2,
       "<span "
       "class='font_jingjie'>"
       "同步未完成：远程数据库中此列表的原有内容已删除，现有本次送达的频道1个、"
       "文章0篇（应有21篇），请再次同步所有内容。</span>"},
      {3,
       "<span "
       "class='font_jingjie'>"
       "同步未完成：远程数据库中此列表的原有内容已删除，现有本次送达的频道1个、"
       "文章19篇（应有21篇），请再次同步所有内容。</span>"},
  };
  const int channel = AddChannelRow("many", "/many/");
  for (int i = 0; i < 21; ++i) AddArticle(channel, "article " + std::to_string(i), true);
  const int list = AddList("many", channel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failFrom);
    // Each case gets its own receiver and points B at it, while this site's content stays the
    // same.
    FakeReceiver receiver(0, c.failFrom, 413);
    ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
    const auto lines = RunLists("UpdateAllContents", std::to_string(list));
    // One attempt: an HTTP error is no refusal by the receiver page.
    EXPECT_EQ(receiver.SqlCounts().size(), static_cast<size_t>(c.failFrom + 1)) << Joined(lines);
    EXPECT_TRUE(Contains(lines, "接收页回答HTTP错误413")) << Joined(lines);
    // The HTTP error is not reported as a fault in an XML answer.
    EXPECT_FALSE(Contains(lines, "XML")) << Joined(lines);
    EXPECT_TRUE(Contains(lines, c.state)) << Joined(lines);
    EXPECT_FALSE(Contains(lines, "更新完毕"));
    EXPECT_EQ(Tokens(), 0);
  }

  // A journal run that stops part-way says how much of it arrived; the next run sends it again.
  RemoteTest::WaitForNextSecond();
  // An UpdateTime in 2006 places the 21 entries written next inside the journal run.
  conn().Execute("update SynchroList set UpdateTime = ?", {Variant(DateTime{2006, 1, 1})});
  for (int i = 0; i < 21; ++i) {
    RemoteCommon::SynchroArticleInfo(AddArticle(channel, "new " + std::to_string(i), true), *objSC_,
                                     channel);
  }
  // Request 0 is answered and carries the first 19 of the 21 publications; request 1 and every
  // later one get 500.
  FakeReceiver receiver(0, 1, 500);
  ConfigureB("http://127.0.0.1:" + std::to_string(receiver.Port()) + "/data/Remote.mdb");
  const auto lines = RunLists("UpdateNewContents", std::to_string(list));
  EXPECT_TRUE(Contains(lines, "接收页回答HTTP错误500")) << Joined(lines);
  EXPECT_TRUE(Contains(lines,
                       "<span class='font_jingjie'>同步未完成：远程数据库已收到21条更新中的前19条，"
                       "下次同步最新内容时会重新发送全部21条。</span>"))
      << Joined(lines);
}

}  // namespace
}  // namespace tavro::test
