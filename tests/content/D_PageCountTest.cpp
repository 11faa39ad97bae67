// D_PageCount on its own: the WHERE part it builds, the unpaged and paged records elements,
// the CDATA writing and the small helpers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListSite.h"
#include "frame/D_PageCount.h"
#include "platform/CmsError.h"
#include "support/Expect.h"

namespace tavro::test {
namespace {

// All parallel arrays get the same length as fields. An entry whose before, after and null are all
// empty adds no clause.
PageFilter Filter(const std::vector<std::string>& fields, const std::vector<int>& types) {
  PageFilter f;
  f.arrFields = fields;
  f.arrFieldType = types;
  f.arrBefore.assign(fields.size(), "");
  f.arrAfter.assign(fields.size(), "");
  f.arrNull.assign(fields.size(), "");
  f.arrSel.assign(fields.size(), "");
  return f;
}

class PageCount : public DbTest {
 protected:
  // Each object reads the test database.
  D_PageCount Make() {
    D_PageCount p;
    p.SetConnectionString(connectionString());
    return p;
  }
};

TEST(PageCountText, FormatDotAndGoPage) {
  // Each pair of quotes becomes one: "''''" gives "''", and in "a'''b" the first pair becomes one
  // quote and the third is kept, giving "a''b".
  EXPECT_EQ(D_PageCount::FormatDot("it''s ''''"), "it's ''");
  EXPECT_EQ(D_PageCount::FormatDot("a'''b"), "a''b");
  D_PageCount p;
  // GoPage answers an empty string for these arguments.
  EXPECT_EQ(p.GoPage("x", "y"), "");
}

// Each "]]>" is cut after "]]" and a new CDATA section starts with ">". "]] >" has no end marker
// and is kept as is.
TEST(PageCountText, CDataEndsAreSplit) {
  struct Case {
    std::string value, written;
  };
  for (const Case& c : std::vector<Case>{{"plain", "plain"},
                                         {"]]>", "]]]]><![CDATA[>"},
                                         {"]]]>>", "]]]]]><![CDATA[>>"},
                                         {"]] >", "]] >"}}) {
    EXPECT_EQ(D_PageCount::CData(c.value), c.written) << c.value;
  }
}

// Traced from the expected text: each entry's arrSel picks, case-insensitively, the word joining
// it to the clause before it, with "and" by default. Type 0 with a like gives a bound %value%, and
// type 0 alone gives = ?. Type 2 binds an integer, and type 3 writes the value inline. Type 1
// binds the start of the first day and the end of the last one, so "2006-5-1" binds 00:00:00.
TEST_F(PageCount, CreateSqlJoinsClausesInIndexOrderWithoutParentheses) {
  PageFilter f =
      Filter({"Title", "Source", "Clicks", "IsTop", "AddTime", "Keywords"}, {0, 0, 2, 3, 1, 0});
  f.arrBefore[0] = " Like ";
  f.arrAfter[0] = "a'b";
  f.arrAfter[1] = "x";
  f.arrSel[1] = "Or";
  f.arrBefore[2] = "=";
  f.arrAfter[2] = "12";
  f.arrAfter[3] = "0";
  f.arrSel[3] = "or";
  f.arrBefore[4] = "2006-5-1";
  f.arrAfter[4] = "2006-5-12";
  f.arrNull[5] = "null";
  D_PageCount p = Make();
  Params params;
  EXPECT_EQ(p.CreateSQL("", f, params),
            " where Title like ? or Source = ? and Clicks = ? or IsTop = 0 and AddTime between ? "
            "and ? and Keywords is null");
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[0], Variant("%a'b%"));
  EXPECT_EQ(params[1], Variant("x"));
  EXPECT_EQ(params[2], Variant(int64_t{12}));
  EXPECT_EQ(params[3], Variant("2006-05-01 00:00:00"));
  // SQLite's end of day has no milliseconds; other databases end at .999.
  EXPECT_EQ(params[4],
            Variant(kind() == DbKind::Sqlite ? "2006-05-12 23:59:59" : "2006-05-12 23:59:59.999"));

  // A condition counts as the first clause; the lowest entry joins it with and.
  params.clear();
  f = Filter({"Title", "Source"}, {0, 0});
  f.arrAfter[0] = "t";
  f.arrSel[0] = "or";
  f.arrAfter[1] = "s";
  f.arrSel[1] = "or";
  EXPECT_EQ(p.CreateSQL(" where ChannelID = 3", f, params),
            " where ChannelID = 3 and Title = ? or Source = ?");
  // Nothing to filter: no WHERE at all.
  params.clear();
  // A condition of spaces only and no filled entry give no WHERE and no parameters.
  EXPECT_EQ(p.CreateSQL("  ", Filter({"Title"}, {0}), params), "");
  EXPECT_TRUE(params.empty());
}

TEST_F(PageCount, ArraysOfDifferentLengthsFailWithTheSubscriptError) {
  PageFilter f = Filter({"Title", "Source"}, {0, 0});
  // One array shorter than the others makes CreateSQL and OutParam fail with 9, each with its own
  // source.
  f.arrSel.pop_back();
  D_PageCount p = Make();
  Params params;
  {
    const CmsError e = ExpectCmsError([&] { p.CreateSQL("", f, params); }, 9);
    EXPECT_EQ(e.Source(), "D_PageCount.CreateSQL() - PageFilter");
    EXPECT_EQ(e.Description(), "分页提取：生成SQL－下标越界");
  }
  {
    const CmsError e = ExpectCmsError([&] { p.OutParam(f, "", "", ""); }, 9);
    EXPECT_EQ(e.Source(), "D_PageCount.OutParam() - PageFilter");
  }
}

// Team 2's Description is null and must read as an empty field.
TEST_F(PageCount, RecordsOfFixedQueries) {
  for (int i = 1; i <= 4; ++i) {
    conn().Insert(
        "Team", "TeamID",
        {{"TeamName", Variant("t" + std::to_string(i))},
         {"Description", i == 2 ? Variant::MakeNull() : Variant("d'" + std::to_string(i))}});
  }
  D_PageCount p = Make();
  const std::string sql = "select TeamName, Description from Team order by TeamID desc";
  EXPECT_EQ(p.GetAbs(sql), PlainRecords({{"t4", "d'4"}, {"t3", "d'3"}, {"t2", ""}, {"t1", "d'1"}}));
  EXPECT_EQ(p.GetAbs("select TeamName from Team where TeamName = ?", {Variant("none")}),
            "<records />");
  // Page 2 of size 3 over 4 rows holds only the fourth row, t1.
  EXPECT_EQ(p.GetCountBySql(sql, 2, 3), Records(2, 2, 3, 4, {{"t1", "d'1"}}));
  EXPECT_EQ(p.GetCountBySql(sql, 1, 3),
            Records(2, 1, 3, 4, {{"t4", "d'4"}, {"t3", "d'3"}, {"t2", ""}}));
  // Page 7 of size 2 over 4 matches is past the end and gives page 2, the last one.
  EXPECT_EQ(p.GetCountBySql("select TeamName from Team where TeamName like ? order by TeamName", 7,
                            2, {Variant("t%")}),
            Records(2, 2, 2, 4, {{"t3"}, {"t4"}}));
  // The query and page set before are kept.
  EXPECT_EQ(p.GetXMLCount(), Records(2, 2, 2, 4, {{"t3"}, {"t4"}}));
  // The stored query and parameters are read again without paging, in TeamName order.
  EXPECT_EQ(p.GetXMLAbs(), PlainRecords({{"t1"}, {"t2"}, {"t3"}, {"t4"}}));
}

// Each column's direction is flipped, and a column with no direction counts as asc. The keywords
// come out in lower case with no space after commas. The answer is empty unless the list ends with
// the key and holds only plain columns.
TEST(PageCountText, ReverseOrderTurnsEveryDirectionOfAListEndingWithTheKey) {
  struct Case {
    std::string orders, key, reversed;
  };
  for (const Case& c : std::vector<Case>{
           {" order by ArticleID desc", "ArticleID", " order by ArticleID asc"},
           {" order by Title,ArticleID desc", "ArticleID", " order by Title desc,ArticleID asc"},
           {" ORDER BY Admin.AdminName DESC, Log.LogID desc", "Log.LogID",
            " order by Admin.AdminName asc,Log.LogID asc"},
           // Not ending with the key, or not plain columns: no reverse reading.
           {" order by Title asc", "ArticleID", ""},
           {" order by lower(Title),ArticleID", "ArticleID", ""},
           {" order by Title nulls first,ArticleID", "ArticleID", ""},
           {"", "ArticleID", ""}}) {
    EXPECT_EQ(D_PageCount::ReverseOrder(c.orders, c.key), c.reversed) << c.orders;
  }
}

// A keyed list reads each page's keys first, from the nearer end: every page must still be the
// page cut from the whole list, with equal values, nulls and a filter.
TEST_F(PageCount, KeyedPagesAreThePagesOfTheWholeList) {
  // 23 rows with repeated names (every fourth is "b") and a null Description on every fifth. This
  // gives ties and nulls in each order.
  for (int i = 1; i <= 23; ++i) {
    conn().Insert(
        "Team", "TeamID",
        {{"TeamName", Variant(i % 4 == 0 ? "b" : "a" + std::to_string(i % 3))},
         {"Description", i % 5 == 0 ? Variant::MakeNull() : Variant("d" + std::to_string(i % 2))}});
  }
  const PageFilter none = Filter({}, {});
  PageFilter some = Filter({"TeamName"}, {0});
  // The like filter keeps only names containing "a".
  some.arrBefore[0] = "like";
  some.arrAfter[0] = "a";
  struct Case {
    std::string orders;
    const PageFilter* filter;
  };
  for (const Case& c : std::vector<Case>{{" order by TeamID desc", &none},
                                         {" order by TeamName,TeamID desc", &none},
                                         {" order by Description desc,TeamID asc", &none},
                                         {" order by Description,TeamName desc,TeamID", &some}}) {
    D_PageCount plain = Make();
    // One page of 100 holds all rows, giving the whole list to cut the pages from.
    const std::string whole = plain.GetCount(1, 100, "select TeamID,TeamName,Description",
                                             " from Team", "", c.orders, *c.filter);
    // Pages 1 to 7 at sizes 4 and 5 go past the last page of 23 rows, so the clamp to the last
    // page is also checked.
    for (int every : {4, 5}) {
      for (int page = 1; page <= 7; ++page) {
        D_PageCount unkeyed = Make();
        D_PageCount keyed = Make();
        keyed.SetKey("TeamID");
        const std::string expected = unkeyed.GetCount(page, static_cast<int16_t>(every),
                                                      "select TeamID,TeamName,Description",
                                                      " from Team", "", c.orders, *c.filter);
        EXPECT_EQ(
            keyed.GetCount(page, static_cast<int16_t>(every), "select TeamID,TeamName,Description",
                           " from Team", "", c.orders, *c.filter),
            expected)
            << c.orders << " page " << page << " of " << every;
        // The unkeyed page is the slice of the whole list.
        const std::vector<std::string> all = ParsedFields(whole), cut = ParsedFields(expected);
        const size_t columns = 3;
        // Parsed lists end with one extra entry, which is not a field. For all 23 rows that is 69
        // fields plus 1, so total = 23.
        const size_t total = (all.size() - 1) / columns;
        const size_t pages = (total + every - 1) / every;
        // Pages past the end answer the last page. With size 5, pages = 5, so page 7 starts at (5
        // - 1) * 5 * 3 = 60 and holds min(15, 69 - 60) = 9 fields, three rows.
        const size_t first = (std::min<size_t>(page, pages) - 1) * every * columns;
        const size_t count = std::min<size_t>(every * columns, all.size() - 1 - first);
        EXPECT_EQ(std::vector<std::string>(cut.begin(), cut.end() - 1),
                  std::vector<std::string>(all.begin() + first, all.begin() + first + count))
            << c.orders << " page " << page;
      }
    }
  }
}

}  // namespace
}  // namespace tavro::test
