// The statements of content synchronisation and the receiver that runs them: only the known
// shapes, values bound, behind a fresh token with the sender's key.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "remote/SynchroReceiver.h"
#include "remote/SynchroStatements.h"
#include "site/SiteInit.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
namespace SS = SynchroStatements;

// The channel name mixes non-ASCII text, single quotes and the CDATA terminator "]]>". The round
// trip therefore checks both the quoting inside statement text and the splitting inside the XML
// body. Its fields are id 7, parent 3, ancestors "0,3", HasChild true and a path.
const SS::ChannelRow kChannel{7, "新闻 'quoted' ]]> x", 3, "0,3", true, "/news/index.html"};
// Article 42 sits in channel 7. Its title carries double quotes, a quote, a statement separator
// and a trailing comment marker, and its content carries "]]>" and a doubled quote; each must come
// back as one literal value.
const SS::ArticleRow kArticle{42,
                              7,
                              "It's \"quoted\"'); drop table Channel; --",
                              "k1,k2",
                              "<p>body ]]> with ' and '' quotes</p>",
                              "/news/2006/a.html",
                              "/up/a/",
                              "2006-05-12 14:05:09"};

// Every builder's output must parse back to the same kind and the same bound values, so the
// builders and Parse keep one grammar between them.
TEST(SynchroStatementsTest, EveryShapeReadsBackAsWritten) {
  struct Case {
    std::string text;
    SS::Kind kind;
  };
  const std::vector<Case> cases = {
      {SS::DeleteSubtreeArticles(7), SS::Kind::DeleteSubtreeArticles},
      {SS::DeleteSubtreeChannels(7), SS::Kind::DeleteSubtreeChannels},
      {SS::InsertChannel(kChannel), SS::Kind::InsertChannel},
      {SS::UpdateChannel(kChannel), SS::Kind::UpdateChannel},
      {SS::DeleteChannel(7), SS::Kind::DeleteChannel},
      {SS::InsertArticle(kArticle), SS::Kind::InsertArticle},
      {SS::UpdateArticle(kArticle), SS::Kind::UpdateArticle},
      {SS::DeleteArticle(42), SS::Kind::DeleteArticle},
  };
  for (const Case& c : cases) {
    auto st = SS::Parse(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference st; a refused statement ends
    // this test.
    ASSERT_TRUE(st) << c.text;
    // Kind is cast to int so that a mismatch prints as a number.
    EXPECT_EQ(static_cast<int>(st->kind), static_cast<int>(c.kind)) << c.text;
    switch (st->kind) {
      case SS::Kind::InsertChannel:
      case SS::Kind::UpdateChannel:
        EXPECT_EQ(st->channel.channelID, 7);
        EXPECT_EQ(st->channel.channelName, kChannel.channelName);
        EXPECT_EQ(st->channel.parentID, 3);
        EXPECT_EQ(st->channel.ancestorIDs, "0,3");
        EXPECT_TRUE(st->channel.hasChild);
        EXPECT_EQ(st->channel.channelPath, "/news/index.html");
        break;
      case SS::Kind::InsertArticle:
      case SS::Kind::UpdateArticle:
        EXPECT_EQ(st->article.articleID, 42);
        EXPECT_EQ(st->article.channelID, 7);
        EXPECT_EQ(st->article.title, kArticle.title);
        EXPECT_EQ(st->article.content, kArticle.content);
        EXPECT_EQ(st->article.addTime, kArticle.addTime);
        break;
      default:
        // The three delete shapes carry only an id: 42 for DeleteArticle, and 7 for DeleteChannel
        // and both subtree deletions.
        EXPECT_EQ(st->id, st->kind == SS::Kind::DeleteArticle ? 42 : 7);
    }
  }
  // The written form of two of them, exactly.
  EXPECT_EQ(SS::DeleteSubtreeChannels(7),
            "Delete From Channel Where ','+AncestorIDs+',' Like '%,7,%' Or ChannelID = 7");
  // Shows the quoting rule: O'Neil is written as 'O''Neil' inside the literal, and hasChild false
  // is written as False.
  EXPECT_EQ(SS::InsertChannel({5, "O'Neil", 0, "0", false, "/a/index.html"}),
            "Insert into Channel (ChannelID,ChannelName,ParentID,AncestorIDs,HasChild,ChannelPath) "
            "values (5,'O''Neil',0,'0',False,'/a/index.html')");
}

// Parse accepts only the exact known shapes. It refuses a missing Where, an appended statement or
// condition, lowercase keywords, a subtree deletion whose two ids differ (7 vs 8), an id as large
// as 99999999999, a Where other than the key, HasChild given as 1 instead of False, an unbalanced
// quote, a select and the empty string.
TEST(SynchroStatementsTest, AnythingElseIsRefused) {
  for (const std::string& text : {
           std::string("Delete From Article"),
           SS::DeleteArticle(42) + "; drop table Channel",
           SS::DeleteArticle(42) + " or 1=1",
           std::string("delete from Article Where ArticleID=42"),
           std::string(
               "Delete From Channel Where ','+AncestorIDs+',' Like '%,7,%' Or ChannelID = 8"),
           std::string("Delete From Article Where ArticleID=99999999999"),
           std::string("Update Channel Set ChannelName='a' Where 1=1"),
           std::string("Insert into Channel (ChannelID,ChannelName,ParentID,AncestorIDs,HasChild,"
                       "ChannelPath) values (5,'a',0,'0',1,'/a')"),
           std::string("Insert into Channel (ChannelID,ChannelName,ParentID,AncestorIDs,HasChild,"
                       "ChannelPath) values (5,'a'',0,'0',False,'/a')"),
           std::string("select * from Article"),
           std::string(""),
       }) {
    // A refusal is the result that tests false, not an exception.
    EXPECT_FALSE(SS::Parse(text)) << text;
  }
}

// Each test gets a site root in the temp directory named after the process id. It holds
// data/Remote.mdb with the remote schema and a token file data/abcdefghij.asp made from a fresh
// key.
class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavro-receiver-" + std::to_string(::getpid()));
    // Clears a folder that an earlier run with the same process id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    {
      // Creates the empty file before Open. The enclosing scope ends this connection before any
      // test opens its own.
      std::ofstream(root_ / "data" / "Remote.mdb");
      auto remote = Connection::Open("sqlite:" + (root_ / "data" / "Remote.mdb").string());
      Schema::CreateRemote(*remote);
    }
    key_ = SynchroReceiver::NewKey();
    // The token file holds TokenText(key_), and Post passes key_ with this path by default. The
    // refusal test below shows that a changed key, path or file age gives 403.
    std::ofstream(root_ / "data" / "abcdefghij.asp") << SynchroReceiver::TokenText(key_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds the body the receiver reads: empty DeleteTypes and PKIDs, one CDATA Sql element per
  // statement, then DataPath.
  static std::string Document(const std::vector<std::string>& sqls,
                              const std::string& dataPath = "http://h:1/data/Remote.mdb") {
    std::string body =
        "<?xml version='1.0' encoding='UTF-8' ?><Node><DeleteTypes></DeleteTypes>"
        "<PKIDs></PKIDs><Sqls>";
    for (const std::string& s : sqls) {
      std::string cdata;
      // "]]>" would end a CDATA section, so each occurrence is split: the section closes after
      // "]]" and a new one opens with ">". For example, "a]]>b" becomes "a]]]]><![CDATA[>b", which
      // an XML parser joins back into "a]]>b".
      for (size_t p = 0;;) {
        size_t q = s.find("]]>", p);
        if (q == std::string::npos) {
          cdata += s.substr(p);
          break;
        }
        cdata += s.substr(p, q + 2 - p) + "]]><![CDATA[>";
        p = q + 3;
      }
      body += "<Sql><![CDATA[" + cdata + "]]></Sql>";
    }
    return body + "</Sqls><DataPath>" + dataPath + "</DataPath></Node>";
  }

  // An empty key means the fixture's own key, so only the refusal test supplies another. The
  // default path is the token file that SetUp wrote.
  SynchroReceiver::Answer Post(const std::string& body, const std::string& key = "",
                               const std::string& path = "/data/abcdefghij.asp") {
    return SynchroReceiver::Receive(root_.string(), path, key.empty() ? key_ : key, body);
  }

  // Opens its own connection on Remote.mdb for each count.
  int64_t Count(const std::string& table) {
    auto remote = Connection::Open("sqlite:" + (root_ / "data" / "Remote.mdb").string());
    return remote->Scalar("select count(*) from " + table).ToInt64();
  }

  fs::path root_;
  std::string key_;
};

TEST_F(ReceiverTest, RunsTheStatementsOfItsOwnSender) {
  const SynchroReceiver::Answer a = Post(Document(
      {SS::InsertChannel(kChannel), SS::InsertArticle(kArticle), SS::UpdateArticle(kArticle)}));
  EXPECT_EQ(a.status, 200);
  // Success is status 200 with Result 1.
  EXPECT_EQ(a.body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result>1</Result>");
  auto remote = Connection::Open("sqlite:" + (root_ / "data" / "Remote.mdb").string());
  EXPECT_EQ(remote->Scalar("select Title from Article where ArticleID = 42").ToText(),
            kArticle.title);
  EXPECT_EQ(remote->Scalar("select Content from Article").ToText(), kArticle.content);
  EXPECT_EQ(remote->Scalar("select ChannelName from Channel").ToText(), kChannel.channelName);
  // HasChild true is stored as the integer 1.
  EXPECT_EQ(remote->Scalar("select HasChild from Channel").ToInt64(), 1);
  // Closes this connection before more requests run against the same file.
  remote.reset();

  // Updates of rows it does not have insert them; a subtree deletion takes the channels below.
  SS::ArticleRow other = kArticle;
  other.articleID = 43;
  SS::ChannelRow child{8, "child", 7, "0,3,7", false, "/news/c/index.html"};
  // Neither article 43 nor channel 8 exists yet, but both updates leave a row, which brings each
  // count to 2.
  EXPECT_NE(Post(Document({SS::UpdateArticle(other), SS::UpdateChannel(child)}))
                .body.find("<Result>1</Result>"),
            std::string::npos);
  EXPECT_EQ(Count("Article"), 2);
  EXPECT_EQ(Count("Channel"), 2);
  // Channel 8 has 7 among its AncestorIDs "0,3,7", so the subtree deletion of 7 removes it along
  // with channel 7. The article deletion removes both articles in channel 7.
  Post(Document({SS::DeleteSubtreeArticles(7), SS::DeleteSubtreeChannels(7)}));
  EXPECT_EQ(Count("Article"), 0);
  EXPECT_EQ(Count("Channel"), 0);
}

// Each case below answers 403: a key other than the one the token was made from, a short key, a
// token name with no file, a token outside the data folder, and a token file two hours old.
TEST_F(ReceiverTest, RefusesWithoutItsTokenAndKey) {
  const std::string body = Document({SS::InsertChannel(kChannel)});
  EXPECT_EQ(Post(body, "00000000000000000000000000000000").status, 403);
  EXPECT_EQ(Post(body, "short").status, 403);
  EXPECT_EQ(Post(body, key_, "/data/zzzzzzzzzz.asp").status, 403);  // no token there
  EXPECT_EQ(Post(body, key_, "/news/abcdefghij.asp").status, 403);  // not the data folder
  // A stale token.
  fs::last_write_time(root_ / "data" / "abcdefghij.asp",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  EXPECT_EQ(Post(body).status, 403);
  // None of the refused requests inserted the channel.
  EXPECT_EQ(Count("Channel"), 0);
}

// All statements are checked before any runs. A single statement outside the known shapes makes
// the receiver answer with its refusal message and insert nothing.
TEST_F(ReceiverTest, OneForeignStatementRunsNothingOfTheRequest) {
  const SynchroReceiver::Answer a =
      Post(Document({SS::InsertChannel(kChannel), "Delete From Channel Where 1=1"}));
  EXPECT_NE(a.body.find("语句不被接受"), std::string::npos) << a.body;
  EXPECT_EQ(Count("Channel"), 0);
  // A statement that fails in the database rolls back the ones before it.
  Post(Document({SS::InsertChannel(kChannel)}));
  SS::ChannelRow second = kChannel;
  second.channelID = 9;
  // The second insert repeats channel 7 and fails in the database. The answer holds a Result other
  // than 1, and the insert of channel 9 before it is undone, leaving one channel.
  const SynchroReceiver::Answer dup =
      Post(Document({SS::InsertChannel(second), SS::InsertChannel(kChannel)}));
  EXPECT_NE(dup.body.find("<Result>"), std::string::npos);
  EXPECT_EQ(dup.body.find("<Result>1</Result>"), std::string::npos);
  EXPECT_EQ(Count("Channel"), 1);
}

// DataPath must name a remote-layout database in the data folder. A missing file, a file with the
// site schema, a path through "..", and a path outside the site all fail to give Result 1.
TEST_F(ReceiverTest, OnlyARemoteLayoutDatabaseInTheDataFolder) {
  // The site's own database.
  { std::ofstream(root_ / "data" / "site.mdb"); }
  {
    auto site = Connection::Open("sqlite:" + (root_ / "data" / "site.mdb").string());
    Schema::Create(*site);
  }
  for (const std::string dataPath :
       {"/data/site.db", "/data/site.mdb", "/data/../data/Missing.mdb", "/etc/passwd"}) {
    const SynchroReceiver::Answer a = Post(Document({SS::DeleteArticle(1)}, dataPath));
    EXPECT_EQ(a.body.find("<Result>1</Result>"), std::string::npos) << dataPath << a.body;
  }
  // Deleting an article that does not exist still answers Result 1 on the fixture's Remote.mdb.
  EXPECT_NE(Post(Document({SS::DeleteArticle(1)}, "/data/Remote.mdb")).body.find("<Result>1<"),
            std::string::npos);
}

// A receiver path is the data folder, in either letter case, followed by a name of ten lowercase
// letters or digits and ".asp". Uppercase names, short names, other extensions, other folders,
// subfolders and ".." are rejected.
TEST(ReceiverPathTest, Names) {
  EXPECT_TRUE(SynchroReceiver::IsReceiverPath("/data/0123456789.asp"));
  EXPECT_TRUE(SynchroReceiver::IsReceiverPath("/Data/abcdefghij.asp"));
  for (const char* path :
       {"/data/ABCDEFGHIJ.asp", "/data/abc.asp", "/data/0123456789.aspx", "/news/0123456789.asp",
        "/data/x/12345678.asp", "/data/../abcdefg.asp"}) {
    EXPECT_FALSE(SynchroReceiver::IsReceiverPath(path)) << path;
  }
}

}  // namespace
}  // namespace tavro
