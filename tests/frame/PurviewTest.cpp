// Rights checks against session keys, and the operation-log writer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/D_Log.h"
#include "frame/Purview.h"
#include "host/Host.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "store/Store.h"
#include "support/Expect.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using SystemCommon::CheckPurview;
using SystemCommon::CheckPurviewList;

// One session shape for the rights checks; an empty Variant leaves its key unset.
struct Who {
  const char* name;
  Variant isAdmin;  // empty: the key is not set
  Variant iPur;
  Variant aPur;
};

void Fill(Session& s, const Who& who) {
  if (!who.isAdmin.IsEmpty()) s.Set("IsAdmin", who.isAdmin);
  if (!who.iPur.IsEmpty()) s.Set("IPur", who.iPur);
  if (!who.aPur.IsEmpty()) s.Set("APur", who.aPur);
}

// Answers "pass" or the error as "number/source/description".
std::string Outcome(const std::function<void()>& check) {
  try {
    check();
    return "pass";
  } catch (const CmsError& e) {
    return std::to_string(e.Number()) + "/" + e.Source() + "/" + e.Description();
  }
}

const std::string kRefused = "10000/Purview/没有权限！";

TEST(CheckPurview, Table) {
  const Who super{"super", Variant(true), Variant(), Variant()};
  const Who superText{"super as text", Variant("TRUE"), Variant(), Variant()};
  const Who visitor{"visitor", Variant(), Variant(), Variant()};
  const Who far{"IPur 15,25", Variant(false), Variant("15,25"), Variant("")};
  const Who clerk{"APur 5", Variant(false), Variant(""), Variant("5")};
  const Who chief{"IPur 3,5,9", Variant(false), Variant("3,5,9"), Variant("")};
  const Who falseText{"IsAdmin False text", Variant("False"), Variant("7"), Variant("")};
  struct Case {
    const Who* who;
    const char* code;
    int channel;
    bool pass;
  };
  // Super (true, or the text "TRUE") passes Admin, AF001 and AF002 on any channel, but not AF003
  // or lowercase "admin". IPur channels pass both AF001 and AF002, while APur channels pass only
  // AF002. Channel 35 fails for "3,5,9", so whole numbers are matched, not substrings. "False" as
  // text is not super.
  const Case cases[] = {
      {&super, "Admin", 0, true},      {&super, "AF001", 4242, true},
      {&super, "AF002", 4242, true},   {&super, "AF003", 1, false},
      {&super, "admin", 0, false},     {&superText, "Admin", 0, true},
      {&visitor, "Admin", 0, false},   {&visitor, "AF001", 0, false},
      {&visitor, "AF002", 5, false},   {&far, "AF001", 5, false},
      {&far, "AF002", 5, false},       {&far, "AF001", 15, true},
      {&far, "AF002", 25, true},       {&far, "Admin", 0, false},
      {&clerk, "AF002", 5, true},      {&clerk, "AF001", 5, false},
      {&chief, "AF001", 5, true},      {&chief, "AF001", 3, true},
      {&chief, "AF001", 9, true},      {&chief, "AF002", 9, true},
      {&chief, "AF001", 35, false},    {&chief, "AF001", 0, false},
      {&falseText, "Admin", 0, false}, {&falseText, "AF001", 7, true},
  };
  for (const Case& c : cases) {
    Session s;
    Fill(s, *c.who);
    EXPECT_EQ(Outcome([&] { CheckPurview(c.code, s, c.channel); }), c.pass ? "pass" : kRefused)
        << c.who->name << " " << c.code << " on " << c.channel;
  }
}

TEST(CheckPurview, ListChecksEveryChannelInOrder) {
  Session s;
  Fill(s, {"", Variant(false), Variant("3,5"), Variant("8")});
  struct Case {
    const char* code;
    const char* list;
    bool pass;
  };
  // Every channel must pass, and spaces around numbers are ignored. "6, 3" fails on 6. An empty
  // list, or an empty element from a trailing comma, checks nothing and passes, even for Admin.
  // "3,5,8" passes AF002 only because 8 is in APur.
  const Case cases[] = {
      {"AF001", "3, 5", true},   {"AF001", " 3 ,5 ", true}, {"AF001", "3, 6", false},
      {"AF001", "6, 3", false},  {"AF001", "", true},       {"AF002", "3,5,8", true},
      {"AF001", "3,5,8", false}, {"AF001", "3,5,", true},   {"Admin", "", true},
      {"Admin", "3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { CheckPurviewList(c.code, s, c.list); }), c.pass ? "pass" : kRefused)
        << c.code << " [" << c.list << "]";
  }
  Session visitor;
  EXPECT_EQ(Outcome([&] { CheckPurviewList("AF002", visitor, "1"); }), kRefused);
  // An element that is no number cannot name a channel.
  EXPECT_NE(Outcome([&] { CheckPurviewList("AF001", s, "3,x"); }), "pass");
}

TEST(CheckPurview, SessionAdminId) {
  Session s;
  // The id is 0 when no key is set. The three spellings set the same key, so each Set replaces the
  // one before, and the text "7" reads as 7. 40000 raises error number 6.
  EXPECT_EQ(SystemCommon::SessionAdminId(s), 0);
  s.Set("AdminID", Variant(12));
  EXPECT_EQ(SystemCommon::SessionAdminId(s), 12);
  s.Set("adminid", Variant("7"));
  EXPECT_EQ(SystemCommon::SessionAdminId(s), 7);
  s.Set("AdminId", Variant(40000));
  EXPECT_EQ(Outcome([&] { SystemCommon::SessionAdminId(s); }).substr(0, 2), "6/");
}

class WriteLogTest : public test::DbTest {};

TEST_F(WriteLogTest, StoresTheRowWithItsInsertTime) {
  // A two-second margin on each side bounds the stamped LogTime.
  DateTime before = DateTime::Now().AddSeconds(-2);
  // The single quotes in the description must be stored as given.
  SystemCommon::WriteLog(conn(), 0, "登入系统", "成功登入 'quoted'");
  SystemCommon::WriteLog(conn(), 3, "修改密码", "");
  DateTime after = DateTime::Now().AddSeconds(2);

  RecordSet rs = conn().Query(
      "select LogID, AdminID, LogOpr, LogTime, Description from Log "
      "order by LogID");
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Int("AdminID"), 0);
  EXPECT_EQ(rs.Text("LogOpr"), "登入系统");
  EXPECT_EQ(rs.Text("Description"), "成功登入 'quoted'");
  DateTime stamped = rs.Field("LogTime").ToDate();
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  int64_t firstId = rs.Int("LogID");
  rs.MoveNext();
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Int("AdminID"), 3);
  EXPECT_EQ(rs.Text("LogOpr"), "修改密码");
  EXPECT_GT(rs.Int("LogID"), firstId);
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
}

TEST_F(WriteLogTest, D_LogReadsItsKeyBack) {
  D_Log log;
  log.SetAdminID(5);
  log.SetLogOpr("删除日志");
  log.SetDescription("1,2,3");
  log.Insert(conn());
  ASSERT_GT(log.LogID(), 0);
  RecordSet rs = conn().Query("select AdminID, LogOpr, Description from Log where LogID = ?",
                              {Variant(log.LogID())});
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Int("AdminID"), 5);
  EXPECT_EQ(rs.Text("LogOpr"), "删除日志");
  EXPECT_EQ(rs.Text("Description"), "1,2,3");
}

TEST_F(WriteLogTest, RowGoesWithTheCallersTransaction) {
  {
    // WriteLog writes through the caller's connection. Leaving the scope without Commit drops the
    // row, and the committed run keeps it.
    Transaction tx(conn());
    SystemCommon::WriteLog(conn(), 1, "删除文章", "1");
  }  // not committed
  EXPECT_EQ(conn().Scalar("select count(*) from Log").ToInt64(), 0);
  {
    Transaction tx(conn());
    SystemCommon::WriteLog(conn(), 1, "删除文章", "1");
    tx.Commit();
  }
  EXPECT_EQ(conn().Scalar("select count(*) from Log").ToInt64(), 1);
}

TEST_F(WriteLogTest, FailureCarriesTheWritersName) {
  conn().Execute("drop table Log");
  {
    const CmsError e = test::ExpectCmsError([&] { SystemCommon::WriteLog(conn(), 1, "x", "y"); },
                                            test::kAnyNumber);
    // The error source carries the chain of callers, starting with WriteLog and then D_Log.Insert.
    EXPECT_EQ(e.Source().rfind("SystemCommon.WriteLog() - D_Log.Insert() - ", 0), 0u) << e.Source();
  }
}

}  // namespace
}  // namespace tavro
