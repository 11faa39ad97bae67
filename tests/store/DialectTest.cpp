// The rewriting of older SQL forms as text; StoreTest runs the same forms on the engines.

#include <gtest/gtest.h>

#include "store/Dialect.h"

namespace tavro {
namespace {

// One input and its expected rewrite for each engine. The two expected rewrites differ only in
// bracketed reserved names, the current time and like.
struct AdaptCase {
  const char* sql;
  const char* sqlite;
  const char* pg;
};

TEST(DialectAdapt, RewritesOlderForms) {
  // "top n" becomes a trailing "limit n", placed before a closing parenthesis or semicolon, also
  // after distinct or in "top(n)". Brackets are dropped, or become double quotes for Order
  // (lowercased for PostgreSQL). "#date#" becomes a zero-padded quoted timestamp. Now() and
  // getdate() become each engine's local time. DateDiff units become a quoted short code. "+"
  // beside a string literal becomes "||", and like becomes ilike on PostgreSQL.
  const AdaptCase cases[] = {
      {"select top 10 * from Article order by AddTime desc",
       "select * from Article order by AddTime desc limit 10",
       "select * from Article order by AddTime desc limit 10"},
      {"select distinct top 3 ChannelID from Article",
       "select distinct ChannelID from Article limit 3",
       "select distinct ChannelID from Article limit 3"},
      {"select top(5) Title from Article;", "select Title from Article limit 5;",
       "select Title from Article limit 5;"},
      {"select * from A where ID in (select top 2 ID from B order by ID) and X = 1",
       "select * from A where ID in (select ID from B order by ID limit 2) and X = 1",
       "select * from A where ID in (select ID from B order by ID limit 2) and X = 1"},
      {"select [Password], [Port] from FtpSite", "select Password, Port from FtpSite",
       "select Password, Port from FtpSite"},
      {"select [Order] from T", "select \"Order\" from T", "select \"order\" from T"},
      {"select * from Log where LogTime < #2006-5-12#",
       "select * from Log where LogTime < '2006-05-12 00:00:00'",
       "select * from Log where LogTime < '2006-05-12 00:00:00'"},
      {"where t > Now() and u < getdate ( )",
       "where t > datetime('now','localtime') and u < datetime('now','localtime')",
       "where t > localtimestamp(0) and u < localtimestamp(0)"},
      {"DateDiff(\"m\", AddTime, Now())<1", "datediff('m', AddTime, datetime('now','localtime'))<1",
       "datediff('m', AddTime, localtimestamp(0))<1"},
      {"DateDiff(month, AddTime, getdate())<1",
       "datediff('m', AddTime, datetime('now','localtime'))<1",
       "datediff('m', AddTime, localtimestamp(0))<1"},
      {"DATEDIFF(dd, a, b)", "datediff('d', a, b)", "datediff('d', a, b)"},
      {"','+AncestorIDs+',' like '%,5,%'", "','||AncestorIDs||',' like '%,5,%'",
       "','||AncestorIDs||',' ilike '%,5,%'"},
      {"a + b", "a + b", "a + b"},
      {"Order_ = Order_+1", "Order_ = Order_+1", "Order_ = Order_+1"},
      // Nothing inside literals, quoted names or comments changes.
      {"select 'top 1 [x] #2006-1-1# Now() +' from t -- [y] Now()",
       "select 'top 1 [x] #2006-1-1# Now() +' from t -- [y] Now()",
       "select 'top 1 [x] #2006-1-1# Now() +' from t -- [y] Now()"},
      {"select \"top\" from t where c = '#000000'", "select \"top\" from t where c = '#000000'",
       "select \"top\" from t where c = '#000000'"},
      // A "#" that encloses no date stays.
      {"select a # b", "select a # b", "select a # b"},
      {"select topic from t", "select topic from t", "select topic from t"},
  };
  const SqliteDialect sqlite;
  const PostgresDialect pg;
  // Every case goes through both dialects, and a failure message shows the input.
  for (const AdaptCase& c : cases) {
    EXPECT_EQ(sqlite.Adapt(c.sql), c.sqlite) << c.sql;
    EXPECT_EQ(pg.Adapt(c.sql), c.pg) << c.sql;
  }
}

// Each "?" outside literals, quoted names and line comments becomes :p1, :p2 and so on, in order,
// and count receives how many were numbered. In 'it''s ?' the doubled quote keeps "?" inside the
// literal, so count returns to 0.
TEST(DialectAdapt, NumbersPlaceholdersOutsideLiterals) {
  int count = 0;
  EXPECT_EQ(NumberPlaceholders("a = ? and b = '?' and \"c?\" = ? -- ?\n and d = ?", count),
            "a = :p1 and b = '?' and \"c?\" = :p2 -- ?\n and d = :p3");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(NumberPlaceholders("x = 'it''s ?'", count), "x = 'it''s ?'");
  EXPECT_EQ(count, 0);
}

// Counts unit boundaries crossed from a to b, not elapsed length. One second across midnight is 1
// day, Jan 31 to Feb 1 is 1 month, and a reversed pair is negative. Weeks turn at Sunday: Saturday
// to Sunday is 1, and Sunday to the next Saturday is 0.
TEST(DialectDateDiff, CountsBoundariesCrossed) {
  struct Case {
    const char* unit;
    const char* a;
    const char* b;
    int64_t expected;
  };
  const Case cases[] = {
      {"m", "2006-01-31", "2006-02-01", 1},
      {"month", "2006-02-01", "2006-01-31", -1},
      {"mm", "2005-12-31", "2006-12-01", 12},
      {"d", "2006-05-12 23:59:59", "2006-05-13 00:00:00", 1},
      {"day", "2006-05-12", "2006-05-12 23:00", 0},
      {"yyyy", "2006-12-31", "2007-01-01", 1},
      {"q", "2006-03-31", "2006-04-01", 1},
      {"h", "2006-05-12 09:59:59", "2006-05-12 10:00:00", 1},
      {"n", "2006-05-12 09:59:59", "2006-05-12 10:00:00", 1},
      {"s", "2006-05-12 09:59:59", "2006-05-12 10:00:01", 2},
      {"ww", "2006-05-13", "2006-05-14", 1},  // Saturday to Sunday
      {"ww", "2006-05-14", "2006-05-20", 0},
  };
  for (const Case& c : cases) {
    // 999 makes a call that reports success without writing result fail the check.
    int64_t result = 999;
    ASSERT_TRUE(DateDiffUnits(c.unit, *DateTime::Parse(c.a), *DateTime::Parse(c.b), result))
        << c.unit;
    EXPECT_EQ(result, c.expected) << c.unit << " " << c.a << " " << c.b;
  }
  int64_t result = 0;
  // An unknown unit makes the call return false.
  EXPECT_FALSE(DateDiffUnits("fortnight", DateTime{}, DateTime{}, result));
}

}  // namespace
}  // namespace tavro
