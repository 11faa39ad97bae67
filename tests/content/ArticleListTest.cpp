// XMLArticle.List: paging, clamping, the filter language, ordering, saved conditions, rights
// and the exact document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListSite.h"

namespace tavro::test {
namespace {

using Ids = std::vector<std::string>;

// Ids travel as decimal text, both in request fields and as the first field of each listed record.
std::string Id(int id) { return std::to_string(id); }

// Each test starts from the fixture's site and adds its own channels and articles;
// AddFilterArticles builds the shared set used by the filter, ordering, condition and rights
// cases.
class ArticleList : public ListSite {
 protected:
  // Two channels and four articles that the filter cases tell apart.
  void AddFilterArticles() {
    // Channel a holds alpha and beta, and channel b holds alpha two and delta. Only alpha and
    // delta have Source xinhua, only alpha is pinned, and only delta has null Keywords. Clicks are
    // 5, 10, 2 and 7, and the AddTimes straddle the 2006-05-01 to 2006-05-13 bounds. With no order
    // asked for, rows come newest id first: delta, alpha two, beta, alpha.
    a_ = AddChannel("a", "/a");
    b_ = AddChannel("b", "/b");
    alpha_ = AddArticle(a_, "alpha",
                        {{"Source", Variant("xinhua")},
                         {"Author", Variant("li")},
                         {"AddTime", Variant(DateTime{2006, 5, 12, 18, 0, 0})},
                         {"Clicks", Variant(5)},
                         {"IsTop", Variant(1)}});
    beta_ = AddArticle(
        a_, "beta",
        {{"AddTime", Variant(DateTime{2006, 4, 30, 23, 0, 0})}, {"Clicks", Variant(10)}});
    alphaTwo_ =
        AddArticle(b_, "alpha two",
                   {{"AddTime", Variant(DateTime{2006, 5, 13, 0, 0, 0})}, {"Clicks", Variant(2)}});
    delta_ = AddArticle(b_, "delta",
                        {{"Source", Variant("xinhua")},
                         {"Keywords", Variant::MakeNull()},
                         {"AddTime", Variant(DateTime{2006, 5, 1, 0, 0, 0})},
                         {"Clicks", Variant(7)}});
  }

  // A listing that answers an error back still returns whatever records it holds. The EXPECT
  // records the failure without stopping, so the caller's comparison also reports.
  Ids ListIds(const Fields& fields) {
    RecordingResponse r = List(fields);
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
    return FirstFields(RecordsOf(r.Body()));
  }

  // These ids stay 0 until AddFilterArticles runs, so only tests that call it may read them.
  int a_ = 0, b_ = 0, alpha_ = 0, beta_ = 0, alphaTwo_ = 0, delta_ = 0;
};

// 31 rows at 15 a page make allPage 3, because 31/15 rounds up. Page 1 holds ids[30..16], page 2
// holds ids[15..1], and page 3 holds only ids[0].
TEST_F(ArticleList, ThirtyOneRowsAtFifteenAPageClampTheRequestedPage) {
  const int news = AddChannel("news", "/news");
  std::vector<int> ids;
  // ids[i-1] is article "t"+i, so with newest first, page 1 starts at ids[30].
  for (int i = 1; i <= 31; ++i) ids.push_back(AddArticle(news, "t" + std::to_string(i)));
  const std::string ch = Id(news);

  struct Case {
    std::string nowPage;
    int page;
    size_t rows;
    int firstIndex;  // index into ids of the page's first row (newest first)
  };
  // An absent, zero, one or negative nowPage lands on page 1, and anything above 3 lands on the
  // last page. For example, "9" becomes page 3 with one row, ids[0].
  for (const Case& c : std::vector<Case>{{"", 1, 15, 30},
                                         {"0", 1, 15, 30},
                                         {"1", 1, 15, 30},
                                         {"2", 2, 15, 15},
                                         {"3", 3, 1, 0},
                                         {"9", 3, 1, 0},
                                         {"-2", 1, 15, 30}}) {
    // Giving the same channel as both bounds limits the list to that one channel.
    Fields f = {{"arrBefore14", ch}, {"arrAfter14", ch}};
    // An empty nowPage in the table means the field is left out of the request, not sent as empty
    // text.
    if (!c.nowPage.empty()) f.emplace_back("nowPage", c.nowPage);
    RecordingResponse r = List(f);
    const std::string records = RecordsOf(r.Body());
    // The header is compared exactly, including the two spaces before ">".
    EXPECT_EQ(records.substr(0, records.find('>') + 1),
              "<records allPage=\"3\" nowPage=\"" + std::to_string(c.page) +
                  "\" everyPage=\"15\" allCount=\"31\"  >")
        << "nowPage " << c.nowPage;
    const Ids got = FirstFields(records);
    ASSERT_EQ(got.size(), c.rows) << "nowPage " << c.nowPage;
    EXPECT_EQ(got.front(), Id(ids[static_cast<size_t>(c.firstIndex)])) << "nowPage " << c.nowPage;
  }

  // The last page holds one row, followed by the extra empty record.
  RecordingResponse last = List({{"arrBefore14", ch}, {"arrAfter14", ch}, {"nowPage", "9"}});
  // Each row's fields run: id, title, IsCommend, IsRelease, ArticlePath, PublicTime, SourcePath,
  // Author and the channel's name.
  EXPECT_EQ(RecordsOf(last.Body()),
            Records(3, 3, 15, 31, {{Id(ids[0]), "t1", "False", "False", "", "", "", "", "news"}}));
}

// With no rows, the records element is self-closed and carries no paging attributes.
TEST_F(ArticleList, AnEmptyResultIsAnEmptyRecordsElement) {
  const int news = AddChannel("news", "/news");
  RecordingResponse r = List({{"arrBefore14", Id(news)}, {"arrAfter14", Id(news)}});
  EXPECT_EQ(RecordsOf(r.Body()), "<records />");
  EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
}

// Entry numbers pick columns: 0 title, 1 Source, 4 Keywords, 8 IsTop, 11 AddTime, 12 Clicks and 14
// channel. arrBefore is a lower bound or an operator ("=", "like", "is"), and arrAfter is an upper
// bound or the value. With only one side given, the filter is "from" or "up to". The date upper
// bound covers the whole day, so alpha at 18:00 on the 12th is kept. In the "or" case, "alpha"
// title or (xinhua and channel a) keeps alpha two by title, keeps alpha by both, and drops delta
// as a b article.
TEST_F(ArticleList, FilterCases) {
  AddFilterArticles();
  const std::string a = Id(a_), b = Id(b_);
  struct Case {
    const char* what;
    Fields fields;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {"no filter", {}, {Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}},
      {"channel between a and a", {{"arrBefore14", a}, {"arrAfter14", a}}, {Id(beta_), Id(alpha_)}},
      {"channel = a", {{"arrBefore14", "="}, {"arrAfter14", a}}, {Id(beta_), Id(alpha_)}},
      {"channels up to a", {{"arrAfter14", a}}, {Id(beta_), Id(alpha_)}},
      {"channels from b", {{"arrBefore14", b}}, {Id(delta_), Id(alphaTwo_)}},
      {"added 2006-05-01 to 2006-05-12, the whole last day",
       {{"arrBefore11", "2006-05-01"}, {"arrAfter11", "2006-5-12"}},
       {Id(delta_), Id(alpha_)}},
      {"added up to 2006-05-12",
       {{"arrAfter11", "2006-5-12"}},
       {Id(delta_), Id(beta_), Id(alpha_)}},
      {"added from 2006-05-13", {{"arrBefore11", "2006-5-13"}}, {Id(alphaTwo_)}},
      {"clicks 5 to 7", {{"arrBefore12", "5"}, {"arrAfter12", "7"}}, {Id(delta_), Id(alpha_)}},
      {"clicks = 10", {{"arrBefore12", "="}, {"arrAfter12", "10"}}, {Id(beta_)}},
      {"clicks from 7", {{"arrBefore12", "7"}}, {Id(delta_), Id(beta_)}},
      {"clicks up to 2", {{"arrAfter12", " 2 "}}, {Id(alphaTwo_)}},
      {"\"=\" without a value adds nothing",
       {{"arrBefore12", "="}},
       {Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}},
      {"title contains",
       {{"arrBefore0", "LIKE"}, {"arrAfter0", "alpha"}},
       {Id(alphaTwo_), Id(alpha_)}},
      {"title equals", {{"arrBefore0", "is"}, {"arrAfter0", "alpha"}}, {Id(alpha_)}},
      {"text entry with only arrBefore adds nothing",
       {{"arrBefore0", "like"}},
       {Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}},
      {"pinned", {{"arrAfter8", "1"}}, {Id(alpha_)}},
      {"not pinned", {{"arrAfter8", "0"}}, {Id(delta_), Id(alphaTwo_), Id(beta_)}},
      {"keywords null", {{"arrNull4", " null "}}, {Id(delta_)}},
      // entry 0 or entry 1 and entry 14, without parentheses: and binds first.
      {"or joins without parentheses",
       {{"arrBefore0", "like"},
        {"arrAfter0", "alpha"},
        {"arrAfter1", "xinhua"},
        {"arrSel1", "OR"},
        {"arrBefore14", a},
        {"arrAfter14", a}},
       {Id(alphaTwo_), Id(alpha_)}},
      {"the lowest entry's connective is not read",
       {{"arrAfter0", "alpha"}, {"arrSel0", "or"}, {"arrAfter1", "xinhua"}},
       {Id(alpha_)}},
  };
  // Order matters in the comparison, and the case text names whichever case failed.
  for (const Case& c : cases) EXPECT_EQ(ListIds(c.fields), c.expected) << c.what;
}

// A non-number for Clicks, a non-date, and an impossible date such as February 30 all fail before
// any records are written. The error carries the call chain in both languages.
TEST_F(ArticleList, AValueOfTheWrongKindFailsTheList) {
  AddFilterArticles();
  for (const Fields& f : std::vector<Fields>{{{"arrBefore12", "many"}},
                                             {{"arrAfter11", "yesterday"}},
                                             {{"arrBefore11", "2006-2-30"}}}) {
    RecordingResponse r = List(f);
    const std::string error = ErrorBackOf(r.Body());
    EXPECT_NE(error.find("D_PageCount.GetCount() - D_PageCount.CreateSQL() - "), std::string::npos)
        << error;
    EXPECT_NE(error.find("分页提取：获得分页结果－分页提取：生成SQL－"), std::string::npos)
        << error;
    EXPECT_EQ(r.Body().find("<records"), std::string::npos);
  }
}

// An empty field or "无" keeps the default newest-first order. Field names match whatever their
// case and after spaces are removed, and so do directions. Clicks with no direction sorts
// ascending: 2, 5, 7, 10 gives alpha two, alpha, delta, beta.
TEST_F(ArticleList, Ordering) {
  AddFilterArticles();
  struct Case {
    std::string field, type;
    Ids expected;
  };
  for (const Case& c :
       std::vector<Case>{{"", "", {Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}},
                         {"无", "asc", {Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}},
                         {"Title", "ASC", {Id(alpha_), Id(alphaTwo_), Id(beta_), Id(delta_)}},
                         {"title", "desc", {Id(delta_), Id(beta_), Id(alphaTwo_), Id(alpha_)}},
                         {" Cli cks ", "Desc", {Id(beta_), Id(delta_), Id(alpha_), Id(alphaTwo_)}},
                         {"Clicks", "", {Id(alphaTwo_), Id(alpha_), Id(delta_), Id(beta_)}}}) {
    EXPECT_EQ(ListIds({{"orderField", c.field}, {"orderType", c.type}}), c.expected)
        << c.field << " " << c.type;
  }
  // Equal values keep the newest first.
  conn().Execute("update Article set Clicks = 3");
  EXPECT_EQ(ListIds({{"orderField", "Clicks"}, {"orderType", "asc"}}),
            (Ids{Id(delta_), Id(alphaTwo_), Id(beta_), Id(alpha_)}));
}

// Only known article columns are accepted as fields, and only plain directions as types. Extra
// SQL, a subquery or a column outside the list gets a named error.
TEST_F(ArticleList, OrderingAcceptsOnlyColumnsAndDirections) {
  AddFilterArticles();
  struct Case {
    std::string field, type, error;
  };
  for (const Case& c :
       std::vector<Case>{{"Title;delete from Article", "", "orderField | 排序字段无效！"},
                         {"Password", "", "orderField | 排序字段无效！"},
                         {"(select 1)", "", "orderField | 排序字段无效！"},
                         {"Title", "asc, ArticleID", "orderType | 排序方式无效！"},
                         {"Title", "up", "orderType | 排序方式无效！"}}) {
    RecordingResponse r = List({{"orderField", c.field}, {"orderType", c.type}});
    EXPECT_EQ(ErrorBackOf(r.Body()), c.error) << c.field << " " << c.type;
  }
  // Four articles remain, so the text after ";" was never executed.
  EXPECT_EQ(conn().Scalar("select count(*) from Article").ToInt64(), 4);
}

// The saved clause keeps Clicks >= 7 and AddTime on or after 2006-4-1, which selects beta (10) and
// delta (7). Its date uses the #...# literal form.
TEST_F(ArticleList, ASavedConditionIsAppliedByItsNumberAndSentBack) {
  AddFilterArticles();
  const int64_t popular = conn().Insert(
      "ConditionMaster", "CMasterID",
      {{"CMasterChannelID", Variant(0)},
       {"CMasterName", Variant("popular")},
       {"CMasterDescription", Variant("")},
       {"CMasterSQL", Variant("from Article left join (FieldContent left join CustomField on "
                              "FieldContent.FieldID = CustomField.FieldID) on Article.ArticleID = "
                              "FieldContent.ArticleID where 1=1 and Article.Clicks >= 7 and "
                              "Article.AddTime >= #2006-4-1#")}});
  const std::string id = std::to_string(popular);
  // Only the condition's number is sent, and the stored SQL is looked up by it.
  EXPECT_EQ(ListIds({{"condition", id}}), (Ids{Id(delta_), Id(beta_)}));
  // "or" on entry 1 follows the condition's own clause.
  EXPECT_EQ(ListIds({{"condition", id}, {"arrAfter1", "xinhua"}, {"arrSel1", "or"}}),
            (Ids{Id(delta_), Id(beta_), Id(alpha_)}));
  // Entry 1 without "or" joins with and; entry 0 joins with and whatever its connective says.
  EXPECT_EQ(ListIds({{"condition", id}, {"arrAfter1", "xinhua"}}), (Ids{Id(delta_)}));
  // Entry 0's "or" is ignored, so title "delta" is joined with and and only delta remains.
  EXPECT_EQ(ListIds({{"condition", id}, {"arrAfter0", "delta"}, {"arrSel0", "or"}}),
            (Ids{Id(delta_)}));

  RecordingResponse r = List({{"condition", id}});
  // The condition number is echoed back as a hidden input so the next page keeps the same filter.
  EXPECT_NE(r.Body().find("<params><input type=\"hidden\" value=\"" + id +
                          "\" name=\"condition\" /></params>"),
            std::string::npos)
      << r.Body();
}

// Anything that is not the number of an existing condition with stored SQL is refused the same
// way. That covers clause text, expressions, a missing or negative number, exponent notation, and
// a row whose CMasterSQL is empty.
TEST_F(ArticleList, AnythingButTheNumberOfASavedConditionIsRefused) {
  AddFilterArticles();
  const int64_t unbuilt = conn().Insert("ConditionMaster", "CMasterID",
                                        {{"CMasterChannelID", Variant(0)},
                                         {"CMasterName", Variant("unbuilt")},
                                         {"CMasterDescription", Variant("")},
                                         {"CMasterSQL", Variant("")}});
  for (const std::string& condition :
       {std::string(" where 1=1"), std::string("1 or 1=1"), std::string("1; delete from Article"),
        std::string("999"), std::string("-1"), std::string("1e3"), std::to_string(unbuilt)}) {
    RecordingResponse r = List({{"condition", condition}});
    EXPECT_EQ(ErrorBackOf(r.Body()), "condition | 无此条件！") << condition;
    EXPECT_EQ(r.Body().find("<records"), std::string::npos) << condition;
  }
  // The refused texts ran nothing, so all four articles are still there.
  EXPECT_EQ(conn().Scalar("select count(*) from Article").ToInt64(), 4);
}

// Entry 0, which has only "like" and no value, is not sent back. Entry 12, which has a lower
// bound, is sent back, and entries come out in number order (3 before 12). Each entry gives four
// inputs (Before, After, Null, Sel), with values escaped as XML text. orderField comes back
// trimmed as orderField_L, and orderType comes back as given in orderType_L.
TEST_F(ArticleList, ParamsSendTheFilterBack) {
  AddFilterArticles();
  RecordingResponse r = List({{"arrBefore0", "like"},
                              {"arrBefore12", "3"},
                              {"arrNull12", ""},
                              {"arrSel12", "or"},
                              {"arrAfter3", "l\"i<"},
                              {"arrBefore3", "like"},
                              {"orderField", " Add Time "},
                              {"orderType", "ASC"}});
  const std::string body = r.Body();
  const size_t start = body.find("<params>");
  ASSERT_NE(start, std::string::npos) << body;
  // The + 9 takes in the length of "</params>" itself.
  EXPECT_EQ(body.substr(start, body.find("</params>") + 9 - start),
            "<params>"
            "<input type=\"hidden\" value=\"like\" name=\"arrBefore3\" />"
            "<input type=\"hidden\" value=\"l&quot;i&lt;\" name=\"arrAfter3\" />"
            "<input type=\"hidden\" value=\"\" name=\"arrNull3\" />"
            "<input type=\"hidden\" value=\"\" name=\"arrSel3\" />"
            "<input type=\"hidden\" value=\"3\" name=\"arrBefore12\" />"
            "<input type=\"hidden\" value=\"\" name=\"arrAfter12\" />"
            "<input type=\"hidden\" value=\"\" name=\"arrNull12\" />"
            "<input type=\"hidden\" value=\"or\" name=\"arrSel12\" />"
            "<input type=\"hidden\" value=\"AddTime\" name=\"orderField_L\" />"
            "<input type=\"hidden\" value=\"ASC\" name=\"orderType_L\" />"
            "</params>");
}

// Only articles of the chosen child channel are listed, not the parent's "elsewhere". The document
// is compared byte for byte.
TEST_F(ArticleList, TheWholeDocumentOfAChannelList) {
  const int news = AddChannel("新闻", "/news");
  const int china = AddChannel("国内", "/news/china", news);
  const int first = AddArticle(china, "第一篇", {{"SourcePath", Variant("http://a/1")}});
  const int second = AddArticle(china, "Tom & \"Jerry\"",
                                {{"IsCommend", Variant(1)},
                                 {"IsRelease", Variant(1)},
                                 {"Author", Variant("作者乙")},
                                 {"ArticlePath", Variant("/news/china/2.html")},
                                 {"PublicTime", Variant(DateTime{2006, 5, 12, 14, 5, 9})}});
  AddArticle(news, "elsewhere");
  const std::string ch = Id(china);

  RecordingResponse r = Call("XMLArticle.List", InProcessRequest()
                                                    .Query("xslPath", "/CMS/Xsl/article/list.xsl")
                                                    .Query("arrBefore14", ch)
                                                    .Query("arrAfter14", ch)
                                                    .Query("arrOtherName0", "ChannelName")
                                                    .Query("arrOtherValue0", "国内<b>")
                                                    .Query("arrOtherName1", "Unused"));
  EXPECT_EQ(r.ContentType(), "text/xml");
  // The body is declared and sent as GB2312, which the XML parse below relies on.
  EXPECT_EQ(r.CharSet(), "GB2312");
  // Named page values come first in node, escaped, and arrOtherName1 without a value is left out.
  // PositionURL links the home page, then each ancestor channel, then the channel itself. The two
  // rows plus the trailing empty record give 2*9+1 = 19 parsed fields.
  EXPECT_EQ(
      r.Body(),
      std::string(kDeclaration) + StyleSheet("/CMS/Xsl/article/list.xsl") +
          "<node><ChannelName>国内&lt;b&gt;</ChannelName><IsAdmin>True</IsAdmin>"
          "<IsChannelAdmin>False</IsChannelAdmin><PositionURL>"
          "<a href=\"/index.html\" class=\"white\" target=\"_blank\">首页</a>"
          "<span class=\"font_title_3\"> - </span>"
          "<a href=\"/news/index.html\" class=\"white\" target=\"_blank\">新闻</a>"
          "<span class=\"font_title_3\"> - </span>"
          "<a href=\"/news/china/index.html\" class=\"white\" target=\"_blank\">国内</a>"
          "</PositionURL><ChannelID>" +
          ch +
          "</ChannelID><params>"
          "<input type=\"hidden\" value=\"" +
          ch +
          "\" name=\"arrBefore14\" />"
          "<input type=\"hidden\" value=\"" +
          ch +
          "\" name=\"arrAfter14\" />"
          "<input type=\"hidden\" value=\"\" name=\"arrNull14\" />"
          "<input type=\"hidden\" value=\"\" name=\"arrSel14\" /></params>" +
          Records(1, 1, 15, 2,
                  {{Id(second), "Tom & \"Jerry\"", "True", "True", "/news/china/2.html",
                    "2006-5-12 14:05:09", "", "作者乙", "国内"},
                   {Id(first), "第一篇", "False", "False", "", "", "http://a/1", "", "国内"}}) +
          "</node>");
  // The document is well-formed XML in its declared encoding.
  EXPECT_EQ(ParsedFields(r.Bytes()).size(), 19u);
}

// With no channel bound, PositionURL and params are empty and ChannelID is 0.
TEST_F(ArticleList, WithoutAChannelTheDocumentSaysChannelZero) {
  AddFilterArticles();
  RecordingResponse r = List({});
  EXPECT_NE(r.Body().find("<PositionURL></PositionURL><ChannelID>0</ChannelID><params></params>"),
            std::string::npos)
      << r.Body();
}

// Each "]]>" in a value closes the CDATA section after "]]" and reopens it before ">". For
// example, "a]]>b" becomes "a]]]]><![CDATA[>b", so the parsed text is unchanged.
TEST_F(ArticleList, ACDataEndInsideAValueIsKeptExactly) {
  const int news = AddChannel("news", "/news");
  const std::string title = "a]]>b]]]]>c>]]";
  AddArticle(news, title, {{"SourcePath", Variant("]]>")}});
  RecordingResponse r = List({{"arrBefore14", Id(news)}, {"arrAfter14", Id(news)}});
  EXPECT_NE(r.Body().find("<![CDATA[a]]]]><![CDATA[>b]]]]]]><![CDATA[>c>]]]]></field>"),
            std::string::npos)
      << r.Body();
  const std::vector<std::string> fields = ParsedFields(r.Bytes());
  // One row of nine fields plus the trailing empty record gives 10.
  ASSERT_EQ(fields.size(), 10u) << r.Body();
  EXPECT_EQ(fields[1], title);
  EXPECT_EQ(fields[6], "]]>");
  EXPECT_EQ(fields[8], "news");  // the channel's name after the author
  EXPECT_EQ(fields[9], "");
}

// A name is accepted only if it starts with a letter and holds letters, digits, "_" or "-". It
// must not start with "xml" and must not be a name the document already uses, such as IsAdmin or
// records.
TEST_F(ArticleList, PageValueNamesMustBePlainElementNames) {
  AddFilterArticles();
  for (const std::string& name :
       {std::string("a b"), std::string("x><IsAdmin"), std::string(""), std::string("IsAdmin"),
        std::string("records"), std::string("1st"), std::string("xml-stuff")}) {
    RecordingResponse r = List({{"arrOtherName3", name}, {"arrOtherValue3", "v"}});
    EXPECT_EQ(ErrorBackOf(r.Body()), "arrOtherName3 | 参数名无效！") << name;
  }
  RecordingResponse ok = List({{"arrOtherName3", "Back_URL-2"}, {"arrOtherValue3", "v"}});
  // An accepted name becomes the first element inside node, ahead of IsAdmin.
  EXPECT_NE(ok.Body().find("<node><Back_URL-2>v</Back_URL-2><IsAdmin>"), std::string::npos)
      << ok.Body();
}

// A page size of zero or below fails the count with a divide-by-zero error, and the response is
// ended rather than left open.
TEST_F(ArticleList, ListViewNumZeroAnswersTheListError) {
  AddFilterArticles();
  for (int every : {0, -3}) {
    host().App().Set("ListViewNum", Variant(every));
    RecordingResponse r = List({});
    EXPECT_EQ(ErrorBackOf(r.Body()),
              "D_PageCount.GetCount() - D_PageCount.GetXMLCount() - everyPage | "
              "分页提取：获得分页结果－分页提取：获得XML数据－除数为零");
    EXPECT_TRUE(r.Ended());
  }
}

// The clerk holds right AF002 on channel a only. Listing must name a real channel id in
// arrBefore14 that the clerk holds; no channel, or "=", is refused.
TEST_F(ArticleList, RightsOnTheChannelOfArrBefore14) {
  AddFilterArticles();
  SignInAsClerk(a_, "AF002");
  const std::string a = Id(a_), b = Id(b_);
  EXPECT_EQ(ListIds({{"arrBefore14", a}, {"arrAfter14", a}}), (Ids{Id(beta_), Id(alpha_)}));
  for (const Fields& f : std::vector<Fields>{{{"arrBefore14", b}, {"arrAfter14", b}},
                                             {},
                                             {{"arrBefore14", "="}, {"arrAfter14", a}}}) {
    EXPECT_EQ(ErrorBackOf(List(f).Body()), "Purview | 没有权限！");
  }
  // The checked channel bounds what a clerk sees, whatever the other entries say.
  EXPECT_EQ(ListIds({{"arrBefore14", a}, {"arrAfter14", b}}), (Ids{Id(beta_), Id(alpha_)}));
  // For the super administrator this filter also kept alpha two. Here the checked channel a bounds
  // it, leaving alpha.
  EXPECT_EQ(ListIds({{"arrAfter0", "alpha"},
                     {"arrBefore0", "like"},
                     {"arrAfter1", "xinhua"},
                     {"arrSel1", "or"},
                     {"arrBefore14", a},
                     {"arrAfter14", a}}),
            (Ids{Id(alpha_)}));

  // A channel administrator sees the channel flagged.
  RecordingResponse r = List({{"arrBefore14", a}, {"arrAfter14", a}});
  // Right AF002 does not make the clerk a channel administrator, but AF001 does.
  EXPECT_NE(r.Body().find("<IsAdmin>False</IsAdmin><IsChannelAdmin>False</IsChannelAdmin>"),
            std::string::npos);
  conn().Execute("update ChannelAdminR set PCode = 'AF001'");
  // The session is cleared and filled again so the changed right is read at the next sign-in.
  host().Sess().Clear();
  SignIn("clerk", "clerk123");
  r = List({{"arrBefore14", a}, {"arrAfter14", a}});
  EXPECT_NE(r.Body().find("<IsAdmin>False</IsAdmin><IsChannelAdmin>True</IsChannelAdmin>"),
            std::string::npos)
      << r.Body();
}

// Both commands check for a signed-in administrator before reading any request field.
TEST_F(ArticleList, AVisitorWhoIsNotSignedInIsRefused) {
  AddFilterArticles();
  host().Sess().Clear();
  EXPECT_EQ(ErrorBackOf(List({{"arrBefore14", Id(a_)}, {"arrAfter14", Id(a_)}}).Body()),
            "Purview | 没有权限！");
  EXPECT_EQ(ErrorBackOf(Call("XMLArticle.MyAddList").Body()), "Purview | 没有权限！");
}

// Only rows inserted by the signed-in administrator are listed. An article whose channel was
// deleted is still listed, with an empty channel name but its channel id kept.
TEST_F(ArticleList, MyAddListShowsTheAdministratorsOwnArticles) {
  const int news = AddChannel("新闻", "/news");
  const int gone = AddChannel("gone", "/gone");
  const int mine = AddArticle(
      news, "mine",
      {{"AddTime", Variant(DateTime{2006, 5, 12, 0, 0, 0})}, {"SourcePath", Variant("http://s")}});
  const int orphan = AddArticle(
      gone, "orphan", {{"IsRelease", Variant(1)}, {"ArticlePath", Variant("/gone/1.html")}});
  conn().Execute("delete from Channel where ChannelID = ?", {Variant(gone)});
  AddArticle(news, "someone else's", {{"InsertManID", Variant(AdminID() + 1)}});

  RecordingResponse r = Call("XMLArticle.MyAddList");
  EXPECT_EQ(r.ContentType(), "text/xml");
  // Fields here run: id, title, channel name, IsRelease, ArticlePath, AddTime, SourcePath and
  // channel id. A midnight AddTime prints without its time part.
  EXPECT_EQ(
      r.Body(),
      std::string(kDeclaration) + StyleSheet("/cms/xsl/private/myArticle/list.xsl") + "<node>" +
          Records(1, 1, 15, 2,
                  {{Id(orphan), "orphan", "", "True", "/gone/1.html", "2006-5-10 9:00:00", "",
                    Id(gone)},
                   {Id(mine), "mine", "新闻", "False", "", "2006-5-12", "http://s", Id(news)}}) +
          "</node>");

  // At one row a page, two rows make 2 pages, so nowPage 5 clamps to 2. That page holds mine, the
  // older of the two.
  host().App().Set("ListViewNum", Variant(1));
  r = Call("XMLArticle.MyAddList", InProcessRequest().Query("nowPage", "5"));
  EXPECT_EQ(FirstFields(RecordsOf(r.Body())), (Ids{Id(mine)}));
  EXPECT_NE(r.Body().find("<records allPage=\"2\" nowPage=\"2\" everyPage=\"1\" allCount=\"2\"  >"),
            std::string::npos);
}

}  // namespace
}  // namespace tavro::test
