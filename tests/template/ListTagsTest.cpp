// The article list tags on a real small site: which articles each list selects, in which
// order, how the items are rendered and broken into columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "ListSite.h"
#include "platform/CmsError.h"
#include "support/Expect.h"
#include "template/T_Correlation.h"
#include "template/T_Index.h"
#include "template/T_List.h"
#include "template/T_SqlTopList.h"

namespace tavro {
namespace {

using test::ListSite;

class ListTags : public ListSite {
 protected:
  std::string TopList(const std::string& tag, int64_t channel = 0) {
    T_Index list;
    list.SetConnection(&conn());
    list.SetChannelID(static_cast<int32_t>(channel));
    list.Init(tag);
    return list.Parse();
  }
  std::string Correlation(const std::string& tag, int64_t article) {
    T_Correlation list;
    list.SetConnection(&conn());
    list.SetArticleID(static_cast<int32_t>(article));
    list.Init(tag);
    return list.Parse();
  }
  std::string SqlTopList(const std::string& tag) {
    T_SqlTopList list;
    list.SetConnection(&conn());
    list.Init(tag);
    return list.Parse();
  }
  // The ids an item template "<!--tavro:ContentField FieldName='articleid'/-->," printed.
  static std::set<int64_t> Ids(const std::string& out) {
    std::set<int64_t> ids;
    std::stringstream in(out);
    for (std::string piece; std::getline(in, piece, ',');) {
      if (!piece.empty()) ids.insert(std::stoll(piece));
    }
    return ids;
  }
  static std::string Block(const std::string& name, const std::string& attributes,
                           const std::string& item) {
    return "<!--tavro:" + name + attributes + "-->" + item + "<!--/tavro:" + name + "-->";
  }
  static constexpr const char* kTitle = "<!--tavro:ContentField/-->;";
  static constexpr const char* kId = "<!--tavro:ContentField FieldName='articleid'/-->,";
};

TEST_F(ListTags, TopListNewShowsTheNewestPublishedArticlesOfTheSite) {
  EXPECT_EQ(TopList(Block("TopList", " Type='new' number='3'", kTitle)),
            "篮球快讯;足球快讯;新闻频道直属;");
  // Without number: ten articles, one after another without breaks.
  const std::string ten = TopList(Block("TopList", "", "<!--tavro:ContentField/-->|"));
  EXPECT_EQ(std::count(ten.begin(), ten.end(), '|'), 10);
  EXPECT_EQ(ten.find("<br />"), std::string::npos);
  // An unknown type is "new".
  EXPECT_EQ(TopList(Block("TopList", " Type='oldest' number='1'", kTitle)), "篮球快讯;");
}

TEST_F(ListTags, TopListOfAChannelTakesOnlyItsLeafChannels) {
  // 新闻 has sub-channels: its own article 新闻频道直属 is not listed.
  EXPECT_EQ(
      TopList(Block("TopList", " ChannelID='" + std::to_string(news) + "' number='4'", kTitle)),
      "长篇报道;经济观察;世界经济展望;国内新闻31;");
  // The attribute is read only when the page left ChannelID 0.
  EXPECT_EQ(
      TopList(Block("TopList", " ChannelID='" + std::to_string(news) + "' number='1'", kTitle),
              sports),
      "篮球快讯;");
  // A channel without articles.
  const int64_t empty = AddChannel("空", 0, "/empty/");
  EXPECT_EQ(TopList(Block("TopList", "", kTitle), empty), "没有记录！！");
}

TEST_F(ListTags, TopListPinsAndDecoratesWithIsTop) {
  EXPECT_EQ(TopList(Block("TopList", " IsTop='true' TopText='[顶]' number='3'", kTitle), china),
            "<span class=\"\">国内新闻05 [顶]</span>;国内新闻31;国内新闻30;");
  // Without IsTop the pinned article keeps its place and its plain title.
  EXPECT_EQ(TopList(Block("TopList", " TopText='[顶]' number='2'", kTitle), china),
            "国内新闻31;国内新闻30;");
}

TEST_F(ListTags, TopListHotCommendAndHasImage) {
  // Hot: added this calendar month, most clicks first.
  EXPECT_EQ(TopList(Block("TopList", " Type='hot'", kTitle)), "篮球快讯;足球快讯;");
  EXPECT_EQ(TopList(Block("TopList", " Type='hot'", kTitle), china), "没有记录！！");
  // Recommended, newest first.
  EXPECT_EQ(TopList(Block("TopList", " Type='commend'", kTitle)),
            "篮球快讯;国内新闻09;国内新闻07;");
  // Only articles with a title picture.
  EXPECT_EQ(TopList(Block("TopList", " HasImage='true'", kTitle)), "国内新闻03;");
  EXPECT_EQ(TopList(Block("TopList", " Type='commend' HasImage='true'", kTitle)), "没有记录！！");
}

TEST_F(ListTags, TopListCustomRunsTheSavedConditionWrittenInTheOlderForms) {
  auto addCondition = [&](const std::string& name, const std::string& sql) {
    conn().Insert("ConditionMaster", "CMasterID",
                  {{"CMasterChannelID", Variant(0)},
                   {"CMasterName", Variant(name)},
                   {"CMasterSQL", Variant(sql)}});
  };
  addCondition("Economy",
               "from Article left join (FieldContent left join CustomField on "
               "FieldContent.FieldID = CustomField.FieldID) on Article.ArticleID = "
               "FieldContent.ArticleID where 1=1 and Article.[Keywords] like '%经济%' and "
               "Article.AddTime >= #2006-5-1#");
  addCondition("Recent", "from Article where 1=1 and DateDiff(\"d\", AddTime, Now()) < 3");
  addCondition("Nothing", "from Article where 1=1 and Article.Title like '%不存在%'");

  // The published articles among those the condition selects (the unpublished one is left).
  EXPECT_EQ(Ids(TopList(Block("TopList", " Type='custom' ConditionName='economy'", kId))),
            (std::set<int64_t>{outlook, watch, football}));
  // Restricted to the leaf channels of the list's channel.
  EXPECT_EQ(Ids(TopList(Block("TopList", " Type='custom' ConditionName='Economy'", kId), news)),
            (std::set<int64_t>{outlook, watch}));
  EXPECT_EQ(Ids(TopList(Block("TopList", " Type='custom' ConditionName='recent'", kId))),
            (std::set<int64_t>{football, basketball}));
  EXPECT_EQ(TopList(Block("TopList", " Type='custom' ConditionName='nothing'", kId)),
            "没有记录！！");
  // No condition of that name: the first published articles without further restriction.
  EXPECT_EQ(
      Ids(TopList(Block("TopList", " Type='custom' ConditionName='none' number='3'", kId))).size(),
      3u);
  EXPECT_EQ(Ids(TopList(Block("TopList", " Type='custom' ConditionName='none'", kId), world)),
            (std::set<int64_t>{outlook, watch, longReport}));
}

TEST_F(ListTags, ItemsShowSummaryAndContent) {
  const std::string item =
      "<!--tavro:ContentField FieldName='summary'/-->|<!--tavro:ContentField FieldName='content' "
      "Length='6' SpareText='…'/-->;";
  EXPECT_EQ(TopList(Block("TopList", " number='1'", item), china), "国内新闻31的摘要|<p>正文<…;");
  T_List list;
  list.SetConnection(&conn());
  list.SetChannelID(static_cast<int32_t>(world));
  list.Init(Block("List", "", item));
  const std::vector<ArticleRow> rows = list.GetArticles();
  EXPECT_EQ(list.Parse(rows.data(), 1), "长篇报道的摘要|<p>第一页…;");
  EXPECT_EQ(Correlation(Block("Correlation", "", "<!--tavro:ContentField FieldName='summary'/-->"),
                        outlook),
            "国内新闻02的摘要");
}

TEST_F(ListTags, ChannelFieldInItemsShowsOwnOrDownChannel) {
  const std::string item =
      "<!--tavro:ContentField/-->@<!--tavro:ChannelField Type='downchannel'/-->/"
      "<!--tavro:ChannelField/-->;";
  // Site-wide: the top-level channel of each article.
  EXPECT_EQ(TopList(Block("TopList", " Type='commend'", item)),
            "篮球快讯@体育/体育;国内新闻09@新闻/国内;国内新闻07@新闻/国内;");
  // Under 新闻: the child of 新闻 on the way to the article.
  EXPECT_EQ(TopList(Block("TopList", " number='2'", item), news),
            "长篇报道@国际/国际;经济观察@国际/国际;");
}

TEST_F(ListTags, CustomFieldInItems) {
  const int64_t field = conn().Insert(
      "CustomField", "FieldID",
      {{"ChannelID", Variant(china)}, {"FieldName", Variant("Price")}, {"FieldType", Variant(0)}});
  conn().Insert("FieldContent", "PKid",
                {{"FieldID", Variant(field)},
                 {"ArticleID", Variant(chinaIds[30])},
                 {"Content", Variant("99元")}});
  EXPECT_EQ(
      TopList(Block("TopList", " number='2'",
                    "<!--tavro:ContentField/-->=<!--tavro:CustomField FieldName='price'/-->;"),
              china),
      "国内新闻31=99元;国内新闻30=没有[price]自定义字段！！;");
}

struct BreakCase {
  const char* item;
  int number;
  const char* attributes;
  const char* expected;
};

TEST_F(ListTags, ColumnBreaks) {
  const BreakCase cases[] = {
      {"<td>x</td>", 6, " Cols='3'",
       "<td>x</td><td>x</td><td>x</td></tr><tr><td>x</td><td>x</td><td>x</td></tr><tr>"},
      {"<li>x</li>", 5, " Cols='2'",
       "<li>x</li><li>x</li></ul><ul><li>x</li><li>x</li></ul><ul><li>x</li>"},
      {"x", 4, " Cols='2'", "xx<br />xx<br />"},
      {"x", 3, " Cols='2' EnterTag='<hr>'", "xx<hr>x"},
      {"<TD>x</TD>", 2, " Cols='2'", "<TD>x</TD><TD>x</TD><br />"},
      {"x", 3, "", "xxx"},
      {"x", 3, " Cols='1'", "xxx"},
  };
  for (const BreakCase& c : cases) {
    const std::string attributes =
        std::string(c.attributes) + " number='" + std::to_string(c.number) + "'";
    EXPECT_EQ(TopList(Block("TopList", attributes, c.item), china), c.expected)
        << c.item << c.attributes;
  }
  // List, Correlation and SqlTopList read Cols as a number: other text fails with 13.
  T_List list;
  list.SetConnection(&conn());
  test::ExpectCmsError([&] { list.Init(Block("List", " Cols='abc'", "x")); }, 13);
}

TEST_F(ListTags, ListSelectsTheChannelsArticlesNewestFirstUpToIndexCount) {
  auto titles = [&](int64_t channel, const std::string& attributes) {
    T_List list;
    list.SetConnection(&conn());
    list.SetChannelID(static_cast<int32_t>(channel));
    list.Init(Block("List", attributes, "x"));
    std::vector<std::string> out;
    for (const ArticleRow& row : list.GetArticles()) out.push_back(row[2].ToText());
    return out;
  };
  std::vector<std::string> all = titles(china, "");
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(all.front(), "国内新闻31");
  EXPECT_EQ(all.back(), "国内新闻01");

  // IndexCount 3 with Number 10: at most 30 articles.
  conn().Execute("update Channel set IndexCount = 3 where ChannelID = ?", {Variant(china)});
  EXPECT_EQ(titles(china, " Number='10'").size(), 30u);
  EXPECT_EQ(titles(china, " Number='4'").size(), 12u);

  // Pinned first with IsTop; only pictures with HasImage.
  EXPECT_EQ(titles(china, " Number='1' IsTop='true'").front(), "国内新闻05");
  EXPECT_EQ(titles(china, " HasImage='true'"), std::vector<std::string>{"国内新闻03"});

  // A channel with sub-channels lists its leaf channels' articles, not its own.
  std::vector<std::string> under = titles(news, "");
  EXPECT_EQ(under.size(), 34u);
  EXPECT_EQ(std::count(under.begin(), under.end(), "新闻频道直属"), 0);
}

TEST_F(ListTags, ListParseRendersOnePageAndSwallowsErrors) {
  T_List list;
  list.SetConnection(&conn());
  list.SetChannelID(static_cast<int32_t>(china));
  list.Init(Block("List", " Number='2' Cols='2'", "<li><!--tavro:ContentField/--></li>"));
  EXPECT_EQ(list.Number(), 2);
  const std::vector<ArticleRow> rows = list.GetArticles();
  EXPECT_EQ(list.Parse(rows.data() + 2, 2), "<li>国内新闻29</li><li>国内新闻28</li></ul><ul>");
  EXPECT_EQ(list.Parse(rows.data(), 0), "没有记录！！");
  EXPECT_EQ(list.GetParentID(static_cast<int32_t>(china)), news);

  // A down-channel walk from outside the list's channel fails; the page's list stays empty.
  T_List other;
  other.SetConnection(&conn());
  other.SetChannelID(static_cast<int32_t>(world));
  other.Init(Block("List", "", "<!--tavro:ChannelField Type='downchannel'/-->"));
  EXPECT_EQ(other.Parse(rows.data(), 1), "");
}

TEST_F(ListTags, CorrelationByIdsAndKeywords) {
  // Related by ids: only the published ones.
  EXPECT_EQ(Correlation(Block("Correlation", "", kTitle), outlook), "国内新闻02;");
  // With keywords, in the article's own channel (never the article itself), newest first.
  EXPECT_EQ(Correlation(Block("Correlation", " AutoSearch='true'", kTitle), outlook),
            "经济观察;国内新闻02;");
  // One level up: the leaf channels of 新闻.
  EXPECT_EQ(
      Correlation(Block("Correlation", " AutoSearch='true' ChannelScope='1'", kTitle), outlook),
      "经济观察;国内新闻10;国内新闻02;");
  // The whole site (-1, and any level beyond the top).
  for (const char* scope : {"-1", "-5", "9"}) {
    EXPECT_EQ(
        Correlation(Block("Correlation",
                          std::string(" AutoSearch='true' ChannelScope='") + scope + "'", kTitle),
                    outlook),
        "足球快讯;经济观察;国内新闻10;国内新闻02;")
        << scope;
  }
  // Added within the last three days (the related ids are kept whatever their date).
  EXPECT_EQ(Correlation(
                Block("Correlation", " AutoSearch='true' ChannelScope='-1' TimeScope='3'", kTitle),
                outlook),
            "足球快讯;国内新闻02;");
  EXPECT_EQ(
      Correlation(Block("Correlation", " AutoSearch='true' ChannelScope='-1' Number='1'", kTitle),
                  outlook),
      "足球快讯;");
  // Related lists show AddTime as publictime.
  EXPECT_EQ(
      Correlation(Block("Correlation", "", "<!--tavro:ContentField FieldName='publictime'/-->"),
                  outlook),
      "2006-5-1 3:00:00");
  EXPECT_EQ(Correlation(Block("Correlation", " AutoSearch='true'", kTitle), direct),
            "没有相关文档！！");
}

TEST_F(ListTags, CorrelationOfAMissingArticleFails) {
  T_Correlation list;
  list.SetConnection(&conn());
  list.SetArticleID(999999);
  {
    const CmsError e =
        test::ExpectCmsError([&] { list.Init(Block("Correlation", "", kTitle)); }, 8000);
    EXPECT_EQ(e.Source(), "T_Correlation.GetChannelIDByArticle() - ArticleRS");
    EXPECT_EQ(e.Description(), "文章记录集为空");
  }
}

TEST_F(ListTags, SqlTopListRunsOlderDialectQueriesOnBothEngines) {
  const std::string title = "<!--tavro:SqlField FieldName='Title'/-->;";
  EXPECT_EQ(SqlTopList(Block("SqlTopList",
                             " SqlText='select top 3 [Title], ArticleID from [Article] where "
                             "AddTime < #2006-5-2# order by ArticleID'",
                             title)),
            "国内新闻01;国内新闻02;国内新闻03;");
  EXPECT_EQ(SqlTopList(Block("SqlTopList",
                             " SqlText='select Title from Article where DateDiff(\"d\", AddTime, "
                             "Now()) < 1 and Clicks > 60'",
                             title)),
            "篮球快讯;");
  EXPECT_EQ(SqlTopList(Block("SqlTopList",
                             " SqlText='select Title from Article where DateDiff(month, AddTime, "
                             "getdate()) < 1 and AddTime <= getdate() order by Clicks'",
                             title)),
            "足球快讯;篮球快讯;");
  // \' inside the query is a quote; a field by position.
  EXPECT_EQ(
      SqlTopList(Block("SqlTopList",
                       " SqlText='select Clicks, Title from Article where Title = \\'足球快讯\\''",
                       "<!--tavro:SqlField FieldName='0'/-->")),
      "50");
  // At most ten rows without Number; none gives empty output.
  const std::string many = SqlTopList(Block("SqlTopList", " SqlText='select Title from Article'",
                                            "<!--Tavro:SqlField FieldName='title'/-->|"));
  EXPECT_EQ(std::count(many.begin(), many.end(), '|'), 10);
  EXPECT_EQ(
      SqlTopList(Block("SqlTopList", " SqlText='select Title from Article where 1=0'", title)), "");
  EXPECT_EQ(SqlTopList(Block("SqlTopList",
                             " SqlText='select Title from Article order by ArticleID' Number='3' "
                             "Cols='2'",
                             "<li><!--tavro:SqlField FieldName='title'/--></li>")),
            "<li>国内新闻01</li><li>国内新闻02</li></ul><ul><li>国内新闻03</li>");
}

TEST_F(ListTags, SqlTopListErrors) {
  {
    const CmsError e = test::ExpectCmsError(
        [&] { SqlTopList(Block("SqlTopList", " SqlText='select nothing from nowhere'", "x")); },
        test::kAnyNumber);
    EXPECT_EQ(e.Source().rfind("T_SqlTopList.Parse() - T_SqlTopList.GetRecordSet() - ", 0), 0u)
        << e.Source();
  }
  // Only queries run.
  test::ExpectCmsError(
      [&] { SqlTopList(Block("SqlTopList", " SqlText='delete from Article'", "x")); }, 9000);
  EXPECT_EQ(conn().Scalar("select count(*) from Article").ToInt64(), 38);
}

}  // namespace
}  // namespace tavro
