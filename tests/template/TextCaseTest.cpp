// Text comparisons in template SQL ignore letter case on both engines (the tag's attribute
// values arrive lower-cased), while the stored text keeps its letters as written.

#include <gtest/gtest.h>

#include <string>

#include "store/Store.h"
#include "support/TestDb.h"
#include "template/T_SqlTopList.h"

namespace tavro {
namespace {

// Adds four articles to channel 1 with mixed letter case, each with author "Author of " plus its
// title; without a database SetUp returns early.
class TextCase : public test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (!db_) return;
    for (const char* title : {"Hello World", "bob", "Zed", "Alice"}) {
      conn().Insert("Article", "ArticleID",
                    {{"ChannelID", Variant(1)},
                     {"Title", Variant(title)},
                     {"Author", Variant(std::string("Author of ") + title)}});
    }
  }

  // The titles a SqlTopList with this query shows, each followed by ";".
  std::string Titles(const std::string& sql) {
    T_SqlTopList list;
    list.SetConnection(&conn());
    // In the tag, each quote inside SqlText is written as backslash-quote.
    list.Init("<!--tavro:SqlTopList SqlText='" + sql +
              "'--><!--tavro:SqlField FieldName='Title'/-->;<!--/tavro:SqlTopList-->");
    return list.Parse();
  }
};

TEST_F(TextCase, TemplateQueriesCompareTextWithoutRegardToCase) {
  struct Case {
    const char* sql;
    const char* titles;
  };
  // The stored titles differ in case from the query values. Sorting also ignores case, giving
  // "Alice;bob;Zed;". The range between 'B' and 'Z' takes "bob" and "Hello World" but not "Zed",
  // and "hello" matches nothing because equality is not a prefix match.
  const Case cases[] = {
      {"select Title from Article where Title = \\'Hello World\\'", "Hello World;"},
      {"select Title from Article where Title = \\'HELLO WORLD\\'", "Hello World;"},
      {"select Title from Article where Title in (\\'Bob\\', \\'ZED\\') order by ArticleID",
       "bob;Zed;"},
      {"select Title from Article where Title <> \\'hello world\\' order by Title",
       "Alice;bob;Zed;"},
      {"select Title from Article order by Title desc", "Zed;Hello World;bob;Alice;"},
      {"select Title from Article where Title like \\'HELLO%\\'", "Hello World;"},
      {"select Title from Article where Author = \\'AUTHOR OF BOB\\'", "bob;"},
      {"select Title from Article where Title > \\'B\\' and Title < \\'Z\\' order by Title",
       "bob;Hello World;"},
      {"select Title from Article where Title = \\'hello\\'", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Titles(c.sql), c.titles) << c.sql << " on " << test::KindName(kind());
  }
}

TEST_F(TextCase, StoredTextKeepsItsLettersAndGroupsIgnoreCase) {
  // The parameter "BOB" finds the stored "bob". After "BOB" is added, both rows come back with
  // their own letters, and count distinct gives 4 for five rows because "bob" and "BOB" count as
  // one.
  EXPECT_EQ(conn().CommaList("select Title from Article where Title = ?", {Variant("BOB")}),
            "bob,");
  conn().Insert("Article", "ArticleID", {{"ChannelID", Variant(1)}, {"Title", Variant("BOB")}});
  EXPECT_EQ(conn().CommaList("select Title from Article where Title = ? order by ArticleID",
                             {Variant("Bob")}),
            "bob,BOB,");
  EXPECT_EQ(conn().Scalar("select count(distinct Title) from Article").ToInt64(), 4);
}

}  // namespace
}  // namespace tavro
