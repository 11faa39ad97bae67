// Collection runs and the rule test against foreign sites served on this machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collect/CollectSite.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Regex.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class CollectRunTest : public CollectSite {
 protected:
  std::string Row(int64_t articleId, const std::string& column) {
    return ArticleColumn(conn(), static_cast<int>(articleId), column).ToText();
  }
  // Expects exactly one article and returns the largest ArticleID, which is then that article's
  // id.
  int64_t OnlyArticle() {
    EXPECT_EQ(Count("select count(*) from Article"), 1);
    return Count("select max(ArticleID) from Article");
  }
  // The files of an upload folder (site path).
  std::vector<std::string> FilesOf(const std::string& folder) {
    // A folder that does not exist gives an empty list. A run that saved no pictures therefore
    // compares as zero files instead of failing on the missing folder.
    return Files::FolderExists(site() + folder) ? Files::ListFiles(site() + folder)
                                                : std::vector<std::string>{};
  }
  // Start and End frame the progress of one rule, named as the rule's site name.
  std::string Start(const std::string& name) {
    return "<div class='font_jingjie'>-------------[" + name + "]--开始采集-------------</div>";
  }
  std::string End(const std::string& name) {
    return "<div class='font_jingjie'>-------------[" + name + "]--采集完毕-------------</div>";
  }
  // One line per list entry the run tries, numbered from 1.
  static std::string Entry(int n) {
    return "<div class='font_jingjie'>第" + std::to_string(n) + "条</div>";
  }
  static constexpr const char* kFailed =
      "<div class='font_jingjie'>采集失败,目标内容不正确或已改变！！</div>";
  static constexpr const char* kAdding =
      "<div class='font_jingjie'>正在处理,并向数据库添加数据</div>";
  static constexpr const char* kAdded = "<div class='font_jingjie'>成功加入数据库</div>";

  // The body the three pages of a1 give once its first picture is saved at `picture`.
  std::string ExpectedBody(const std::string& prefix, const std::string& picture) {
    // The three page bodies are joined with the split comment. Only the first picture becomes the
    // local path. The second keeps its remote address because its download fails, as
    // MissingPictureLine reports.
    return "<p>第一页正文。<img src=\"" + picture + "\" /> <a href=\"" +
           server().Url("/other/x.html") +
           "\">链接</a> <a href=\"#top\">顶部</a> <a href=\"javascript:go()\">脚本</a></p>"
           "<!--Tavro:Split /--><p>第二页正文。<img src=\"" +
           server().Url(prefix + "/pics/missing.jpg") +
           "\" /></p><!--Tavro:Split /--><p onmouseover=\"steal()\">第三页正文。</p>";
  }
  std::string MissingPictureLine(const std::string& prefix) {
    const std::string url = server().Url(prefix + "/pics/missing.jpg");
    // The failing address appears twice: once as the address kept in the body and once inside the
    // download error.
    return "<span class='font_jingjie'>图片保存失败,保留远程地址：" + url +
           " (远程文件下载失败：HTTP 404 " + url + ")</span>";
  }
};

TEST_F(CollectRunTest, CollectsAUtf8SiteAndSkipsDuplicatesOnTheSecondRun) {
  const int rule = AddRule(RuleForm("/utf8"));
  RecordingResponse first = RunPick(std::to_string(rule));
  ASSERT_EQ(ErrorInfoOf(first.Body()), "<no error>") << first.Body();
  const std::string a1 = server().Url("/utf8/a1.html");
  // Only entry 1 is collected. Entries 2 and 3 each end with kFailed, and no other line appears
  // between the markers.
  EXPECT_EQ(ProgressLines(first.Body()),
            (std::vector<std::string>{
                Start("UTF站"), Entry(1),
                "<div><a href=\"" + a1 + "\" target=\"_Blank\">标题:春天的消息</a></div>",
                "时间:2006-05-12 14:05", kAdding, MissingPictureLine("/utf8"), kAdded, Entry(2),
                kFailed, Entry(3), kFailed, End("UTF站")}));

  const int64_t id = OnlyArticle();
  const std::string upload = Row(id, "UploadPath");
  // The upload path is the channel's upload folder plus a generation stamp: 14 digits, an
  // underscore and 3 digits.
  EXPECT_TRUE(Regex(R"(^/up/news/\d{14}_\d{3}$)").Test(upload)) << upload;
  const std::vector<std::string> files = FilesOf(upload);
  ASSERT_EQ(files.size(), 1u);
  // The one saved file is the first picture, named "Tavro" plus a stamp, and holds the served
  // bytes unchanged.
  EXPECT_TRUE(Regex(R"(^Tavro\d{14}_\d{3}\.jpg$)").Test(files[0])) << files[0];
  EXPECT_EQ(Files::ReadBytes(site() + upload + "/" + files[0]), kPictureBytes);
  EXPECT_EQ(Row(id, "Content"), ExpectedBody("/utf8", upload + "/" + files[0]));
  EXPECT_EQ(Row(id, "Title"), "春天的消息");
  EXPECT_EQ(Row(id, "Author"), "记者 甲");
  EXPECT_EQ(Row(id, "Source"), "新华社");
  EXPECT_EQ(Row(id, "SourcePath"), a1);
  EXPECT_EQ(Row(id, "ChannelID"), std::to_string(channel()));
  // The publisher is the administrator signed in on the host's session.
  EXPECT_EQ(Row(id, "PublicManID"), host().Sess().Get("AdminId").ToText());
  // With no state argument to RuleForm, the collected article stays unpublished.
  EXPECT_EQ(Row(id, "IsRelease"), "0");
  // The run writes exactly one log row naming the collected rule's id.
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ? and Description = ?",
                  {Variant("采集信息"), Variant("编号集合：" + std::to_string(rule))}),
            1);
  // A finished run ends with the way back to the rule list.
  EXPECT_NE(
      first.Body().find("setBackURL('/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl')"),
      std::string::npos)
      << first.Body();
  // Each page was fetched once; the third page's link back to the first ended the paging.
  EXPECT_EQ(server().Hits("/utf8/a1.html"), 1);
  EXPECT_EQ(server().Hits("/utf8/a1_3.html"), 1);

  // A second run of the same rule recognises the article by its address and title, reports it as
  // existing, and stores nothing new.
  RecordingResponse second = RunPick(std::to_string(rule));
  EXPECT_EQ(
      ProgressLines(second.Body()),
      (std::vector<std::string>{Start("UTF站"), Entry(1),
                                "<a href=\"" + a1 +
                                    "\" target=\"_Blank\">标题:春天的消息</a>----<span  "
                                    "class='font_jingjie'>该新闻已经存在,不予采集</span><br />",
                                Entry(2), kFailed, Entry(3), kFailed, End("UTF站")}));
  EXPECT_EQ(Count("select count(*) from Article"), 1);
}

TEST_F(CollectRunTest, CollectsAGbkSiteAndPublishesAsTheRuleSays) {
  // State 2 both stores and publishes, so IsRelease is 1, the article page exists and the channel
  // index is written.
  const int rule = AddRule(RuleForm("/gbk", 2));
  RecordingResponse r = RunPick(std::to_string(rule));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  const std::vector<std::string> lines = ProgressLines(r.Body());
  // At least 8 lines are required so that lines[2], the title line, can be read.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[2], "<div><a href=\"" + server().Url("/gbk/a1.html") +
                          "\" target=\"_Blank\">标题:春天的消息</a></div>");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "采集后状态为直接发布文件, 文件发布中"),
            lines.end());

  const int64_t id = OnlyArticle();
  const std::string upload = Row(id, "UploadPath");
  const std::vector<std::string> files = FilesOf(upload);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Row(id, "Content"), ExpectedBody("/gbk", upload + "/" + files[0]));
  EXPECT_EQ(Row(id, "Author"), "记者 甲");
  EXPECT_EQ(Row(id, "IsRelease"), "1");
  const std::string page = Row(id, "ArticlePath");
  ASSERT_FALSE(page.empty());
  // The published page is GB2312, so it is read with that code page before searching.
  EXPECT_NE(Files::ReadText(site() + page, "GB2312").find("<h1>春天的消息</h1>"),
            std::string::npos);
  EXPECT_TRUE(Files::FileExists(site() + "/news/index.html"));
}

TEST_F(CollectRunTest, AShortUndeclaredGb2312PageIsReadAsGb18030) {
  // Four Chinese characters: too few for detection, which would name windows-1252.
  const std::string article =
      "<html><body><h1>公告</h1><div id=\"body\"><p>Price: 100 yuan. 欢迎</p></div></body></html>";
  server().Set("/short/list.html",
               "<html><body><ul id=\"news\"><li><a href=\"a1.html\">x</a></li></ul></body></html>",
               "text/html");
  // GB2312 bytes are served under a content type with no charset, so the page declares no
  // encoding.
  server().Set("/short/a1.html", Codepage::FromUtf8(article, "GB2312"), "text/html");
  Fields form = RuleForm("/utf8");
  // This reuses the UTF-8 rule's form, pointing its site and list addresses at the /short pages.
  for (auto& [name, value] : form) {
    if (name == "SiteUrl") value = server().Url("/short/");
    if (name == "PickUrl") value = server().Url("/short/list.html");
  }
  RecordingResponse r = RunPick(std::to_string(AddRule(form)), "10", false);
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  const int64_t id = OnlyArticle();
  EXPECT_EQ(Row(id, "Title"), "公告");
  EXPECT_EQ(Row(id, "Content"), "<p>Price: 100 yuan. 欢迎</p>");
}

TEST_F(CollectRunTest, StateOneGeneratesWithoutPublishing) {
  const int rule = AddRule(RuleForm("/utf8", 1));
  RecordingResponse r = RunPick(std::to_string(rule), "1", false);
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  const std::vector<std::string> lines = ProgressLines(r.Body());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "采集后状态为直接生成静态文件, 文件生成中"),
            lines.end());
  EXPECT_EQ(lines.back(), End("UTF站"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Entry(2)), 0);  // PickNum 1
  const int64_t id = OnlyArticle();
  EXPECT_EQ(Row(id, "IsRelease"), "0");
  // State 1 writes the article's file even though the article stays unpublished.
  EXPECT_TRUE(Files::FileExists(site() + Row(id, "ArticlePath")));
  // Without IsSaveImage the pictures keep their (absolute) foreign addresses.
  EXPECT_NE(Row(id, "Content").find(server().Url("/utf8/pics/p1.jpg")), std::string::npos);
  // No upload files are expected because the pictures were not saved.
  EXPECT_TRUE(FilesOf(Row(id, "UploadPath")).empty());
}

TEST_F(CollectRunTest, CleansTheBodyAndRecordsTheJournalWhenSynchronisationIsOn) {
  // Synchronisation is switched on for the application before the run, which is what makes the
  // journal row appear.
  host().App().Set("IsOpenContentSynchro", Variant("True"));
  const int rule = AddRule(RuleForm("/gbk", 2));
  InProcessRequest request;
  // Anchor and image clearing come in the query string. The expected body keeps the link texts but
  // no tags or pictures, while the onmouseover attribute stays.
  request.Form("Pick", std::to_string(rule))
      .Form("PickNum", "1")
      .Query("IsClearAnchor", "1")
      .Query("IsClearImage", "true");
  RecordingResponse r = Call("ActionPick.Pick", std::move(request));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  const int64_t id = OnlyArticle();
  EXPECT_EQ(Row(id, "Content"),
            "<p>第一页正文。 链接 顶部 脚本</p><!--Tavro:Split /--><p>第二页正文。</p>"
            "<!--Tavro:Split /--><p onmouseover=\"steal()\">第三页正文。</p>");
  const std::vector<std::string> lines = ProgressLines(r.Body());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "形成同步信息！"), lines.end());
  // Exactly one journal row ties the new article to the rule's channel.
  EXPECT_EQ(Count("select count(*) from SynchroInfo where ArticleID = ? and ChannelID = ?",
                  {Variant(id), Variant(channel())}),
            1);
}

TEST_F(CollectRunTest, ComparesTheStoredFormsOfLongTitles) {
  // Both pages carry the same 60-character title. It is stored cut to 50 characters, and the
  // second entry must still be found as a duplicate of the first.
  const std::string title(60, 'T');
  server().Set("/long/list.html",
               "<ul id=\"news\"><a href=\"l1.html\">1</a><a href=\"l2.html\">2</a></ul>",
               "text/html; charset=utf-8");
  for (const char* page : {"/long/l1.html", "/long/l2.html"}) {
    server().Set(page, "<h1>" + title + "</h1><div id=\"body\">正文</div>",
                 "text/html; charset=utf-8");
  }
  Fields form = RuleForm("/utf8");
  for (auto& [name, value] : form) {
    if (name == "PickUrl") value = server().Url("/long/list.html");
  }
  const int rule = AddRule(form);
  RecordingResponse r = RunPick(std::to_string(rule));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  EXPECT_EQ(Row(OnlyArticle(), "Title"), std::string(50, 'T'));
  const std::vector<std::string> lines = ProgressLines(r.Body());
  // Nine lines: the second-to-last line is the second entry's duplicate report.
  ASSERT_EQ(lines.size(), 9u) << r.Body();
  EXPECT_NE(lines[7].find("该新闻已经存在,不予采集"), std::string::npos) << lines[7];
}

TEST_F(CollectRunTest, StopsPagingAtNineteenFurtherPagesAndKeepsTheArticle) {
  server().Set("/many/list.html", "<ul id=\"news\"><a href=\"p1.html\">1</a></ul>",
               "text/html; charset=utf-8");
  // Each page links to the next, up to p25. The run keeps pages 1 to 20, which is the first page
  // and 19 further pages.
  for (int i = 1; i <= 25; ++i) {
    server().Set("/many/p" + std::to_string(i) + ".html",
                 "<h1>多页</h1><div id=\"body\">" + std::to_string(i) +
                     "</div><div class=\"pages\"><a href=\"p" + std::to_string(i + 1) +
                     ".html\">下一页</a></div>",
                 "text/html; charset=utf-8");
  }
  Fields form = RuleForm("/utf8");
  for (auto& [name, value] : form) {
    if (name == "PickUrl") value = server().Url("/many/list.html");
  }
  RecordingResponse r = RunPick(std::to_string(AddRule(form)));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  std::string expected = "1";
  // The expected content is "1<!--Tavro:Split /-->2…<!--Tavro:Split /-->20".
  for (int i = 2; i <= 20; ++i) expected += "<!--Tavro:Split /-->" + std::to_string(i);
  EXPECT_EQ(Row(OnlyArticle(), "Content"), expected);
  EXPECT_EQ(server().Hits("/many/p20.html"), 1);
  EXPECT_EQ(server().Hits("/many/p21.html"), 0);
}

TEST_F(CollectRunTest, ARuleWhoseChannelIsGoneStoresNothing) {
  const int rule = AddRule(RuleForm("/utf8"));
  // With the rule's channel deleted, the run fails before any fetch: no upload folder, no hit on
  // the list page and no log row.
  conn().Execute("delete from Channel where ChannelID = ?", {Variant(channel())});
  RecordingResponse r = RunPick(std::to_string(rule));
  EXPECT_EQ(ErrorInfoOf(r.Body()),
            "ActionPick.Pick()-Pick.Run() - ChannelRS | 采集信息-频道记录集为空！！");
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  EXPECT_FALSE(fs::exists(site() + "/up"));
  EXPECT_EQ(server().Hits("/utf8/list.html"), 0);
  EXPECT_EQ(Count("select count(*) from Log where LogOpr = ?", {Variant("采集信息")}), 0);
}

TEST_F(CollectRunTest, RefusesBadRequestsAndMissingRights) {
  const int rule = AddRule(RuleForm("/utf8"));
  const struct {
    // The cases are an empty rule list, an empty count, and a rule id with no rule.
    std::string pick, num, error;
  } cases[] = {
      {"", "5", "ActionPick.Pick()-PickList | 采集信息-采集列表不能为空！"},
      {std::to_string(rule), "", "ActionPick.Pick()-PickNum | 采集信息-采集条数不能为空！"},
      {"999", "5", "ActionPick.Pick()-Pick.Run() - PickID | 采集信息-采集记录不存在！！"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorInfoOf(RunPick(c.pick, c.num).Body()), c.error) << c.pick << "/" << c.num;
  }
  const int other = AddChannel("other", "/other", "/up/other");
  // A clerk holding AF002 for another channel is refused for this rule's channel.
  SignInAsClerk(other, "AF002");
  EXPECT_EQ(ErrorInfoOf(RunPick(std::to_string(rule)).Body()),
            "ActionPick.Pick()-Purview | 采集信息-没有权限！");
  host().Sess().Clear();
  // Rule 999 does not exist, yet the session error is the one reported, so the sign-in check comes
  // before the rule lookup.
  EXPECT_EQ(ErrorInfoOf(RunPick("999").Body()), "ActionPick.Pick()-Session | 采集信息-没有登入");
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  // None of the refusals fetched the list page or stored an article.
  EXPECT_EQ(server().Hits("/utf8/list.html"), 0);
}

TEST_F(CollectRunTest, AChannelClerkCollectsIntoTheirChannel) {
  const int rule = AddRule(RuleForm("/utf8"));
  // The same right held for the rule's own channel is enough to collect.
  SignInAsClerk(channel(), "AF002");
  RecordingResponse r = RunPick(std::to_string(rule), "1");
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  EXPECT_EQ(Count("select count(*) from Article"), 1);
}

// ---- The rule test ----

class PickTestTest : public CollectRunTest {
 protected:
  // Changes replace values of fields already in RuleForm's form; keys that form lacks are dropped.
  // Step and TestNum go in the query string.
  RecordingResponse TestStep(const std::string& step, const Fields& change = {},
                             const std::string& testNum = "2") {
    Fields form = RuleForm("/utf8");
    for (const auto& [key, value] : change) {
      for (auto& [name, old] : form) {
        if (name == key) old = value;
      }
    }
    InProcessRequest request = FormOf(form);
    request.Query("Step", step).Query("TestNum", testNum);
    return Call("ActionPick.PickTest", std::move(request));
  }
  // Absolute address of a page under /utf8 on the local server.
  std::string U(const std::string& path) { return server().Url("/utf8/" + path); }
};

TEST_F(PickTestTest, StepOneShowsTheListArea) {
  const std::string area = "<ul id=\"news\"><li><a href=\"" + U("a1.html") +
                           "\">春天的消息</a></li><li><a href=\"" + U("a2.html") +
                           "\">没有正文</a></li><li><a href=\"" + U("a3.html") +
                           "\">已删除</a></li></ul>";
  // A step that is not a number gives the same answer as step 1.
  for (const char* step : {"1", "abc"}) {
    RecordingResponse r = TestStep(step);
    EXPECT_EQ(ProgressLines(r.Body()), std::vector<std::string>{area}) << r.Body();
  }
  // A list start marker the list page lacks gives the nothing-found line instead of an area.
  RecordingResponse none = TestStep("1", {{"IndexStart", "<table>"}});
  EXPECT_EQ(ProgressLines(none.Body()), std::vector<std::string>{"没有相应的内容"});
}

TEST_F(PickTestTest, StepTwoListsTheAddresses) {
  RecordingResponse r = TestStep("2");
  std::vector<std::string> expected;
  for (const char* page : {"a1.html", "a2.html", "a3.html"}) {
    expected.push_back("<a href=\"" + U(page) + "\">" + U(page) + "</a>");
  }
  EXPECT_EQ(ProgressLines(r.Body()), expected);
  // An item marker that matches nothing gives the nothing-found line in step 2 as well.
  EXPECT_EQ(ProgressLines(TestStep("2", {{"ItemStart", "<b>"}}).Body()),
            std::vector<std::string>{"没有相应的内容"});
}

TEST_F(PickTestTest, StepThreeShowsTitleAndWholeBodyOfTestNumEntries) {
  RecordingResponse r = TestStep("3");
  // The tester's body differs from a stored run's: the javascript: link shows as "#blocked:", the
  // onmouseover attribute is gone, and both pictures keep their remote addresses.
  const std::string body =
      "<p>第一页正文。<img src=\"" + U("pics/p1.jpg") + "\" /> <a href=\"" +
      server().Url("/other/x.html") +
      "\">链接</a> <a href=\"#top\">顶部</a> <a href=\"#blocked:go()\">脚本</a></p>"
      "<!--Tavro:Split /--><p>第二页正文。<img src=\"" +
      U("pics/missing.jpg") + "\" /></p><!--Tavro:Split /--><p>第三页正文。</p>";
  EXPECT_EQ(
      ProgressLines(r.Body()),
      (std::vector<std::string>{"<h1 class='font_jingjie'>第1条</h1><br/>",
                                "标题：春天的消息<br />", "内容：" + body + "<br />",
                                // The pictures a run would save, as the tester lists them.
                                "图片：<a href=\"" + U("pics/p1.jpg") + "\" target=\"_blank\">" +
                                    U("pics/p1.jpg") + "</a> <a href=\"" + U("pics/missing.jpg") +
                                    "\" target=\"_blank\">" + U("pics/missing.jpg") + "</a> <br />",
                                "<h1 class='font_jingjie'>第2条</h1><br/>", "标题：没有正文<br />",
                                "内容：<br />", "图片：无<br />"}));
  // Testing a rule stores no article.
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  EXPECT_TRUE(ProgressLines(TestStep("4").Body()).empty());
  RecordingResponse none = TestStep("3", {{"ItemStart", "<b>"}});
  // With no items, step 3 prints no progress lines; the nothing-found text is still somewhere in
  // the body.
  EXPECT_TRUE(ProgressLines(none.Body()).empty());
  EXPECT_NE(none.Body().find("没有相应的内容"), std::string::npos);
}

TEST_F(PickTestTest, ChecksRightsAndFlags) {
  // "on" is refused as a type mismatch for the regular-expression flag.
  EXPECT_EQ(ErrorInfoOf(TestStep("1", {{"IndexStartIsRegExp", "on"}}).Body()),
            "ActionPick.PickTest()-IndexStartIsRegExp | 采集测试-类型不匹配");
  const int other = AddChannel("other", "/other", "/up/other");
  SignInAsClerk(other, "AF002");
  EXPECT_EQ(ErrorInfoOf(TestStep("1").Body()),
            "ActionPick.PickTest()-Purview | 采集测试-没有权限！");
  // Both refusals happen before anything is fetched.
  EXPECT_EQ(server().Hits("/utf8/list.html"), 0);
}

TEST_F(PickTestTest, RefusesThisMachineWhenTheSiteDoesNotAllowIt) {
  SiteConfig config = SiteConfig::Load(site());
  config.allowPrivateFetch = false;
  config.Save(site());
  // The changed setting is saved to the site, and the application is started again on the host
  // before the calls below.
  Site::StartApplication(site(), host().App());
  RecordingResponse test = TestStep("1");
  EXPECT_TRUE(ProgressLines(test.Body()).empty());
  // The test response starts with the refusal text and has no progress lines.
  EXPECT_EQ(test.Body().rfind("9000采集索引URL不正确（不允许访问本机或内网地址", 0), 0u)
      << test.Body();
  const int rule = AddRule(RuleForm("/utf8"));
  RecordingResponse run = RunPick(std::to_string(rule));
  // The run says why it found nothing.
  const std::vector<std::string> lines = ProgressLines(run.Body());
  ASSERT_EQ(lines.size(), 2u) << run.Body();
  EXPECT_EQ(
      lines[0].rfind(
          "<span class='font_error'>列表页读取失败：不允许访问本机或内网地址（127.0.0.1）", 0),
      0u)
      << lines[0];
  EXPECT_EQ(lines[1], "被采集连接已经更改");
  // Neither the test nor the run reached the local server.
  EXPECT_EQ(server().Hits("/utf8/list.html"), 0);
}

}  // namespace
}  // namespace tavro::test
