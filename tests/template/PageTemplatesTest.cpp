// The page templates on a real small site: the site index, a channel's paged index, extra
// pages and article pages, written as files and compared with golden pages.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ListSite.h"
#include "platform/CmsError.h"
#include "template/T_AdditiveTemp.h"
#include "template/T_ChannelTemp.h"
#include "template/T_DetailTemp.h"
#include "template/T_IndexTemp.h"

namespace tavro {
namespace {

using test::ListSite;

// The channel template puts a 15-item List with top marking, a PageCount bar using every sub-tag,
// and a footer Additive in one page. Its SqlTopList is replaced on a channel page by the
// not-supported message, as the unsupported-tag cases show. The channel goldens depend on this
// exact text, so any edit here means regenerating them.
const char* const kChannelTemplate =
    "<html><head><title><!--tavro:ChannelField/--></title></head>\n"
    "<body>\n"
    "<p><!--tavro:Position Split=' &gt; '/--></p>\n"
    "<ul>\n"
    "<!--tavro:List Number='15' IsTop='true' TopText='[顶]'--><li><a "
    "href=\"<!--tavro:ContentField FieldName='articlepath'/-->\"><!--tavro:ContentField/--></a> "
    "<!--tavro:ContentField FieldName='publictime' DateFormat='2'/--></li>\n"
    "<!--/tavro:List-->"
    "</ul>\n"
    "<div><!--tavro:PageCount TextCss='t' CurPageCss='cur'-->共<!--tavro:total/-->页 "
    "<!--tavro:first/--> <!--tavro:previous value='上页'/--> <!--tavro:page/--><!--tavro:next/--> "
    "<!--tavro:last/--> <!--tavro:goto/--><!--/tavro:PageCount--></div>\n"
    "<p><!--tavro:TopList Type='commend' ChannelID='0' number='5'--><!--tavro:ContentField/--> "
    "<!--/tavro:TopList--></p>\n"
    "<p><!--tavro:Navigation HasIndex='false'/--></p>\n"
    "<!--tavro:SqlTopList SqlText='select title from article'--><!--tavro:SqlField "
    "FieldName='title'/--><!--/tavro:SqlTopList-->\n"
    "<!--tavro:Additive AdditiveName='footer'/-->\n"
    "</body></html>";

// Builds on ListSite's site and its channel and article IDs. Each helper drives a template class
// in the same order: setters, then Init(ctx()), then Parse, with errors arriving as thrown
// CmsError.
class PageTemplates : public ListSite {
 protected:
  void SetUp() override {
    ListSite::SetUp();
    // Returns early when db_ is unset, so no template file or Additive row is written without a
    // database.
    if (!db_) return;
    WriteTemplate("/templates/channel.html", kChannelTemplate);
    WriteTemplate("/templates/simple.html", "<h1><!--tavro:ContentField/--></h1>");
    // The same AdditiveName is stored twice: site-wide under channel 0 and for the news channel.
    // Each row has its own output file name, so tests can tell which row a page used.
    AddAdditive("footer", 0, "/templates/footer.html", "footer.html");
    AddAdditive("footer", news, "/templates/footer.html", "news_footer.html");
  }

  int64_t AddAdditive(const std::string& name, int64_t channel, const std::string& tpl,
                      const std::string& file) {
    // Answers the new row's key read from the AdditiveID column. IsPublicBy is always 1 here.
    return conn().Insert("Additive", "AdditiveID",
                         {{"AdditiveName", Variant(name)},
                          {"ChannelID", Variant(channel)},
                          {"AdditiveTemplate", Variant(tpl)},
                          {"FileName", Variant(file)},
                          {"IsPublicBy", Variant(1)}});
  }

  void SetChannel(int64_t channel, const std::string& column, const Variant& value) {
    // The column name is spliced into the SQL text, so callers pass only literal column names. The
    // value and channel ID are bound as parameters.
    conn().Execute("update Channel set " + column + " = ? where ChannelID = ?",
                   {value, Variant(channel)});
  }

  bool GenerateChannel(int64_t channel) {
    T_ChannelTemp page;
    // The channel ID must be set before Init. Parse's answer is returned, and failures come back
    // as thrown CmsError (see ChannelErrors).
    page.SetChannelID(static_cast<int32_t>(channel));
    page.Init(ctx());
    return page.Parse();
  }

  // Generates an article's pages; answers the stored ArticlePath.
  std::string GenerateArticle(int64_t article, bool* written = nullptr) {
    T_DetailTemp page;
    // The page gets the fixture's connection before Init.
    page.SetConnection(&conn());
    page.SetArticleID(static_cast<int32_t>(article));
    page.Init(ctx());
    // Parse's answer goes to written only when the caller asked for it.
    const bool ok = page.Parse();
    if (written) *written = ok;
    // The path is read from the database after Parse. It shows what the page stored even when
    // Parse answered false or wrote nothing.
    return ArticlePath(article);
  }

  std::string ArticlePath(int64_t article) {
    return conn()
        .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(article)})
        .ToText();
  }

  int64_t NewSportsArticle(const std::string& title) {
    // Only the title differs between articles made here. The path tests compare against the clock
    // at generation time, not against this added time.
    ArticleSpec a;
    a.channel = sports;
    a.title = title;
    a.added = DateTime{2006, 8, 1, 9, 0, 0};
    return AddArticle(a);
  }

  // Runs body and answers the error it raised.
  template <class F>
  CmsError ErrorOf(F&& body) {
    // Answers the first CmsError that body throws. Exceptions of any other type propagate.
    try {
      body();
    } catch (const CmsError& e) {
      return e;
    }
    // If body returns normally, a test failure is recorded and an empty CmsError numbered 0 is
    // answered, so the caller's checks fail too.
    ADD_FAILURE() << "no error";
    return CmsError(0, "", "");
  }
};

TEST_F(PageTemplates, ChannelIndexIsPagedFromOneList) {
  // Uses the shared kChannelTemplate, so every page file is compared whole against its golden.
  EXPECT_TRUE(GenerateChannel(china));
  // 31 articles at 15 a page: three files, the last with one article.
  ExpectGolden("channel_index.html", ReadPage("/news/china/index.html"));
  ExpectGolden("channel_index_2.html", ReadPage("/news/china/index_2.html"));
  const std::string third = ReadPage("/news/china/index_3.html");
  ExpectGolden("channel_index_3.html", third);
  // No fourth file: the page count is 31 divided by 15, rounded up, which is 3.
  EXPECT_FALSE(PageExists("/news/china/index_4.html"));
  size_t items = 0;
  // Each list item opens with "<li>", and the search restarts one past each hit. The count is
  // therefore the number of articles on the last page: 31 - 2*15 = 1.
  for (size_t p = third.find("<li>"); p != std::string::npos; p = third.find("<li>", p + 1)) {
    ++items;
  }
  EXPECT_EQ(items, 1u);
}

TEST_F(PageTemplates, LaterChannelPagesTakeStemAndExtensionOfTheIndexPage) {
  // With IndexPage list.shtml, page 1 keeps the whole name and later pages become stem_N.ext, for
  // example list_2.shtml.
  SetChannel(china, "IndexPage", Variant("list.shtml"));
  EXPECT_TRUE(GenerateChannel(china));
  EXPECT_TRUE(PageExists("/news/china/list.shtml"));
  EXPECT_TRUE(PageExists("/news/china/list_2.shtml"));
  EXPECT_TRUE(PageExists("/news/china/list_3.shtml"));
  // Page 2's next and last links are built from the channel folder plus the page-3 name.
  EXPECT_NE(ReadPage("/news/china/list_2.shtml").find("href=\"/news/china/list_3.shtml\""),
            std::string::npos);
}

TEST_F(PageTemplates, ChannelWithOnePageOrNoArticles) {
  // Exactly Number articles: one file, the bar replaced by the current-page span.
  WriteTemplate("/templates/short.html",
                "<!--tavro:List Number='3'--><!--tavro:ContentField/-->;<!--/tavro:List-->|"
                "<!--tavro:PageCount CurPageCss='cur'--><!--tavro:page/--><!--/tavro:PageCount-->");
  // world holds exactly three articles, the three titles in the expected text. With Number='3'
  // there is one page, so the page sub-tag renders only the current-page span.
  SetChannel(world, "IndexTemplate", Variant("/templates/short.html"));
  EXPECT_TRUE(GenerateChannel(world));
  // Every written page ends with "\r\n" after the template's own text.
  EXPECT_EQ(ReadPage("/news/world/index.html"),
            "长篇报道;世界经济展望;经济观察;|<span class=\"cur\">1</span>\r\n");
  EXPECT_FALSE(PageExists("/news/world/index_2.html"));

  // No articles: the list says so and the bar stays as written.
  const int64_t empty = AddChannel("空", 0, "/empty/");
  // A new channel with no articles. The list renders its no-records text, and the PageCount block
  // is copied out unparsed.
  SetChannel(empty, "IndexTemplate", Variant("/templates/short.html"));
  EXPECT_TRUE(GenerateChannel(empty));
  EXPECT_EQ(ReadPage("/empty/index.html"),
            "无记录！！！|<!--tavro:PageCount CurPageCss='cur'--><!--tavro:page/-->"
            "<!--/tavro:PageCount-->\r\n");

  // Without a List tag: one page.
  WriteTemplate("/templates/plain.html", "<!--tavro:ChannelField FieldName='channelpath'/-->");
  SetChannel(sports, "IndexTemplate", Variant("/templates/plain.html"));
  EXPECT_TRUE(GenerateChannel(sports));
  // The channelpath field of sports is "/sports/", and it is the whole page.
  EXPECT_EQ(ReadPage("/sports/index.html"), "/sports/\r\n");
}

TEST_F(PageTemplates, ChannelErrors) {
  // Channel 999 has no row. The check stops at ChannelInfo before any template is read.
  CmsError missing = ErrorOf([&] { GenerateChannel(999); });
  EXPECT_EQ(missing.Number(), 9000);
  EXPECT_EQ(missing.Source(), "T_ChannelTemp.ChannelInfo() - ChannelRS");
  EXPECT_EQ(missing.Description(), "频道记录集为空！！");

  // An IndexTemplate of blanks counts as unset. It gives the same number as a missing channel, but
  // a different Source and Description.
  SetChannel(sports, "IndexTemplate", Variant("  "));
  CmsError unset = ErrorOf([&] { GenerateChannel(sports); });
  EXPECT_EQ(unset.Number(), 9000);
  EXPECT_EQ(unset.Source(), "T_ChannelTemp.ChannelInfo() - TemplatePath");
  EXPECT_EQ(unset.Description(), "未设置频道模版路径！！");

  // A template path that names no file gives 10000, and the Description carries the path.
  SetChannel(sports, "IndexTemplate", Variant("/templates/none.html"));
  CmsError noFile = ErrorOf([&] { GenerateChannel(sports); });
  EXPECT_EQ(noFile.Number(), 10000);
  EXPECT_EQ(noFile.Description(), "文件不存在！！模板文件：/templates/none.html");

  // An index page name that climbs out of the channel folder is refused.
  SetChannel(sports, "IndexTemplate", Variant("/templates/channel.html"));
  // The index page name "../outside.html" gives 8000 before anything is written above the site
  // root.
  SetChannel(sports, "IndexPage", Variant("../outside.html"));
  EXPECT_EQ(ErrorOf([&] { GenerateChannel(sports); }).Number(), 8000);
  EXPECT_FALSE(PageExists("/outside.html"));

  // An index page name without "." fails in the page-number tag once there are articles.
  SetChannel(china, "IndexPage", Variant("index"));
  // china has articles, so the bar is parsed and T_PageCount::Init raises 9, the same as in
  // BaseFileNameWithoutDotFails.
  EXPECT_EQ(ErrorOf([&] { GenerateChannel(china); }).Number(), 9);
}

TEST_F(PageTemplates, SiteIndexPage) {
  // The site index mixes every TopList kind, a SqlTopList, a fixed-channel ChannelField and a
  // footer Additive. It also holds List, PageCount and ContentField, which the index page replaces
  // with its not-supported messages (see the unsupported-tag cases).
  WriteTemplate(
      "/templates/index.html",
      "<html><head><title>首页</title></head>\n<body>\n"
      "<p><!--tavro:Navigation Cols='3'/--></p>\n"
      "<p><!--tavro:Position/--></p>\n"
      "<p><!--tavro:TopList number='3'--><!--tavro:ContentField/-->(<!--tavro:ChannelField "
      "Type='downchannel'/-->) <!--/tavro:TopList--></p>\n"
      "<table><tr><!--tavro:TopList Type='commend' ChannelID='" +
          std::to_string(news) +
          "' Cols='2'--><td><!--tavro:ContentField/--></td><!--/tavro:TopList--></tr></table>\n"
          "<p><!--tavro:TopList Type='hot'--><!--tavro:ContentField/-->=<!--tavro:ContentField "
          "FieldName='clicks'/--> <!--/tavro:TopList--></p>\n"
          "<p><!--tavro:SqlTopList SqlText='select top 2 [Title], Clicks from [Article] where "
          "IsRelease <> 0 and AddTime < #2006-6-1# order by Clicks desc'--><!--tavro:SqlField "
          "FieldName='title'/-->=<!--tavro:SqlField "
          "FieldName='1'/-->;<!--/tavro:SqlTopList--></p>\n"
          "<p><!--tavro:ChannelField ChannelID='" +
          std::to_string(sports) +
          "' FieldName='channelpath'/--></p>\n"
          "<!--tavro:Additive AdditiveName='footer'/-->\n"
          "<!--tavro:List--><li>x</li><!--/tavro:List-->\n"
          "<!--tavro:PageCount--><!--tavro:page/--><!--/tavro:PageCount-->\n"
          "<!--tavro:ContentField/-->\n"
          "</body></html>");
  T_IndexTemp page;
  // Unlike channel pages, whose paths come from the Channel row, the site index is given physical
  // template and output paths through MapPath.
  page.SetTemplatePath(MapPath("/templates/index.html"));
  page.SetOutputPath(MapPath("/index.html"));
  page.Init(ctx());
  EXPECT_TRUE(page.Parse());
  ExpectGolden("site_index.html", ReadPage("/index.html"));
}

TEST_F(PageTemplates, SiteIndexErrors) {
  T_IndexTemp page;
  page.SetTemplatePath(MapPath("/templates/none.html"));
  page.SetOutputPath(MapPath("/index.html"));
  page.Init(ctx());
  // A missing template file raises 9000 from Parse. Source names attrTemplatePath.
  CmsError missing = ErrorOf([&] { page.Parse(); });
  EXPECT_EQ(missing.Number(), 9000);
  EXPECT_EQ(missing.Source(), "T_IndexTemp.Parse() - attrTemplatePath");
  EXPECT_EQ(missing.Description(), "首页模板路径不存在！！请查看相关设置！！");

  WriteTemplate("/templates/bad.html",
                "<!--tavro:SqlTopList SqlText='select from where'-->x<!--/tavro:SqlTopList-->");
  // The same page object is reused with a new template path. Init is not called again.
  page.SetTemplatePath(MapPath("/templates/bad.html"));
  CmsError bad = ErrorOf([&] { page.Parse(); });
  // Source is a " - "-joined chain of callers. rfind with position 0 is a prefix test, so only the
  // frames down to GetRecordSet are fixed, and whatever the database layer adds after them is
  // free.
  EXPECT_EQ(bad.Source().rfind("T_IndexTemp.Parse() - T_IndexTemp.ParseTag() - "
                               "T_SqlTopList.Parse() - T_SqlTopList.GetRecordSet() - ",
                               0),
            0u)
      << bad.Source();
  // Neither failed Parse leaves /index.html behind.
  EXPECT_FALSE(PageExists("/index.html"));
}

// page chooses which template class renders a one-tag template. message is the exact text expected
// where the tag stood.
struct UnsupportedCase {
  const char* page;
  const char* tag;
  const char* message;
};

TEST_F(PageTemplates, EachPageNamesTheTagsItDoesNotSupport) {
  const UnsupportedCase cases[] = {
      {"index", "<!--tavro:List--><!--/tavro:List-->", "在站点首页模板中不支持中[:list]标签！！"},
      {"index", "<!--tavro:PageCount--><!--/tavro:PageCount-->",
       "在站点首页模板中不支持中[:pagecount]标签！！"},
      {"index", "<!--tavro:ContentField/-->", "在站点首页模板中不支持中[:contentfield]标签！！"},
      {"channel", "<!--tavro:SqlTopList SqlText='select 1'--><!--/tavro:SqlTopList-->",
       "在频道首页中不支持[:sqltoplist]标签！！！"},
      {"channel", "<!--tavro:Correlation--><!--/tavro:Correlation-->",
       "在频道首页中不支持[:correlation]标签！！！"},
      {"additive", "<!--tavro:Additive AdditiveName='footer'/-->",
       "在站点首页模板中不支持 :additive 标签"},
      {"additive", "<!--tavro:List--><!--/tavro:List-->", "在站点首页模板中不支持 :list 标签"},
      {"additive", "<!--tavro:SqlTopList SqlText='select 1'--><!--/tavro:SqlTopList-->",
       "在站点首页模板中不支持 :sqltoplist 标签"},
      {"detail", "<!--tavro:TopList--><!--/tavro:TopList-->",
       "在详细页中不支持[:toplist]标签！！！"},
      {"detail", "<!--tavro:Navigation/-->", "在详细页中不支持[:navigation]标签！！！"},
      {"detail", "<!--tavro:Unknown/-->", "在详细页中不支持[:unknown]标签！！！"},
  };
  for (const UnsupportedCase& c : cases) {
    const std::string page = c.page;
    // The tag is wrapped in brackets, so the expected output shows that the replacement sits
    // exactly in the tag's place with nothing added around it.
    WriteTemplate("/templates/one.html", std::string("[") + c.tag + "]");
    std::string out;
    if (page == "index") {
      T_IndexTemp t;
      t.SetTemplatePath(MapPath("/templates/one.html"));
      t.SetOutputPath(MapPath("/one.html"));
      t.Init(ctx());
      t.Parse();
      out = ReadPage("/one.html");
    } else if (page == "channel") {
      // sports keeps this IndexTemplate after the loop. Tests later in this fixture set their own
      // templates before relying on it.
      SetChannel(sports, "IndexTemplate", Variant("/templates/one.html"));
      GenerateChannel(sports);
      out = ReadPage("/sports/index.html");
    } else if (page == "additive") {
      T_AdditiveTemp t;
      t.SetAdditiveTemplate(MapPath("/templates/one.html"));
      // The additive page gets a folder and a file name separately. The output is the folder plus
      // the name, here /one.html.
      t.SetOutputPath(MapPath("/"));
      t.SetFileName("one.html");
      t.Init(ctx());
      t.Parse();
      out = ReadPage("/one.html");
    } else {
      SetChannel(sports, "DetailTemplate", Variant("/templates/one.html"));
      // football's page is read from the path GenerateArticle answers, so the check does not
      // depend on the naming rule.
      out = ReadPage(GenerateArticle(football));
    }
    EXPECT_EQ(out, std::string("[") + c.message + "]\r\n") << page << " " << c.tag;
  }
}

TEST_F(PageTemplates, ExtraPages) {
  // The quotes, the backslash and the CRLF in this template are what the .JS golden has to carry
  // inside one document.write string. The Navigation and TopList lines exercise tags an additive
  // page supports.
  WriteTemplate("/templates/footer.html",
                "<div class=\"foot\">© 'Tavro' \\ <!--tavro:ChannelField ChannelID='" +
                    std::to_string(sports) +
                    "'/--></div>\r\n"
                    "<p><!--tavro:TopList number='2'--><!--tavro:ContentField/-->;"
                    "<!--/tavro:TopList--></p>\n"
                    "<p><!--tavro:Position/--></p>\n"
                    "<p><!--tavro:Navigation ChannelID='" +
                    std::to_string(news) + "' HasIndex='false' Cols='2'/--></p>");
  auto generate = [&](const std::string& tpl, const std::string& folder, const std::string& file,
                      int64_t channel) {
    T_AdditiveTemp page;
    // Every page built here uses AdditiveID 1. Only the template, folder, file name and channel
    // vary between calls.
    page.SetAdditiveID(1);
    page.SetAdditiveTemplate(MapPath(tpl));
    page.SetOutputPath(MapPath(folder));
    page.SetFileName(file);
    page.SetChannelID(static_cast<int32_t>(channel));
    page.Init(ctx());
    return page.Parse();
  };
  // A channel's page: TopList falls back to the page's channel.
  EXPECT_TRUE(generate("/templates/footer.html", "/sports/", "footer.html", sports));
  ExpectGolden("additive_footer.html", ReadPage("/sports/footer.html"));
  // A script file from an HTML template: one document.write statement.
  EXPECT_TRUE(generate("/templates/footer.html", "/", "Footer.JS", 0));
  ExpectGolden("additive_footer.js", ReadPage("/Footer.JS"));
  // From a script template: written as it is.
  WriteTemplate("/templates/menu.js", "var menu = '<!--tavro:ChannelField ChannelID='" +
                                          std::to_string(news) + "'/-->';");
  // A .js template is written out as-is after its tags are filled. '新闻' is the name of the news
  // channel.
  EXPECT_TRUE(generate("/templates/menu.js", "/news", "menu.js", news));
  EXPECT_EQ(ReadPage("/news/menu.js"), "var menu = '新闻';\r\n");

  CmsError missing = ErrorOf([&] { generate("/templates/none.html", "/", "x.html", 0); });
  // A missing template gives 10000, with a Source chain that runs through
  // TemplateCommon.GetFileContent.
  EXPECT_EQ(missing.Number(), 10000);
  EXPECT_EQ(missing.Source(),
            "T_AdditiveTemp.Parse() - TemplateCommon.GetFileContent() - FilePath");
  // A file name that climbs out of its folder is refused.
  EXPECT_EQ(
      ErrorOf([&] { generate("/templates/footer.html", "/sports", "../x.html", 0); }).Number(),
      8000);
  EXPECT_FALSE(PageExists("/x.html"));
}

TEST_F(PageTemplates, MultiPageArticle) {
  WriteTemplate(
      "/templates/detail.html",
      "<html><head><title><!--tavro:ContentField FieldName='title'/--></title></head>\n<body>\n"
      "<p><!--tavro:Position/--></p>\n"
      "<p><!--tavro:ChannelField/--> <!--tavro:ChannelField ChannelID='" +
          std::to_string(sports) +
          "'/--></p>\n"
          "<div class=\"body\"><!--tavro:ContentField FieldName='content'/--></div>\n"
          "<div class=\"bar\"><!--tavro:PageCount CurPageCss='cur'--><!--tavro:previous/--> "
          "<!--tavro:page/--> <!--tavro:next/--><!--/tavro:PageCount--></div>\n"
          "<p><!--tavro:ContentField FieldName='publictime' DateFormat='1'/--> "
          "<!--tavro:ContentField FieldName='author'/--></p>\n"
          "<ul><!--tavro:Correlation AutoSearch='true' ChannelScope='1'--><li><!--tavro:"
          "ContentField/--></li><!--/tavro:Correlation--></ul>\n"
          "<!--tavro:Additive AdditiveName='footer'/-->\n"
          "<!--tavro:CustomField FieldName='price'/-->\n"
          "<!--tavro:TopList--><!--/tavro:TopList-->\n"
          "<!--tavro:ContentField FieldName='title'/-->\n"
          "</body></html>");
  // Keywords feed the Correlation tag with AutoSearch. The stored ArticlePath must survive
  // regeneration unchanged.
  conn().Execute("update Article set Keywords = ?, ArticlePath = ? where ArticleID = ?",
                 {Variant("经济"), Variant("/news/world/2006/06/03/20060603090000_123.html"),
                  Variant(longReport)});
  bool written = false;
  // Regeneration keeps the stored path.
  EXPECT_EQ(GenerateArticle(longReport, &written),
            "/news/world/2006/06/03/20060603090000_123.html");
  // written confirms Parse succeeded. The path check alone would also pass when Parse wrote
  // nothing.
  EXPECT_TRUE(written);
  const std::string folder = "/news/world/2006/06/03/";
  // The content splits into three parts. Part N goes to stem_N.html next to part 1, the same
  // naming rule as T_PageCount::FileName.
  ExpectGolden("detail_page1.html", ReadPage(folder + "20060603090000_123.html"));
  ExpectGolden("detail_page2.html", ReadPage(folder + "20060603090000_123_2.html"));
  const std::string third = ReadPage(folder + "20060603090000_123_3.html");
  ExpectGolden("detail_page3.html", third);
  // The third part ends with the two blanks put after the body.
  EXPECT_NE(third.find("<p>第三页</p>  </div>"), std::string::npos);
  EXPECT_FALSE(PageExists(folder + "20060603090000_123_4.html"));

  // Fewer pages on regeneration: the files beyond the new count stay.
  conn().Execute("update Article set Content = ? where ArticleID = ?",
                 {Variant("<p>只有一页</p>"), Variant(longReport)});
  GenerateArticle(longReport);
  // With one part, the bar collapses to the current-page span and the body keeps its two trailing
  // blanks.
  const std::string single = ReadPage(folder + "20060603090000_123.html");
  EXPECT_NE(single.find("<div class=\"bar\"><span class=\"cur\">1</span></div>"),
            std::string::npos);
  EXPECT_NE(single.find("<p>只有一页</p>  </div>"), std::string::npos);
  // Only page 1 is rewritten. The _3 file from the earlier run is left as it was.
  EXPECT_TRUE(PageExists(folder + "20060603090000_123_3.html"));
}

// Server directives typed into article or channel fields (or collected with an article) reach
// the page as text, never as directives; the template's own directives stay.
TEST_F(PageTemplates, DirectivesFromTheDatabaseReachThePageAsText) {
  // The neutral form changes only the leading "<" to "&lt;". The rest of the directive stays byte
  // for byte.
  const std::string directive = "<!--#include virtual=\"/self.html\"-->";
  const std::string neutral = "&lt;!--#include virtual=\"/self.html\"-->";
  WriteTemplate("/templates/detail.html",
                "<title><!--tavro:ContentField FieldName='title'/--></title>"
                "<p><!--tavro:ContentField FieldName='author'/--></p>"
                "<p><!--tavro:Position/--></p><p><!--tavro:ChannelField/--></p>"
                "<div><!--tavro:ContentField FieldName='content'/--></div>"
                "<!--#include file=\"/footer.html\" -->");
  // The title carries the directive twice, so the checks show that every occurrence is
  // neutralised, not just the first.
  conn().Execute("update Article set Title = ?, Author = ?, Content = ? where ArticleID = ?",
                 {Variant("t" + directive + directive), Variant(directive),
                  Variant("<p>" + directive + "</p>"), Variant(longReport)});
  // The channel name reaches the page through both Position and ChannelField.
  SetChannel(world, "ChannelName", Variant("w" + directive));
  const std::string path = GenerateArticle(longReport);
  const std::string page = ReadPage(path);
  EXPECT_EQ(page.find("<!--#include virtual"), std::string::npos) << page;
  EXPECT_NE(page.find("<title>t" + neutral + neutral + "</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>" + neutral + "</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("<div><p>" + neutral + "</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("w" + neutral), std::string::npos) << page;
  EXPECT_NE(page.find("<!--#include file=\"/footer.html\" -->"), std::string::npos) << page;

  // The same title in a channel's list and the site index.
  conn().Execute("update Article set Title = ? where ArticleID = ?",
                 {Variant("t" + directive), Variant(chinaIds.front())});
  EXPECT_TRUE(GenerateChannel(china));
  const std::string index = ReadPage("/news/china/index.html") +
                            ReadPage("/news/china/index_2.html") +
                            ReadPage("/news/china/index_3.html");
  EXPECT_EQ(index.find("<!--#include virtual"), std::string::npos) << index;
  EXPECT_NE(index.find("t" + neutral), std::string::npos) << index;
}

TEST_F(PageTemplates, ArticleWithoutPlaceholderOrWithOtherMarkerCase) {
  // watch's content holds the split marker with a blank before "/".
  WriteTemplate("/templates/detail.html",
                "<!--tavro:ContentField FieldName='content'/-->|<!--tavro:PageCount "
                "CurPageCss='c'--><!--tavro:page/--><!--/tavro:PageCount-->");
  conn().Execute("update Article set Content = ? where ArticleID = ?",
                 {Variant("<p>a</p><!--tavro:split /--><p>b</p>"), Variant(watch)});
  EXPECT_EQ(GenerateArticle(watch), "/news/world/watch.html");
  EXPECT_EQ(ReadPage("/news/world/watch.html"),
            "<p>a</p><!--tavro:split /--><p>b</p>  |<span class=\"c\">1</span>\r\n");
  EXPECT_FALSE(PageExists("/news/world/watch_2.html"));

  // No placeholder: one page; a page-number tag on it stays as written.
  WriteTemplate("/templates/detail.html",
                "<!--tavro:ContentField/--><!--tavro:PageCount--><!--/tavro:PageCount-->");
  GenerateArticle(outlook);
  // ContentField without FieldName renders the title. The PageCount block, having no sub-tags, is
  // copied out unparsed.
  EXPECT_EQ(ReadPage("/news/world/outlook.html"),
            "世界经济展望<!--tavro:PageCount--><!--/tavro:PageCount-->\r\n");
}

TEST_F(PageTemplates, ArticleFolderFollowsTheNamingRule) {
  SetChannel(sports, "DetailTemplate", Variant("/templates/simple.html"));
  struct RuleCase {
    int rule;
    const char* channelPath;
  };
  // Each rule is paired with a channel path with or without a trailing slash. Paths must come out
  // as "/sports/" plus the folder either way.
  const RuleCase cases[] = {{1, "/sports"},  {2, "/sports/"}, {3, "/sports/"}, {4, "/sports"},
                            {5, "/sports/"}, {0, "/sports/"}, {9, "/sports"}};
  for (const RuleCase& c : cases) {
    SetChannel(sports, "NamedRule", Variant(c.rule));
    SetChannel(sports, "ChannelPath", Variant(c.channelPath));
    const int64_t article = NewSportsArticle("规则" + std::to_string(c.rule));
    const DateTime before = DateTime::Now();
    const std::string path = GenerateArticle(article);
    const DateTime after = DateTime::Now();
    bool matched = false;
    // The clock is read before and after generation. A second boundary crossed during Parse still
    // matches one of the two readings.
    for (const DateTime& when : {before, after}) {
      std::string folder = T_DetailTemp::DateFolder(c.rule, when);
      // An empty DateFolder adds no slash, so those rules put the file directly under /sports/.
      if (!folder.empty()) folder += "/";
      const std::string day = std::to_string(when.year) + Two(when.month) + Two(when.day);
      // The name is the day's 8 digits, six time digits, "_", and three digits from 100 to 999.
      matched = matched || std::regex_match(path, std::regex("/sports/" + folder + day +
                                                             R"(\d{6}_[1-9]\d\d\.html)"));
    }
    EXPECT_TRUE(matched) << c.rule << ": " << path;
    EXPECT_EQ(ReadPage(path), "<h1>规则" + std::to_string(c.rule) + "</h1>\r\n");
  }
  // For each rule the folder comes out as: 1 gives year/month/day, 2 the same joined with "-", 3
  // year/month, 4 year-month, 5 the year alone, and any other rule an empty folder.
  EXPECT_EQ(T_DetailTemp::DateFolder(1, DateTime{2006, 5, 12, 14, 5, 9}), "2006/05/12");
  EXPECT_EQ(T_DetailTemp::DateFolder(2, DateTime{2006, 5, 2, 0, 0, 5}), "2006-05-02");
  EXPECT_EQ(T_DetailTemp::DateFolder(3, DateTime{2006, 5, 12, 0, 0, 5}), "2006/05");
  EXPECT_EQ(T_DetailTemp::DateFolder(4, DateTime{2006, 5, 12, 0, 0, 5}), "2006-05");
  EXPECT_EQ(T_DetailTemp::DateFolder(5, DateTime{2006, 5, 12, 0, 0, 5}), "2006");
  EXPECT_EQ(T_DetailTemp::DateFolder(6, DateTime{2006, 5, 12, 0, 0, 5}), "");
  // The stem is the 14 digits of date and time, "_", and the number, as in "..._537".
  EXPECT_EQ(T_DetailTemp::StemText(DateTime{2006, 5, 12, 0, 0, 5}, 537), "20060512000005_537");
}

TEST_F(PageTemplates, ArticlePathIsKeptOnRegeneration) {
  SetChannel(sports, "DetailTemplate", Variant("/templates/simple.html"));
  const int64_t article = NewSportsArticle("保持地址");
  const std::string first = GenerateArticle(article);
  ASSERT_TRUE(PageExists(first));
  // A changed naming rule does not move the article.
  SetChannel(sports, "NamedRule", Variant(0));
  // Once stored, the path is reused, so a new NamedRule does not move the article.
  EXPECT_EQ(GenerateArticle(article), first);
  EXPECT_TRUE(PageExists(first));
  // A changed extension renames it; the old file goes.
  SetChannel(sports, "FileExpend", Variant(".htm"));
  const std::string renamed = GenerateArticle(article);
  // Dropping the 5 characters ".html" and adding ".htm" gives the new path. The file at the old
  // path is removed.
  EXPECT_EQ(renamed, first.substr(0, first.size() - 5) + ".htm");
  EXPECT_TRUE(PageExists(renamed));
  EXPECT_FALSE(PageExists(first));
}

TEST_F(PageTemplates, ArticleGoneOrMissing) {
  SetChannel(sports, "DetailTemplate", Variant("/templates/simple.html"));
  const int64_t article = NewSportsArticle("将被删除");
  T_DetailTemp page;
  page.SetArticleID(static_cast<int32_t>(article));
  // Init runs while the article still exists. The row is deleted only between Init and Parse.
  page.Init(ctx());
  const std::string path = ArticlePath(article);
  EXPECT_FALSE(path.empty());
  conn().Execute("delete from Article where ArticleID = ?", {Variant(article)});
  // Parse answers false for an article deleted after Init, and no file is left at its stored path.
  EXPECT_FALSE(page.Parse());
  EXPECT_FALSE(PageExists(path));

  T_DetailTemp none;
  none.SetArticleID(999999);
  // An ID with no row fails already in Init, with 3021.
  EXPECT_EQ(ErrorOf([&] { none.Init(ctx()); }).Number(), 3021);
}

TEST_F(PageTemplates, ManyArticlesInOneSecondGetTheirOwnPages) {
  SetChannel(sports, "DetailTemplate", Variant("/templates/simple.html"));
  // Rule 0 puts all 120 files in /sports/, so stems made in the same second can only differ by
  // their three-digit number.
  SetChannel(sports, "NamedRule", Variant(0));
  std::vector<int64_t> articles;
  for (int i = 0; i < 120; ++i) articles.push_back(NewSportsArticle("快讯" + std::to_string(i)));
  std::set<std::string> paths;
  for (size_t i = 0; i < articles.size(); ++i) {
    const std::string path = GenerateArticle(articles[i]);
    paths.insert(path);
    EXPECT_EQ(ReadPage(path), "<h1>快讯" + std::to_string(i) + "</h1>\r\n");
  }
  // Each article got its own path. The 900 numbers per second leave room for all 120 even within
  // one second.
  EXPECT_EQ(paths.size(), articles.size());
}

TEST_F(PageTemplates, NewStemAvoidsPathsOfOtherArticlesAndFiles) {
  SetChannel(sports, "DetailTemplate", Variant("/templates/simple.html"));
  SetChannel(sports, "NamedRule", Variant(0));
  // Every stem of the next six seconds is taken: by a file (even seconds) or by another
  // article's path (odd seconds).
  const DateTime start = DateTime::Now();
  std::set<std::string> taken;
  {
    // All 5400 placeholders go in one transaction. The even seconds are taken by files, the odd
    // seconds by other articles' stored paths, so both kinds of collision are tested.
    Transaction tx(conn());
    for (int s = 0; s < 6; ++s) {
      const DateTime when = start.AddSeconds(s);
      for (int n = 100; n <= 999; ++n) {
        const std::string path = "/sports/" + T_DetailTemp::StemText(when, n) + ".html";
        taken.insert(path);
        if (s % 2 == 0) {
          // An empty file is enough to take a name. The check at the end reads these files back as
          // still empty.
          Files::WriteBytes(MapPath(path), "");
        } else {
          conn().Execute("insert into Article (ChannelID, Title, ArticlePath) values (?, ?, ?)",
                         {Variant(sports), Variant("占位"), Variant(path)});
        }
      }
    }
    tx.Commit();
  }
  const int64_t article = NewSportsArticle("新文章");
  const std::string path = GenerateArticle(article);
  // The chosen path is none of the 5400 taken names.
  EXPECT_EQ(taken.count(path), 0u) << path;
  EXPECT_EQ(ReadPage(path), "<h1>新文章</h1>\r\n");
  // The stem moved past the taken seconds.
  EXPECT_GT(path.substr(8, 14), T_DetailTemp::StemText(start.AddSeconds(5), 100).substr(0, 14));
  // The files that were there are untouched.
  for (int n = 100; n <= 999; n += 97) {
    EXPECT_EQ(Files::ReadBytes(MapPath("/sports/" + T_DetailTemp::StemText(start, n) + ".html")),
              "");
  }
}

}  // namespace
}  // namespace tavro
