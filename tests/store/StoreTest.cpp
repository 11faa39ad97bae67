// The store on the engine named by TAVRO_TEST_DB: the same tests for both engines.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "platform/CmsError.h"
#include "platform/PasswordHash.h"
#include "store/Store.h"
#include "support/Expect.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using test::DbTest;
using test::ExpectCmsError;
using test::kAnyNumber;

class StoreTest : public DbTest {
 protected:
  // Adds a top-level channel by default: parent 0 and an ancestor list of "0". The other tests
  // depend on that list when they match ancestors with like.
  int64_t AddChannel(const std::string& name, int parent = 0, const std::string& ancestors = "0") {
    return conn().Insert("Channel", "ChannelID",
                         {{"ChannelName", Variant(name)},
                          {"ParentID", Variant(parent)},
                          {"AncestorIDs", Variant(ancestors)}});
  }
  int64_t AddArticle(int64_t channel, const std::string& title) {
    return conn().Insert("Article", "ArticleID",
                         {{"ChannelID", Variant(channel)}, {"Title", Variant(title)}});
  }
  // The text must be an ISO date that DateTime::Parse accepts, because the result is dereferenced
  // without a check. The parsed value is bound as a date rather than spliced into the SQL.
  void SetAddTime(int64_t article, const std::string& iso) {
    conn().Execute("update Article set AddTime = ? where ArticleID = ?",
                   {Variant(*DateTime::Parse(iso)), Variant(article)});
  }
  // Reads the first value of a count-style query as a 64-bit integer.
  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }
};

TEST_F(StoreTest, TextWithQuotesIsStoredAndReadExactly) {
  // Each title is different. The set covers quotes, doubled quotes, text that looks like SQL
  // injection, non-ASCII text with a placeholder sign, a newline and the empty string. All of them
  // must come back unchanged.
  const std::string titles[] = {"It's a test",         "''",          "'; drop table Article; --",
                                "中文标题 \"引号\" ?", "line\nbreak", ""};
  const int64_t channel = AddChannel("c");
  for (const std::string& title : titles) {
    const int64_t id = AddArticle(channel, title);
    RecordSet rs = conn().Query("select Title from Article where ArticleID = ?", {Variant(id)});
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Text("Title"), title);
    // Binding the same title as a parameter must match exactly one row. This shows that comparison
    // on a bound value is exact and ignores no characters.
    EXPECT_EQ(Count("select count(*) from Article where Title = ?", {Variant(title)}), 1) << title;
  }
  // One row for each of the six titles, so no insert was split or doubled.
  EXPECT_EQ(Count("select count(*) from Article"), 6);
}

TEST_F(StoreTest, InsertAnswersKeyAndFillsDefaults) {
  const int64_t channel = AddChannel("news");
  // The two-second margins on each side allow for rounding of the stored time and for clock steps
  // between the program and the engine.
  const DateTime before = DateTime::Now().AddSeconds(-2);
  const int64_t first = AddArticle(channel, "one");
  const int64_t second = AddArticle(channel, "two");
  const DateTime after = DateTime::Now().AddSeconds(2);
  EXPECT_GT(first, 0);
  // On a fresh table the keys are given one after another, so the second insert answers the first
  // key plus one.
  EXPECT_EQ(second, first + 1);

  RecordSet rs = conn().Query(
      "select ArticleID, AddTime, IsRelease, Clicks, PublicTime, InsertManID from Article "
      "where ArticleID = ?",
      {Variant(second)});
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Int("ArticleID"), second);
  Variant added = rs.Field("AddTime");
  ASSERT_TRUE(added.IsDate()) << added.ToText();
  EXPECT_LE(before, added.ToDate());
  EXPECT_LE(added.ToDate(), after);
  // The default of IsRelease compares equal to integer 0, and Bool reads it as false.
  EXPECT_TRUE(rs.Field("IsRelease") == Variant(0));
  EXPECT_FALSE(rs.Bool("IsRelease"));
  EXPECT_EQ(rs.Int("Clicks"), 0);
  // A column with no default is null. Text reads null as an empty string and Int reads it as 0, so
  // callers never see an error for a missing value.
  EXPECT_TRUE(rs.Field("PublicTime").IsNull());
  EXPECT_EQ(rs.Text("PublicTime"), "");
  EXPECT_TRUE(rs.Field("InsertManID").IsNull());
  EXPECT_EQ(rs.Int("InsertManID"), 0);

  // Log rows get LogTime filled in the same way as Article rows get AddTime.
  const int64_t log =
      conn().Insert("Log", "LogID", {{"AdminID", Variant(1)}, {"LogOpr", Variant("x")}});
  RecordSet lr = conn().Query("select LogTime from Log where LogID = ?", {Variant(log)});
  ASSERT_TRUE(lr.Field("LogTime").IsDate());
  EXPECT_LE(before, lr.Field("LogTime").ToDate());
}

TEST_F(StoreTest, FilledTimesFollowTheLocalTimeOfTheProgram) {
  // A zone eight hours east of UTC, written so that no zone database is needed.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // The second connection is opened after tzset, so it starts under the changed zone. The times it
  // fills must still fall inside the program's own local-time window.
  setenv("TZ", "XYZ-8", 1);
  tzset();
  auto other = db().OpenAnother();
  const DateTime before = DateTime::Now().AddSeconds(-2);
  const int64_t id = other->Insert("Log", "LogID", {{"AdminID", Variant(1)}});
  const DateTime after = DateTime::Now().AddSeconds(2);
  const Variant logged = other->Scalar("select LogTime from Log where LogID = ?", {Variant(id)});
  // TZ is put back before any ASSERT can return early, so a failure here cannot leave later tests
  // running in the changed zone.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_TRUE(logged.IsDate()) << logged.ToText();
  EXPECT_LE(before, logged.ToDate());
  EXPECT_LE(logged.ToDate(), after);
}

TEST_F(StoreTest, ValuesKeepTheirKinds) {
  const int64_t channel = AddChannel("kinds");
  const int64_t id = AddArticle(channel, "k");
  // The date, the bool and the integer are bound as typed values in one statement, so each one
  // goes through its own binding path.
  conn().Execute(
      "update Article set PublicTime = ?, IsTop = ?, Clicks = ? where ArticleID = ?",
      {Variant(*DateTime::Parse("2006-5-12 14:05:09")), Variant(true), Variant(7), Variant(id)});
  RecordSet rs = conn().Query(
      "select PublicTime, IsTop, Clicks, Title, count(*) over () as Total, 2.5 as Half "
      "from Article where ArticleID = ?",
      {Variant(id)});
  ASSERT_FALSE(rs.Eof());
  // Padded and unpadded dates parse to equal values. Text writes the month and day without a
  // leading zero, as the next check shows.
  EXPECT_TRUE(rs.Field("PublicTime") == Variant(*DateTime::Parse("2006-05-12 14:05:09")));
  EXPECT_EQ(rs.Text("PublicTime"), "2006-5-12 14:05:09");
  // A bool is stored and read back as integer 1.
  EXPECT_TRUE(rs.Field("IsTop") == Variant(1));
  EXPECT_TRUE(rs.Bool("IsTop"));
  EXPECT_TRUE(rs.Field("Clicks") == Variant(7));
  EXPECT_TRUE(rs.Field("Title") == Variant("k"));
  // The window count covers the one matching row. The literal 2.5 checks that floating-point
  // results come back as doubles.
  EXPECT_EQ(rs.Int("Total"), 1);
  EXPECT_DOUBLE_EQ(rs.Field("Half").ToDouble(), 2.5);
  EXPECT_EQ(rs.FieldCount(), 6);
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  {
    // The guard is destroyed without Commit, so the channel insert is rolled back and the
    // connection leaves its transaction.
    Transaction tx(conn());
    AddChannel("dropped");
    EXPECT_TRUE(conn().InTransaction());
  }
  EXPECT_FALSE(conn().InTransaction());
  EXPECT_EQ(Count("select count(*) from Channel"), 0);

  // A failing step inside the guard leaves nothing of the earlier steps.
  try {
    Transaction tx(conn());
    AddChannel("first step");
    // This statement throws a CmsError, so Commit is never reached. The guard's destructor rolls
    // back during unwinding and takes the first channel with it.
    conn().Execute("insert into NoSuchTable (x) values (1)");
    tx.Commit();
    FAIL() << "the second step should fail";
  } catch (const CmsError&) {
  }
  EXPECT_EQ(Count("select count(*) from Channel"), 0);

  {
    Transaction tx(conn());
    AddChannel("kept");
    tx.Commit();
  }
  EXPECT_EQ(Count("select count(*) from Channel where ChannelName = 'kept'"), 1);
  // The connection works on after a rolled-back failure.
  EXPECT_GT(AddChannel("after"), 0);
}

TEST_F(StoreTest, OtherConnectionsDoNotSeeUncommittedRows) {
  auto other = db().OpenAnother();
  Transaction tx(conn());
  AddChannel("pending");
  // While conn's transaction is open, the separate connection still counts zero channels. After
  // Commit it counts one.
  EXPECT_EQ(other->Scalar("select count(*) from Channel").ToInt64(), 0);
  tx.Commit();
  EXPECT_EQ(other->Scalar("select count(*) from Channel").ToInt64(), 1);
}

TEST_F(StoreTest, ErrorsCarryNumberMessageAndStatement) {
  struct Case {
    std::string sql;
    int sqliteNumber;
    int pgNumber;
    std::string message;  // part of the engine's message
  };
  // Each case gives the error number expected on each engine and a lower-case piece of the
  // engine's own message.
  const Case cases[] = {
      {"select * from NoSuchTable", 1, -2147217900, "nosuchtable"},
      {"selec 1", 1, 42601, "syntax"},
      {"insert into Channel (NoSuchColumn) values (1)", 1, 42703, "nosuchcolumn"},
  };
  for (const Case& c : cases) {
    {
      const CmsError e = ExpectCmsError([&] { conn().Execute(c.sql); }, kAnyNumber);
      EXPECT_EQ(e.Number(), kind() == DbKind::Sqlite ? c.sqliteNumber : c.pgNumber) << c.sql;
      std::string lower = e.Description();
      // The description is lower-cased so the piece matches whatever case the engine uses for the
      // named table or column.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(lower.find(c.message), std::string::npos) << e.Description();
      // Besides the engine's message, the description carries the full statement text.
      EXPECT_NE(e.Description().find(c.sql), std::string::npos) << e.Description();
      EXPECT_EQ(e.Source(), kind() == DbKind::Sqlite ? "SQLite" : "PostgreSQL");
    }
  }
  if (kind() == DbKind::Postgres) {
    // Only the server engine raises an error for division by zero. The check also expects the
    // bracketed code in the description.
    ExpectCmsError([&] { conn().Scalar("select 1/0"); }, 22012, "", "[22012]");
  }
}

TEST_F(StoreTest, WrongNumberOfValuesIsRefused) {
  ExpectCmsError(
      [&] {
        // There are two placeholders and only one value, so the statement is refused before it
        // runs.
        conn().Execute("update Channel set ChannelName = ? where ChannelID = ?", {Variant("x")});
      },
      ErrNo::InvalidArgument);
}

TEST_F(StoreTest, ColumnsByNameIgnoreCaseAndKeepSchemaNames) {
  const int64_t id = AddChannel("Case");
  RecordSet rs = conn().Query("select ChannelID, ChannelName, Order_ from Channel");
  ASSERT_FALSE(rs.Eof());
  // Lookup by name ignores case. FieldName still answers the name as the query or schema spells
  // it, and positions count from 0.
  EXPECT_EQ(rs.Int("channelid"), id);
  EXPECT_EQ(rs.Int("CHANNELID"), id);
  EXPECT_EQ(rs.Text("channelNAME"), "Case");
  EXPECT_EQ(rs.Text(1), "Case");
  EXPECT_EQ(rs.FieldName(0), "ChannelID");
  EXPECT_EQ(rs.FieldName(1), "ChannelName");
  EXPECT_EQ(rs.FieldName(2), "Order_");

  RecordSet all = conn().Query("select * from Admin");
  ASSERT_FALSE(all.Eof());
  // "select *" on Admin gives five columns, with Password third. The single seeded row holds the
  // test admin's name.
  EXPECT_EQ(all.FieldCount(), 5);
  EXPECT_EQ(all.FieldName(2), "Password");
  EXPECT_EQ(all.Text("adminname"), test::TestDb::kAdminName);
}

TEST_F(StoreTest, MissingNameAndReadingPastTheEndFail) {
  AddChannel("only");
  RecordSet rs = conn().Query("select ChannelID, ChannelName from Channel");
  ASSERT_FALSE(rs.Eof());
  // Answers the number of the CmsError thrown, or 0 when nothing throws. A call that wrongly
  // succeeds therefore fails the comparison instead of passing silently.
  auto number = [](auto&& f) {
    try {
      f();
    } catch (const CmsError& e) {
      return e.Number();
    }
    return 0;
  };
  // An unknown name and a position past the last column both give the same number.
  EXPECT_EQ(number([&] { rs.Field("NoSuchName"); }), 3265);
  EXPECT_EQ(number([&] { rs.Field(2); }), 3265);
  EXPECT_EQ(number([&] { rs.FieldName(5); }), 3265);
  rs.MoveNext();
  // The query matched one row, so a single MoveNext reaches the end.
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(number([&] { rs.Field("ChannelName"); }), 3021);
  EXPECT_EQ(number([&] { rs.Text(0); }), 3021);
  // Reading a field after the end, or moving past it, fails with a different number than a bad
  // name does. A query with no rows at all behaves the same from the start.
  EXPECT_EQ(number([&] { rs.MoveNext(); }), 3021);

  RecordSet none =
      conn().Query("select ChannelName from Channel where ChannelID = ?", {Variant(-1)});
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(number([&] { none.Field("ChannelName"); }), 3021);
}

TEST_F(StoreTest, ScalarAndCommaList) {
  // With no rows, Scalar answers an empty value rather than null, and CommaList answers an empty
  // string.
  EXPECT_TRUE(conn().Scalar("select ChannelID from Channel").IsEmpty());
  EXPECT_EQ(conn().CommaList("select ChannelID from Channel"), "");
  const int64_t a = AddChannel("a");
  const int64_t b = AddChannel("b");
  const int64_t c = AddChannel("c");
  // CommaList puts a comma after every value, the last one included.
  EXPECT_EQ(conn().CommaList("select ChannelID from Channel order by ChannelID"),
            std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ",");
  EXPECT_EQ(conn().Scalar("select max(ChannelID) from Channel").ToInt64(), c);
  // Execute answers the number of rows changed: three channels minus a gives 2.
  EXPECT_EQ(
      conn().Execute("update Channel set Order_ = Order_ + 1 where ChannelID <> ?", {Variant(a)}),
      2);
}

TEST_F(StoreTest, PreparedStatementsServeNestedAndRepeatedUse) {
  // A tree walked recursively runs the same query while an outer reading of it is open.
  const int64_t root = AddChannel("root");
  const int64_t child = AddChannel("child", static_cast<int>(root));
  AddChannel("grandchild", static_cast<int>(child));
  // The inner call runs the same SQL text while the outer RecordSet is still open on it. The
  // statement must therefore not be reused in a way that disturbs the outer reading.
  std::function<std::string(int64_t)> walk = [&](int64_t parent) {
    std::string out;
    for (RecordSet rs = conn().Query(
             "select ChannelID, ChannelName from Channel where ParentID = ? order by ChannelID",
             {Variant(parent)});
         !rs.Eof(); rs.MoveNext()) {
      out += rs.Text("ChannelName") + "(" + walk(rs.Int("ChannelID")) + ")";
    }
    return out;
  };
  EXPECT_EQ(walk(0), "root(child(grandchild()))");
  for (int i = 0; i < 50; ++i) {
    // A fresh table numbers the three channels 1, 2 and 3. For example, i = 1 leaves 2 rows, and
    // from i = 3 on the count is 0.
    EXPECT_EQ(Count("select count(*) from Channel where ChannelID > ?", {Variant(i)}),
              std::max<int64_t>(0, 3 - i));
  }
  // The same text with values of another kind.
  EXPECT_EQ(Count("select count(*) from Channel where ChannelName = ?", {Variant("root")}), 1);
  // A null bound into "=" matches no row, even after the same statement text was used with a text
  // value.
  EXPECT_EQ(Count("select count(*) from Channel where ChannelName = ?", {Variant::MakeNull()}), 0);
  // A reading left before its end does not hold up a change of the same rows.
  {
    // The reading is dropped at its first row. The delete after it must still remove all 3 rows.
    RecordSet open = conn().Query("select ChannelID from Channel order by ChannelID");
    ASSERT_FALSE(open.Eof());
  }
  EXPECT_EQ(conn().Execute("delete from Channel"), 3);
}

TEST_F(StoreTest, PlaceholdersInsideLiteralsStayText) {
  const int64_t channel = AddChannel("what? 12:00 'x'");
  // The ? and the colon inside the quoted literal stay text. Only the ? outside the quotes takes
  // the one value, and the doubled quotes in the literal stand for single quotes in the name.
  EXPECT_EQ(Count("select count(*) from Channel where ChannelName = 'what? 12:00 ''x''' and "
                  "ChannelID = ?",
                  {Variant(channel)}),
            1);
  // The ? inside the like pattern is also left alone, so the pattern matches the literal ? in the
  // channel name.
  EXPECT_EQ(Count("select count(*) from Channel where ChannelName like '%?%' and ChannelID = ?",
                  {Variant(channel)}),
            1);
}

TEST_F(StoreTest, SchemaHasEveryTableAndTheFirstRows) {
  const char* tables[] = {"SystemConfig", "Channel", "Article", "Additive",        "CustomField",
                          "FieldContent", "Admin",   "Team",    "AdminTeamR",      "ChannelAdminR",
                          "ChannelTeamR", "Log",     "Message", "ConditionMaster", "ConditionGuest",
                          "PickList",     "FtpSite", "FtpList", "SynchroList",     "SynchroInfo"};
  // Column counts match the tables array index for index, so both arrays must change together.
  const int columns[] = {19, 21, 23, 6, 6, 4, 5, 3, 2, 3, 3, 5, 9, 5, 7, 44, 8, 7, 5, 6};
  for (size_t i = 0; i < std::size(tables); ++i) {
    RecordSet rs = conn().Query(std::string("select * from ") + tables[i]);
    EXPECT_EQ(rs.FieldCount(), columns[i]) << tables[i];
  }

  RecordSet cfg = conn().Query("select * from SystemConfig");
  ASSERT_FALSE(cfg.Eof());
  EXPECT_EQ(cfg.Text("indexName"), "index.html");
  EXPECT_EQ(cfg.Text("indexPath"), "/");
  EXPECT_EQ(cfg.Text("indexTemplatePath"), "/templates/index.html");
  EXPECT_EQ(cfg.Int("ListViewNum"), 20);
  EXPECT_EQ(cfg.Int("FtpLostTimes"), 3);
  EXPECT_EQ(cfg.Int("BreviaryWidth"), 120);
  EXPECT_EQ(cfg.Text("watermarkText"), "TavroCMS");
  EXPECT_EQ(cfg.Text("watermarkTextColor"), "#000000");
  EXPECT_EQ(cfg.Text("AllowImgTypes"), "gif,jpg,jpeg,png,bmp");
  EXPECT_FALSE(cfg.Bool("IsOpenContentSynchro"));
  cfg.MoveNext();
  // The SystemConfig table holds exactly one settings row.
  EXPECT_TRUE(cfg.Eof()) << "exactly one settings row";

  // Bracket-quoted names are accepted on both engines, and the result column takes the bare name
  // Port.
  RecordSet ftp = conn().Query("select FtpID, HostName, [Port], [Password] from FtpSite");
  ASSERT_FALSE(ftp.Eof());
  EXPECT_EQ(ftp.Int("FtpID"), 1);
  EXPECT_EQ(ftp.Int("Port"), 21);
  EXPECT_EQ(ftp.Text("HostName"), "");

  RecordSet admin = conn().Query("select AdminID, AdminName, [Password], IsAdmin from Admin");
  ASSERT_FALSE(admin.Eof());
  EXPECT_EQ(admin.Text("AdminName"), "admin");
  // The stored password is a hash that verifies against the test admin's password and passes
  // PasswordHash::IsStrong.
  EXPECT_TRUE(PasswordHash::Verify(test::TestDb::kAdminPassword, admin.Text("Password")));
  EXPECT_TRUE(PasswordHash::IsStrong(admin.Text("Password")));
  EXPECT_TRUE(admin.Bool("IsAdmin"));
}

// ---- dialect forms, each run on the engine ----

TEST_F(StoreTest, DialectAnswersItsDatabaseType) {
  // The dialect reports "ACCESS" on SQLite and "MSSQL" on the server engine.
  EXPECT_EQ(conn().GetDialect().DatabaseType(), kind() == DbKind::Sqlite ? "ACCESS" : "MSSQL");
  EXPECT_EQ(conn().GetDialect().Kind(), kind());
}

TEST_F(StoreTest, DialectDateFormsSelectTheRightRows) {
  const Dialect& d = conn().GetDialect();
  const int64_t channel = AddChannel("dates");
  const int64_t early = AddArticle(channel, "early");
  const int64_t late = AddArticle(channel, "late");
  const int64_t next = AddArticle(channel, "next");
  // Two articles fall at the first and last second of 12 May. The third falls at midnight of the
  // next day, so any bound that ends the day too late picks it up.
  SetAddTime(early, "2006-05-12 00:00:00");
  SetAddTime(late, "2006-05-12 23:59:59");
  SetAddTime(next, "2006-05-13 00:00:00");

  // DateLiteral trims spaces, pads the month and day, and adds midnight. EndOfDay also accepts
  // slashes. Only the server engine's precise form adds milliseconds.
  EXPECT_EQ(d.DateLiteral(" 2006-5-12 "), "'2006-05-12 00:00:00'");
  EXPECT_EQ(d.EndOfDay("2006/5/12"), "'2006-05-12 23:59:59'");
  EXPECT_EQ(d.EndOfDayPrecise("2006-5-12"),
            kind() == DbKind::Sqlite ? "'2006-05-12 23:59:59'" : "'2006-05-12 23:59:59.999'");
  auto titles = [&](const std::string& where) {
    return conn().CommaList("select Title from Article where " + where + " order by ArticleID");
  };
  EXPECT_EQ(titles("AddTime >= " + d.DateLiteral("2006-5-12") +
                   " and AddTime <= " + d.EndOfDay("2006-5-12")),
            "early,late,");
  EXPECT_EQ(titles("AddTime >= " + d.DateLiteral("2006-5-12") +
                   " and AddTime <= " + d.EndOfDayPrecise("2006-5-12")),
            "early,late,");
  // A time without seconds is accepted. Anything after noon on 12 May selects the late article and
  // the next-day article.
  EXPECT_EQ(titles("AddTime > " + d.DateLiteral("2006-5-12 12:00")), "late,next,");

  // 30 February is not a real date, so it is refused with a type error.
  ExpectCmsError([&] { d.DateLiteral("2006-2-30"); }, ErrNo::TypeMismatch);
}

TEST_F(StoreTest, DialectHotListTakesThisCalendarMonth) {
  const Dialect& d = conn().GetDialect();
  const int64_t channel = AddChannel("hot");
  AddArticle(channel, "now");
  const int64_t old = AddArticle(channel, "old");
  DateTime twoMonthsBack = DateTime::Now();
  // The day is set to 1 before the month goes back, so a day such as 31 cannot land in a shorter
  // month. In January the month becomes 1 - 2 = -1, which wraps to 11 of the previous year.
  twoMonthsBack.day = 1;
  twoMonthsBack.month -= 2;
  if (twoMonthsBack.month < 1) {
    twoMonthsBack.month += 12;
    twoMonthsBack.year -= 1;
  }
  SetAddTime(old, twoMonthsBack.ToIso());
  // Only the article left with its default AddTime of now falls in this calendar month.
  EXPECT_EQ(
      conn().CommaList("select Title from Article where " + d.MonthDiffLessThanOne("AddTime")),
      "now,");
}

TEST_F(StoreTest, DialectTopAndQuotedNames) {
  const Dialect& d = conn().GetDialect();
  for (int i = 0; i < 5; ++i) AddChannel("c" + std::to_string(i));
  // Top takes the rest of a select after the keyword "select". The two newest channels come back
  // in descending order.
  EXPECT_EQ(conn().CommaList(d.Top("ChannelName from Channel order by ChannelID desc", 2)),
            "c4,c3,");
  // Every channel has parent 0, so distinct gives one row even when three are allowed.
  EXPECT_EQ(conn().CommaList(d.Top("distinct ParentID from Channel", 3)), "0,");
  // The quoted names must still match the real columns, Order_ included.
  EXPECT_EQ(conn().CommaList("select " + d.QuoteIdentifier("ChannelName") + " from Channel where " +
                             d.QuoteIdentifier("Order_") + " = 0 and ChannelName = 'c1'"),
            "c1,");
}

// ---- older forms, rewritten and run ----

TEST_F(StoreTest, OlderFormsRun) {
  const int64_t root = AddChannel("root");
  // The child's ancestor list is "0," followed by the root's key. Root and other keep the default
  // "0".
  const int64_t child = AddChannel("child", static_cast<int>(root), "0," + std::to_string(root));
  const int64_t other = AddChannel("other");
  const int64_t a1 = AddArticle(child, "a1");
  const int64_t a2 = AddArticle(child, "a2");
  const int64_t a3 = AddArticle(other, "a3");
  // The first two dates sit one day apart across a month boundary. The third is a year later.
  SetAddTime(a1, "2006-01-31 10:00:00");
  SetAddTime(a2, "2006-02-01 09:00:00");
  SetAddTime(a3, "2007-03-15 00:00:00");

  struct Case {
    std::string sql;
    std::string expected;  // comma list of the first column
  };
  const std::string r = std::to_string(root);
  // These are Access and T-SQL forms: top, #date# literals, Now() and getdate(), DateDiff with
  // interval codes, bracket names and + joining text. Each must run after rewriting and give the
  // first column's comma list.
  const Case cases[] = {
      {"select top 2 Title from Article order by ArticleID", "a1,a2,"},
      {"SELECT TOP 1 Title FROM Article ORDER BY ArticleID DESC", "a3,"},
      {"select distinct top 5 ChannelID from Article where ChannelID = " + std::to_string(child),
       std::to_string(child) + ","},
      {"select Title from Article where ArticleID in (select top 1 ArticleID from Article "
       "order by ArticleID desc) order by ArticleID",
       "a3,"},
      {"select [Title] from [Article] where [ArticleID] = " + std::to_string(a1), "a1,"},
      {"select AdminName from Admin where [Password] <> '' and IsAdmin = 1", "admin,"},
      {"select Title from Article where AddTime >= #2006-2-1# order by ArticleID", "a2,a3,"},
      {"select Title from Article where AddTime < #2006-1-31 10:00:01#", "a1,"},
      {"select count(*) from Article where AddTime < Now()", "3,"},
      {"select count(*) from Article where AddTime < getdate()", "3,"},
      {"select DateDiff(\"m\", AddTime, #2006-3-1#) from Article where ArticleID = " +
           std::to_string(a1),
       "2,"},
      {"select DateDiff('m', #2006-1-31#, #2006-2-1#) from Article where ArticleID = " +
           std::to_string(a1),
       "1,"},
      {"select DateDiff(month, AddTime, getdate()) - DateDiff(m, AddTime, Now()) from Article "
       "where ArticleID = " +
           std::to_string(a1),
       "0,"},
      {"select DateDiff(\"d\", AddTime, #2006-2-2#) from Article where ArticleID = " +
           std::to_string(a1),
       "2,"},
      {"select DateDiff(day, #2006-5-12 23:00#, #2006-5-13 01:00#) from Article where "
       "ArticleID = " +
           std::to_string(a1),
       "1,"},
      {"select DateDiff('yyyy', AddTime, #2008-1-1#) from Article where ArticleID = " +
           std::to_string(a3),
       "1,"},
      {"select DateDiff('h', #2006-5-12 9:59#, #2006-5-12 10:00#) from Article where "
       "ArticleID = " +
           std::to_string(a1),
       "1,"},
      {"select Title from Article where DateDiff(\"m\", AddTime, Now()) < 1", ""},
      {"select ChannelName from Channel where ','+AncestorIDs+',' like '%," + r + ",%'", "child,"},
      {"select ChannelName from Channel where ',' + AncestorIDs + ',' like '%,0,%' order by "
       "ChannelID",
       "root,child,other,"},
      {"select ChannelName from Channel where ChannelName like 'ROOT'", "root,"},
  };
  for (const Case& c : cases) {
    // A thrown error becomes a failure that names the statement, and the loop goes on, so every
    // failing form is reported in one run.
    try {
      EXPECT_EQ(conn().CommaList(c.sql), c.expected) << c.sql;
    } catch (const CmsError& e) {
      ADD_FAILURE() << c.sql << ": " << e.Description();
    }
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST(ConnectionOpen, FailuresNameTheDatabase) {
  struct Case {
    std::string connection;
    std::string source;
    std::string part;  // of the description
  };
  // A missing folder, an unknown scheme and an unreachable server port each fail with the same
  // number. The source names the engine, or Connection.Open() for the unknown scheme.
  // connect_timeout bounds the wait on the server case.
  const Case cases[] = {
      {"sqlite:/no/such/folder/site.db", "SQLite", "/no/such/folder/site.db"},
      {"mysql:host=127.0.0.1", "Connection.Open()", "mysql:host=127.0.0.1"},
      {"postgresql:host=127.0.0.1 port=1 user=nobody dbname=none connect_timeout=5", "PostgreSQL",
       "connection"},
  };
  for (const Case& c : cases) {
    {
      const CmsError e = ExpectCmsError([&] { Connection::Open(c.connection); }, -2147467259);
      EXPECT_EQ(e.Source(), c.source) << c.connection;
      EXPECT_NE(e.Description().find(c.part), std::string::npos) << e.Description();
    }
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST(ConnectionString, PasswordsAreHiddenInMessages) {
  // The password value is masked whatever its case, with or without spaces around "=", and even
  // when quoted with an escaped quote inside. The word password inside a SQLite path is not a key
  // and stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql:host=h password=s3cret dbname=d", "postgresql:host=h password=*** dbname=d"},
      {"postgresql:host=h password = 'a b\\' c' user=u", "postgresql:host=h password = *** user=u"},
      {"postgresql:PASSWORD=x", "postgresql:PASSWORD=***"},
      {"sqlite:/srv/password/site.db", "sqlite:/srv/password/site.db"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactedConnectionString(in), out) << in;
}

}  // namespace
}  // namespace tavro

namespace tavro::test {
namespace {

class ReadCacheTest : public DbTest {
 protected:
  std::string Name(int64_t id) {
    RecordSet rs =
        conn().CachedQuery("select ChannelName from Channel where ChannelID = ?", {Variant(id)});
    return rs.Eof() ? "<none>" : rs.Text("channelname");
  }
  int64_t AddChannel(const std::string& name) {
    return conn().Insert("Channel", "ChannelID",
                         {{"ChannelName", Variant(name)}, {"ParentID", Variant(0)}});
  }
};

TEST_F(ReadCacheTest, RowsAreKeptUntilTheirTableIsWrittenThroughTheConnection) {
  const int64_t id = AddChannel("first");
  // A second, independent connection makes changes the cache cannot see.
  auto other = Connection::Open(connectionString());
  {
    // The cache works only while this object lives. It serves CachedQuery calls on conn from rows
    // already read.
    ReadCache cache(conn());
    EXPECT_EQ(Name(id), "first");
    // Another connection's change is not seen while the cache is on ...
    other->Execute("update Channel set ChannelName = 'second' where ChannelID = ?", {Variant(id)});
    EXPECT_EQ(Name(id), "first");
    // ... a write to another table keeps the rows ...
    conn().Execute("update Article set Title = 'x' where ArticleID = 0");
    EXPECT_EQ(Name(id), "first");
    // ... and a write to the table through this connection drops them.
    conn().Execute("update Channel set IsClose = 0 where ChannelID = ?", {Variant(id)});
    EXPECT_EQ(Name(id), "second");
    // An insert counts as a write as well, so the new channel is found at once.
    const int64_t added = AddChannel("third");
    EXPECT_EQ(Name(added), "third");
    // Several rows, by name and position, and the end.
    RecordSet rs =
        conn().CachedQuery("select ChannelID, ChannelName from Channel order by ChannelID");
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Int(0), id);
    rs.MoveNext();
    EXPECT_EQ(rs.Text("ChannelName"), "third");
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
  }
  // Off again: every read goes to the database.
  other->Execute("update Channel set ChannelName = 'fourth' where ChannelID = ?", {Variant(id)});
  // Once the cache is destroyed, the other connection's change is visible at once.
  EXPECT_EQ(Name(id), "fourth");
}

}  // namespace
}  // namespace tavro::test
