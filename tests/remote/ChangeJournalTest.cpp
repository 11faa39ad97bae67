// The change journal: its five writers and the purge command.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/InProcessHost.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "remote/RemoteCommon.h"
#include "store/Store.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using namespace RemoteCommon;

// One journal row as "type/article/first/channel/description" ("-" for a null article).
std::vector<std::string> Journal(Connection& conn) {
  // Sorting by type, article, IsFirst descending and channel fixes the row order, so tests can
  // compare whole vectors; an article's first entry comes before its further one.
  std::vector<std::string> rows;
  RecordSet rs = conn.Query(
      "select SynchroType, ArticleID, IsFirst, ChannelID, Description from SynchroInfo "
      "order by SynchroType, ArticleID, IsFirst desc, ChannelID");
  for (; !rs.Eof(); rs.MoveNext()) {
    // Channel entries carry no article and show "-" there, as in 3/-/0/7/.
    std::string article = rs.Field("ArticleID").IsNull() ? "-" : rs.Text("ArticleID");
    rows.push_back(rs.Text("SynchroType") + "/" + article + "/" + (rs.Bool("IsFirst") ? "1" : "0") +
                   "/" + rs.Text("ChannelID") + "/" + rs.Text("Description"));
  }
  return rows;
}

using Rows = std::vector<std::string>;

class JournalTest : public test::DbTest {
 protected:
  // Builds an in-process host on the test site and points its application's ConnectionString at
  // the test database. It then wraps the host's objects, with this fixture's request and response,
  // in the ScriptingContext that the journal writers take.
  void SetUp() override {
    test::DbTest::SetUp();
    // When the database fixture has skipped, nothing more is built.
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
    objSC_ = std::make_unique<ScriptingContext>(host_->App(), host_->Sess(), host_->Srv(),
                                                response_, request_);
  }

  ScriptingContext& sc() { return *objSC_; }
  InProcessHost& host() { return *host_; }

  std::unique_ptr<InProcessHost> host_;
  InProcessRequest request_;
  RecordingResponse response_;
  // Declared after the request, response and host it refers to, so it is destroyed before them.
  std::unique_ptr<ScriptingContext> objSC_;
};

// Type 1 marks a publication; 1/10/1/3/ is article 10's first entry, in channel 3, with an empty
// description.
TEST_F(JournalTest, ArticlePublications) {
  SynchroArticleInfo(10, sc(), 3);
  EXPECT_EQ(Journal(conn()), (Rows{"1/10/1/3/"}));
  // Published again before any run: the first entry stays, one further entry is added.
  SynchroArticleInfo(10, sc(), 3);
  EXPECT_EQ(Journal(conn()), (Rows{"1/10/1/3/", "1/10/0/3/"}));
  // A third time replaces the further entry only.
  SynchroArticleInfo(10, sc(), 4);
  EXPECT_EQ(Journal(conn()), (Rows{"1/10/1/3/", "1/10/0/4/"}));
  // Another article is kept apart.
  SynchroArticleInfo(11, sc(), 3);
  EXPECT_EQ(Journal(conn()), (Rows{"1/10/1/3/", "1/10/0/4/", "1/11/1/3/"}));

  // Withdrawing leaves only the withdrawal.
  SynchroArticleInfoDelete(10, sc(), 4);
  // Both publication rows of article 10 go, and a type 2 row carrying the latest channel, 4, takes
  // their place; article 11 is untouched.
  EXPECT_EQ(Journal(conn()), (Rows{"1/11/1/3/", "2/10/0/4/"}));
  // Published once more after a withdrawal: a first publication again.
  SynchroArticleInfo(10, sc(), 4);
  // The withdrawal row is removed, and article 10 again has a first entry, now in channel 4.
  EXPECT_EQ(Journal(conn()), (Rows{"1/10/1/4/", "1/11/1/3/"}));
}

TEST_F(JournalTest, EntriesAreStampedWithTheInsertTime) {
  // The window reaches two seconds on each side, so the check does not depend on how finely the
  // stored time keeps fractions of a second.
  DateTime before = DateTime::Now().AddSeconds(-2);
  SynchroChannelInfoInsert(4, sc());
  DateTime after = DateTime::Now().AddSeconds(2);
  DateTime stamped = conn().Scalar("select SynchroTime from SynchroInfo").ToDate();
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST_F(JournalTest, ChannelChanges) {
  // Insert writes type 3 and update writes type 4; the two updates of channel 7 still leave only
  // one type 4 row for that channel.
  SynchroChannelInfoInsert(7, sc());
  SynchroChannelInfoUpdate(7, sc());
  SynchroChannelInfoUpdate(7, sc());
  SynchroChannelInfoInsert(8, sc());
  SynchroChannelInfoUpdate(8, sc());
  EXPECT_EQ(Journal(conn()), (Rows{"3/-/0/7/", "3/-/0/8/", "4/-/0/7/", "4/-/0/8/"}));

  SynchroArticleInfo(20, sc(), 7);
  // Deleting channel 7 removes every entry of it, article 20's publication included. It leaves one
  // type 5 row whose description is the given ancestor list with 7 appended: "0,2" becomes
  // "0,2,7".
  SynchroChannelInfoDelete(7, sc(), "0,2");
  EXPECT_EQ(Journal(conn()), (Rows{"3/-/0/8/", "4/-/0/8/", "5/-/0/7/0,2,7"}));
}

TEST_F(JournalTest, SwitchFollowsTheSetting) {
  struct Case {
    Variant value;
    bool open;
  };
  // Only boolean true and the texts True and true open the switch; False, an empty value, "1" and
  // "yes" leave it closed.
  const Case cases[] = {{Variant(true), true},   {Variant(false), false},   {Variant("True"), true},
                        {Variant("true"), true}, {Variant("False"), false}, {Variant(), false},
                        {Variant("1"), false},   {Variant("yes"), false}};
  for (const Case& c : cases) {
    host().App().Set("IsOpenContentSynchro", c.value);
    EXPECT_EQ(IsContentSynchroOpen(host().App()), c.open) << c.value.ToText();
  }
  host().App().Remove("IsOpenContentSynchro");
  // A setting that has been removed reads as closed.
  EXPECT_FALSE(IsContentSynchroOpen(host().App()));
}

TEST_F(JournalTest, FailureLeavesTheJournalAndNamesTheWriter) {
  SynchroChannelInfoInsert(7, sc());
  SynchroChannelInfoUpdate(7, sc());
  Rows before = Journal(conn());
  // The delete succeeds, the insert fails: nothing of the writer's work stays.
  conn().Execute("alter table SynchroInfo rename column Description to Remark");
  try {
    SynchroChannelInfoDelete(7, sc(), "0");
    FAIL() << "no error";
  } catch (const CmsError& e) {
    // rfind at position 0 tests for a prefix, here the writer's name followed by a dash.
    EXPECT_EQ(e.Source().rfind("RemoteCommon.SynchroChannelInfoDelete()-", 0), 0u) << e.Source();
    EXPECT_EQ(e.Description().rfind("删除频道同步信息-", 0), 0u) << e.Description();
  }
  conn().Execute("alter table SynchroInfo rename column Remark to Description");
  // The journal equals its earlier rows, so the writer's delete was undone together with its
  // failed insert.
  EXPECT_EQ(Journal(conn()), before);

  // The writers take their connection string from the application, and a database under a folder
  // that does not exist cannot be opened, so each writer fails when it connects.
  host().App().Set("ConnectionString", Variant("sqlite:/nonexistent-folder/x/site.db"));
  try {
    SynchroArticleInfo(1, sc(), 1);
    FAIL() << "no error";
  } catch (const CmsError& e) {
    EXPECT_EQ(e.Source().rfind("RemoteCommon.SynchroArticleInfo()-", 0), 0u) << e.Source();
    EXPECT_EQ(e.Description().rfind("发布文章同步信息-", 0), 0u) << e.Description();
  }
  try {
    SynchroChannelInfoInsert(1, sc());
    FAIL() << "no error";
  } catch (const CmsError& e) {
    EXPECT_EQ(e.Source().rfind("RemoteCommon.SynchroChannelInfoInsert()-", 0), 0u);
    EXPECT_EQ(e.Description().rfind("新增频道同步信息-", 0), 0u);
  }
}

// ---- purging ----

std::string HiddenValue(const std::string& body, const std::string& name) {
  std::string marker = "name=\"" + name + "\" value=\"";
  size_t start = body.find(marker);
  if (start == std::string::npos) return "<none>";
  start += marker.size();
  return body.substr(start, body.find('"', start) - start);
}

class PurgeTest : public JournalTest {
 protected:
  void AddEntry(int channel, const DateTime& when) {
    // Writes a type 3 row straight into the table at a chosen time, so the purge cut-off can be
    // tested against exact moments.
    conn().Execute(
        "insert into SynchroInfo (SynchroType, ChannelID, IsFirst, SynchroTime) "
        "values (3, ?, 0, ?)",
        {Variant(channel), Variant(when)});
  }

  std::vector<int64_t> Channels() {
    std::vector<int64_t> ids;
    RecordSet rs = conn().Query("select ChannelID from SynchroInfo order by ChannelID");
    for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Int(0));
    return ids;
  }

  // Session values of a signed-in administrator, which the purge command checks before it reads
  // the date.
  void SignInAsSuper() {
    host().Sess().Set("AdminId", Variant(1));
    host().Sess().Set("IsAdmin", Variant(true));
  }

  int64_t LogRows() { return conn().Scalar("select count(*) from Log").ToInt64(); }
};

// StartTime 2006-5-12 removes entries 1 to 3, the last stamped 23:59:59 that day, and keeps entry
// 4, stamped 00:00 on the 13th, as well as entry 5.
TEST_F(PurgeTest, RemovesTheWholeDayAndEverythingBefore) {
  AddEntry(1, DateTime{2006, 5, 11, 10, 0, 0});
  AddEntry(2, DateTime{2006, 5, 12, 0, 0, 0});
  AddEntry(3, DateTime{2006, 5, 12, 23, 59, 59});
  AddEntry(4, DateTime{2006, 5, 13, 0, 0, 0});
  AddEntry(5, DateTime{2007, 1, 1, 12, 0, 0});
  SignInAsSuper();

  RecordingResponse r = host().Call("ActionRemote.DeleteSynchroInfo",
                                    InProcessRequest().Form("StartTime", "2006-5-12"));
  // Success answers with a redirect to the message page rather than with a page of its own.
  EXPECT_EQ(r.Status(), 302) << r.Body();
  // 成功删除 in the site code page, percent-encoded.
  EXPECT_EQ(r.RedirectUrl(), "/cms/other/msg.asp?Description=%B3%C9%B9%A6%C9%BE%B3%FD");
  EXPECT_EQ(Channels(), (std::vector<int64_t>{4, 5}));

  {
    // Closed before the next command: an open read would keep this connection on its snapshot.
    RecordSet log = conn().Query("select AdminID, LogOpr, Description from Log");
    ASSERT_FALSE(log.Eof());
    EXPECT_EQ(log.Int("AdminID"), 1);
    EXPECT_EQ(log.Text("LogOpr"), "删除同步信息");
    EXPECT_EQ(log.Text("Description"), "成功删除");
  }

  // A date with a time of day still purges to the end of that day.
  RecordingResponse again = host().Call("ActionRemote.DeleteSynchroInfo",
                                        InProcessRequest().Query("StartTime", "2006-05-13 08:00"));
  EXPECT_EQ(again.Status(), 302) << again.Body();
  // A time of 08:00 on the 13th still purges to the end of the 13th, which takes entry 4.
  EXPECT_EQ(Channels(), (std::vector<int64_t>{5}));
}

// A signed-out user is refused for rights even when the date is valid. An empty time and a missing
// time give the same error. Text that is not a date and a date with month 13 are both refused as a
// type mismatch, quoted with &apos;.
TEST_F(PurgeTest, RefusesBadInput) {
  AddEntry(1, DateTime{2006, 5, 11, 10, 0, 0});
  struct Case {
    bool super;
    const char* startTime;  // nullptr: not sent
    const char* source;
    const char* description;
  };
  const Case cases[] = {
      {false, "2030-1-1", "ActionRemote.DeleteSynchroInfo()-Purview", "删除同步信息-没有权限！"},
      {true, "", "ActionRemote.DeleteSynchroInfo()-StartTime", "删除同步信息-时间不能为空！"},
      {true, nullptr, "ActionRemote.DeleteSynchroInfo()-StartTime", "删除同步信息-时间不能为空！"},
      {true, "yesterday", "ActionRemote.DeleteSynchroInfo()-StartTime",
       "删除同步信息-类型不匹配: &apos;yesterday&apos;"},
      {true, "2006-13-45", "ActionRemote.DeleteSynchroInfo()-StartTime",
       "删除同步信息-类型不匹配: &apos;2006-13-45&apos;"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty session.
    host().Sess().Clear();
    if (c.super) SignInAsSuper();
    InProcessRequest request;
    if (c.startTime) request.Form("StartTime", c.startTime);
    RecordingResponse r = host().Call("ActionRemote.DeleteSynchroInfo", request);
    std::string body = r.Body();
    EXPECT_NE(body.find("/cms/other/errorBack.asp"), std::string::npos) << body;
    EXPECT_EQ(HiddenValue(body, "Source"), c.source);
    EXPECT_EQ(HiddenValue(body, "Description"), c.description);
    // Every refusal leaves the one entry in place and writes no log row.
    EXPECT_EQ(Channels(), (std::vector<int64_t>{1}));
    EXPECT_EQ(LogRows(), 0);
  }
}

}  // namespace
}  // namespace tavro
