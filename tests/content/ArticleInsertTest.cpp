// Adding articles: the stored row, body pages, flags, custom field values, unused files of the
// upload folder, what follows by the channel's StateAfterAdd, and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArticleSite.h"
#include "content/D_Article.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "support/Expect.h"

namespace tavro::test {
namespace {

// Tests ActionArticle.Insert on one channel whose upload folder is /upload/news/, along with
// loading a row through D_Article and the empty Comment and Top commands. Each test posts an
// ArticleForm through InsertArticle or Call, then reads the new row by LastArticleID and checks
// its columns, the progress lines, the log and the files left in the upload folder. The channel's
// StateAfterAdd decides whether the new article is only stored, generated or published. kSplit is
// the marker stored between body pages, and Upload is the article folder most posts name.
const std::string kSplit = "<!--Tavro:Split /-->";

class ArticleInsert : public ArticleSite {
 protected:
  void SetUp() override {
    ArticleSite::SetUp();
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news", "/upload/news/");
  }

  // A folder of the article's own, one level under the channel's upload folder.
  std::string Upload() const { return "/upload/news/a17"; }

  int news_ = 0;
};

TEST_F(ArticleInsert, StoresTheArticleAndReportsEachStep) {
  // The title contains single quotes to show that it is stored exactly as posted.
  RecordingResponse r = InsertArticle(
      ArticleForm(news_, Upload(), "标题 'A'",
                  {{"CorrelationIDs", "3,5"}, {"ImagePath", "/upload/news/a17/t.jpg"}}));
  const std::string body = r.Body();
  EXPECT_EQ(ErrorInfoOf(body), "<no error>");
  const int id = LastArticleID();

  EXPECT_EQ(ArticleInt(id, "ChannelID"), news_);
  EXPECT_EQ(ArticleText(id, "Title"), "标题 'A'");
  EXPECT_EQ(ArticleText(id, "Source"), "本站");
  EXPECT_EQ(ArticleText(id, "SourcePath"), "http://example.com/");
  EXPECT_EQ(ArticleText(id, "Author"), "记者");
  EXPECT_EQ(ArticleText(id, "Keywords"), "经济");
  EXPECT_EQ(ArticleText(id, "Summary"), "摘要");
  EXPECT_EQ(ArticleText(id, "Content"), "<p>正文</p>");
  EXPECT_EQ(ArticleText(id, "ImagePath"), "/upload/news/a17/t.jpg");
  EXPECT_EQ(ArticleText(id, "UploadPath"), Upload());
  EXPECT_EQ(ArticleText(id, "CorrelationIDs"), "3,5");
  // A new article is stored unreleased, with 0 clicks and no page path.
  EXPECT_EQ(ArticleInt(id, "IsIndexShow"), 1);
  EXPECT_EQ(ArticleInt(id, "IsTop"), 0);
  EXPECT_EQ(ArticleInt(id, "IsCommend"), 1);
  EXPECT_EQ(ArticleInt(id, "IsRelease"), 0);
  EXPECT_EQ(ArticleInt(id, "Clicks"), 0);
  EXPECT_EQ(ArticleText(id, "ArticlePath"), "");
  EXPECT_FALSE(ArticleText(id, "AddTime").empty());
  // The inserter recorded is the session's signed-in administrator.
  EXPECT_EQ(ArticleInt(id, "InsertManID"), host().Sess().Get("AdminId").ToInt64());
  EXPECT_EQ(LastLog(), "新增文章 | 编号：" + std::to_string(id) + ";标题：标题 'A'");

  const std::vector<std::string> expected = {
      "接收页面数据...",
      "验证数据有效性...",
      "处理详细内容分页情况...",
      "处理内容中的图片...",
      "基本信息内容处理...",
      "自定义字段处理...",
      "文章内容处理结束...",
      "垃圾文件处理...",
      "<span class='font_jingjie'>内容信息添加成功，请按确定返回！！</span>"};
  // The folder holds no files, so no removed-file line comes between the steps and the exact nine
  // lines are expected.
  EXPECT_EQ(ProgressLines(body), expected);
  EXPECT_TRUE(body.ends_with(ArticleListScript(news_))) << body;
}

TEST_F(ArticleInsert, BodyPagesAndFlags) {
  struct Case {
    const char* name;
    Fields change;
    std::string content;
    // Digits in that order, e.g. 1, 0 and 1 give "101".
    std::string flags;  // IsIndexShow IsTop IsCommend
  };
  // "no pages": count 0 stores an empty body even though Content1 is sent. "a page not sent":
  // count 2 with only Content1 stores 甲, the marker and nothing after it. An empty flag stores 0,
  // and "1" stores 1.
  const Case cases[] = {
      {"three pages",
       {{"count", "3"}, {"Content1", "甲"}, {"Content2", "乙"}, {"Content3", "丙"}},
       "甲" + kSplit + "乙" + kSplit + "丙",
       "101"},
      {"no pages", {{"count", "0"}, {"Content1", "甲"}}, "", "101"},
      {"a page not sent", {{"count", "2"}, {"Content1", "甲"}}, "甲" + kSplit, "101"},
      {"flags not sent",
       {{"IsIndexShow", "\x01"}, {"IsTop", "\x01"}, {"IsCommend", "\x01"}},
       "<p>正文</p>",
       "000"},
      {"flags empty",
       {{"IsIndexShow", ""}, {"IsTop", "1"}, {"IsCommend", ""}},
       "<p>正文</p>",
       "010"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ++n gives each case its own folder, a171, a172 and so on, so no case reuses a folder that is
    // already taken.
    RecordingResponse r =
        InsertArticle(ArticleForm(news_, Upload() + std::to_string(++n), c.name, c.change));
    ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
    const int id = LastArticleID();
    EXPECT_EQ(ArticleText(id, "Content"), c.content);
    EXPECT_EQ(std::to_string(ArticleInt(id, "IsIndexShow")) +
                  std::to_string(ArticleInt(id, "IsTop")) +
                  std::to_string(ArticleInt(id, "IsCommend")),
              c.flags);
  }
}

TEST_F(ArticleInsert, StoresTheChannelsCustomFieldValues) {
  // The field named empty is posted with an empty value and ends up with no stored value.
  AddField(news_, "color", 1);
  AddField(news_, "tags", 5);
  AddField(news_, "photo", 2);
  AddField(news_, "empty", 1);
  const int sport = AddChannel("体育", "/sport", "/upload/sport/");
  AddField(sport, "team", 1);

  InProcessRequest request = FormOf(ArticleForm(news_, Upload(), "带字段"));
  // A field sent several times arrives joined by ", ".
  request.Form("tags", "a").Form("tags", "b").Form("tags", "c");
  request.Form("color", "red, dark").Form("photo", "/upload/news/a17/s_p.jpg").Form("empty", "");
  // team belongs to the sport channel, so its posted value is not stored for a news article.
  request.Form("team", "ignored");
  RecordingResponse r = Call("ActionArticle.Insert", std::move(request));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  // The ", " between parts is stored as ",", e.g. "red, dark" becomes "red,dark" and the three
  // tags become "a,b,c".
  EXPECT_EQ(FieldValues(LastArticleID()),
            "color=red,dark; photo=/upload/news/a17/s_p.jpg; tags=a,b,c");
}

TEST_F(ArticleInsert, RemovesTheFilesNothingNames) {
  AddField(news_, "attach", 3);
  // s_x.jpg is named by ImagePath and field.doc by the attach value. body.png is named in the body
  // in upper case. y.gif is named by nothing. lone.jpg appears in the body with no slash before
  // it.
  for (const char* name : {"s_x.jpg", "x.jpg", "y.gif", "body.png", "field.doc", "s_lone.jpg"}) {
    WriteSiteFile(Upload() + "/" + name, "bytes");
  }
  WriteSiteFile(Upload() + "/sub/z.gif", "bytes");
  InProcessRequest request = FormOf(ArticleForm(
      news_, Upload(), "清理",
      {{"ImagePath", "/upload/news/a17/s_x.jpg"},
       {"Content1", "<img src=\"/upload/news/a17/BODY.PNG\"> lone.jpg without a slash"}}));
  request.Form("attach", "/upload/news/a17/field.doc");
  RecordingResponse r = Call("ActionArticle.Insert", std::move(request));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");

  // A picture stays with its s_ thumbnail named; sub-folders are not looked at.
  EXPECT_EQ(FilesIn(Upload()), "body.png field.doc s_x.jpg x.jpg");
  EXPECT_TRUE(SiteFileExists(Upload() + "/sub/z.gif"));
  const std::vector<std::string> lines = ProgressLines(r.Body());
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // Each removed file gets its own progress line.
  EXPECT_TRUE(has("<span class='font_jingjie'>删除垃圾文件：y.gif</span>"));
  EXPECT_TRUE(has("<span class='font_jingjie'>删除垃圾文件：s_lone.jpg</span>"));
}

TEST_F(ArticleInsert, ChecksItsFields) {
  struct Case {
    Fields change;
    std::string error;
    int returnChannel;
  };
  // The list script uses the posted channel id as it stands, so 0 and 999 return to their own
  // lists.
  const Case cases[] = {
      {{{"ChannelID", "0"}, {"UploadPath", ""}},
       "ActionArticle.Insert()-ChannelID | 新增文章-频道编号，参数出错！",
       0},
      {{{"UploadPath", ""}},
       "ActionArticle.Insert()-UploadPath | 新增文章-上传路径，参数出错！",
       news_},
      {{{"ChannelID", "999"}},
       "ActionArticle.Insert()-ChannelID | 新增文章-频道编号，参数出错！",
       999},
      {{{"count", "x"}}, "ActionArticle.Insert()-count | 新增文章-类型不匹配: 'x'", news_},
  };
  for (const Case& c : cases) {
    RecordingResponse r = InsertArticle(ArticleForm(news_, Upload(), "t", c.change));
    EXPECT_EQ(ErrorInfoOf(r.Body()), c.error);
    EXPECT_TRUE(r.Body().ends_with(ArticleListScript(c.returnChannel))) << r.Body();
  }
  // No refusal stores a row or writes a log.
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  EXPECT_EQ(LogCount(), 0);
}

// Upload folders and picture paths are site paths of the article's own; nothing outside the
// channel's upload folder is touched.
TEST_F(ArticleInsert, RefusesPathsThatAreNotTheArticlesOwn) {
  AddField(news_, "photo", 2);
  AddChannel("体育", "/sport", "/upload/sport/");
  // An existing article already owns /upload/news/old.
  conn().Insert("Article", "ArticleID",
                {{"ChannelID", Variant(news_)},
                 {"Title", Variant("已有")},
                 {"UploadPath", Variant("/upload/news/old")}});
  WriteSiteFile("/keep.txt", "root file");
  WriteSiteFile("/upload/news/old/a.jpg", "other article's picture");
  WriteSiteFile("/upload/sport/b1/b.jpg", "other channel's picture");
  const std::string outside = "路径超出网站根目录：";
  const std::string notOwn = "上传路径必须是频道上传目录下文章自己的目录！";
  struct Case {
    Fields change;
    std::string error;
  };
  // The channel's upload folder itself, the site root, /data and a folder of another channel are
  // all refused as not the article's own. "/upload/news/old/" with its trailing slash is still
  // recognised as old's folder. For the two-part photo value, only the part that climbs out is
  // named in the error.
  const Case cases[] = {
      {{{"UploadPath", "/upload/news/../../../../etc"}},
       "ActionArticle.Insert()-UploadPath | 新增文章-" + outside + "/upload/news/../../../../etc"},
      {{{"UploadPath", "/"}}, "ActionArticle.Insert()-UploadPath | 新增文章-" + notOwn},
      {{{"UploadPath", "/data"}}, "ActionArticle.Insert()-UploadPath | 新增文章-" + notOwn},
      {{{"UploadPath", "/upload/news/"}}, "ActionArticle.Insert()-UploadPath | 新增文章-" + notOwn},
      {{{"UploadPath", "/upload/sport/b1"}},
       "ActionArticle.Insert()-UploadPath | 新增文章-" + notOwn},
      {{{"UploadPath", "/upload/news/old/"}},
       "ActionArticle.Insert()-UploadPath | 新增文章-上传路径已属于另一篇文章！"},
      {{{"ImagePath", "../../x.jpg"}},
       "ActionArticle.Insert()-ImagePath | 新增文章-" + outside + "../../x.jpg"},
      {{{"photo", "/upload/news/a17/p.jpg, /upload/../../x.jpg"}},
       "ActionArticle.Insert()-photo | 新增文章-" + outside + "/upload/../../x.jpg"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = InsertArticle(ArticleForm(news_, Upload(), "t", c.change));
    EXPECT_EQ(ErrorInfoOf(r.Body()), c.error);
  }
  // Only the row inserted above exists, and the files outside the article's folder, the template
  // included, are untouched.
  EXPECT_EQ(Count("select count(*) from Article"), 1);
  EXPECT_TRUE(SiteFileExists("/keep.txt"));
  EXPECT_TRUE(SiteFileExists("/templates/index.html"));
  EXPECT_TRUE(SiteFileExists("/upload/news/old/a.jpg"));
  EXPECT_TRUE(SiteFileExists("/upload/sport/b1/b.jpg"));
}

TEST_F(ArticleInsert, WithoutTheRightNothingIsStoredOrRemoved) {
  const int sport = AddChannel("体育", "/sport", "/upload/sport/");
  WriteSiteFile(Upload() + "/up.jpg", "uploaded");
  // The clerk's right is on sport, while the form posts to news.
  SignInAsClerk(sport, "AF002");
  RecordingResponse r = InsertArticle(ArticleForm(news_, Upload(), "t"));
  EXPECT_EQ(ErrorInfoOf(r.Body()), "ActionArticle.Insert()-Purview | 新增文章-没有权限！");
  // The refusal comes before the junk-file step, so the uploaded file stays.
  EXPECT_TRUE(SiteFileExists(Upload() + "/up.jpg"));
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));

  // "AF002" on the channel is enough, and so is "AF001".
  RecordingResponse ok = InsertArticle(ArticleForm(sport, "/upload/sport/s1", "t"));
  EXPECT_EQ(ErrorInfoOf(ok.Body()), "<no error>");
  EXPECT_EQ(ArticleInt(LastArticleID(), "InsertManID"), host().Sess().Get("AdminId").ToInt64());
}

TEST_F(ArticleInsert, ACustomValueThatFailsDiscardsTheUploadFolder) {
  AddField(news_, "photo", 2);
  WriteSiteFile(Upload() + "/up.jpg", "uploaded");
  InProcessRequest request = FormOf(ArticleForm(news_, Upload(), "t"));
  // The photo value climbs above the site root, and it is checked after the upload folder is
  // known.
  request.Form("photo", "/../../etc/passwd");
  RecordingResponse r = Call("ActionArticle.Insert", std::move(request));
  EXPECT_EQ(ErrorInfoOf(r.Body()),
            "ActionArticle.Insert()-photo | 新增文章-路径超出网站根目录：/../../etc/passwd");
  const std::vector<std::string> lines = ProgressLines(r.Body());
  ASSERT_GE(lines.size(), 3u);
  // The run ends by removing the whole upload folder.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"开始删除无用的文件",
                                      "<span class='font_jingjie'>路径：" + Upload() + "</span>",
                                      "删除文件..."}));
  EXPECT_FALSE(SiteFolderExists(Upload()));
  // Neither the article row nor any value row is left.
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  EXPECT_EQ(Count("select count(*) from FieldContent"), 0);
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
}

TEST_F(ArticleInsert, GeneratesTheArticleWhenTheChannelSaysSo) {
  // StateAfterAdd 1 makes Insert generate the article's page without publishing it.
  conn().Execute("update Channel set StateAfterAdd = 1 where ChannelID = ?", {Variant(news_)});
  RecordingResponse r = InsertArticle(ArticleForm(news_, Upload(), "生成"));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  const int id = LastArticleID();
  const std::string path = ArticleText(id, "ArticlePath");
  ASSERT_TRUE(path.starts_with("/news/")) << path;
  EXPECT_TRUE(path.ends_with(".html"));
  // The generated page is GB2312 and is converted to UTF-8 before the title is searched for.
  const std::string page = Codepage::ToUtf8(ReadSiteFile(path), "GB2312");
  EXPECT_NE(page.find("<h1>生成</h1>"), std::string::npos) << page;
  EXPECT_EQ(ArticleInt(id, "IsRelease"), 0);
  // Generating does not build the channel index.
  EXPECT_FALSE(SiteFileExists("/news/index.html"));
  const std::vector<std::string> lines = ProgressLines(r.Body());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "频道状态为直接生成静态文件, 文件生成中..."),
            lines.end());
}

TEST_F(ArticleInsert, PublishesTheArticleWhenTheChannelSaysSo) {
  // StateAfterAdd 2 makes Insert publish the article, regenerating the channel index and the site
  // index.
  conn().Execute("update Channel set StateAfterAdd = 2 where ChannelID = ?", {Variant(news_)});
  for (bool synchro : {false, true}) {
    SCOPED_TRACE(synchro ? "journal on" : "journal off");
    // Each pass uses its own folder, a17a or a17b, and flips the application's journal setting.
    host().App().Set("IsOpenContentSynchro", Variant(synchro ? "True" : "False"));
    RecordingResponse r =
        InsertArticle(ArticleForm(news_, Upload() + (synchro ? "b" : "a"), "发布"));
    ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
    const int id = LastArticleID();
    const std::string path = ArticleText(id, "ArticlePath");
    EXPECT_TRUE(SiteFileExists(path)) << path;
    EXPECT_EQ(ArticleInt(id, "IsRelease"), 1);
    EXPECT_FALSE(ArticleText(id, "PublicTime").empty());
    EXPECT_EQ(ArticleInt(id, "PublicManID"), host().Sess().Get("AdminId").ToInt64());
    EXPECT_TRUE(SiteFileExists("/news/index.html"));
    EXPECT_TRUE(SiteFileExists("/index.html"));
    // A SynchroInfo row, and the matching progress line below, appear only when the setting is
    // "True".
    EXPECT_EQ(Count("select count(*) from SynchroInfo where ArticleID = ? and SynchroType = 1 "
                    "and IsFirst = 1",
                    {Variant(id)}),
              synchro ? 1 : 0);
    const std::vector<std::string> lines = ProgressLines(r.Body());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "频道状态为直接发布文件, 文件发布中..."),
              lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "形成同步信息...") != lines.end(), synchro);
    EXPECT_EQ(LastLog(), "新增文章 | 编号：" + std::to_string(id) + ";标题：发布");
  }
}

TEST_F(ArticleInsert, AFailureAfterSavingKeepsTheArticleAndItsFiles) {
  // The detail template names a file that does not exist, so generating fails after the row is
  // saved.
  conn().Execute(
      "update Channel set StateAfterAdd = 1, DetailTemplate = '/templates/none.html' "
      "where ChannelID = ?",
      {Variant(news_)});
  WriteSiteFile(Upload() + "/up.jpg", "uploaded");
  RecordingResponse r = InsertArticle(
      ArticleForm(news_, Upload(), "t", {{"Content1", "<img src='/upload/news/a17/up.jpg'>"}}));
  // The error is reported, but the row and the uploaded file stay, and the folder is never cleaned
  // up.
  EXPECT_NE(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_EQ(Count("select count(*) from Article"), 1);
  EXPECT_TRUE(SiteFileExists(Upload() + "/up.jpg"));
  const std::vector<std::string> lines = ProgressLines(r.Body());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "开始删除无用的文件"), lines.end());
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
}

TEST_F(ArticleInsert, RecordClassLoadsTheAdministratorNames) {
  RecordingResponse r = InsertArticle(ArticleForm(news_, Upload(), "名字"));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  const int id = LastArticleID();
  // Changed by an administrator who is gone since.
  conn().Execute(
      "update Article set UpdateManID = 999, PublicManID = InsertManID where "
      "ArticleID = ?",
      {Variant(id)});
  D_Article a;
  a.SetConnectionString(connectionString());
  // Init loads the row by id and resolves each administrator id to a name, giving an empty name
  // for an id that matches no one.
  a.Init(id);
  EXPECT_EQ(a.ArticleID(), id);
  EXPECT_EQ(a.ChannelID(), news_);
  EXPECT_EQ(a.Title(), "名字");
  EXPECT_EQ(a.UploadPath(), Upload());
  EXPECT_EQ(a.InsertMan(), TestDb::kAdminName);
  EXPECT_EQ(a.UpdateMan(), "");
  EXPECT_EQ(a.PublicMan(), TestDb::kAdminName);
  EXPECT_EQ(a.InsertManID(), 0);  // not loaded
  EXPECT_TRUE(a.IsIndexShow());
  EXPECT_FALSE(a.IsRelease());
  EXPECT_FALSE(a.AddTime().empty());
  EXPECT_EQ(a.PublicTime(), "");

  D_Article missing;
  missing.SetConnectionString(connectionString());
  {
    // An id with no row makes Init throw a CmsError with code 3021 whose source starts with the
    // class and method.
    const CmsError e = ExpectCmsError([&] { missing.Init(id + 100); }, 3021);
    EXPECT_TRUE(e.Source().starts_with("D_Article.Init() - ")) << e.Source();
  }
}

TEST_F(ArticleInsert, CommentAndTopDoNothing) {
  for (const char* command : {"ActionArticle.Comment", "ActionArticle.Top"}) {
    RecordingResponse r = Call(command, FormOf({{"ArticleID", "1"}}));
    // Both commands answer with an empty body and write no log.
    EXPECT_EQ(r.Body(), "");
  }
  EXPECT_EQ(LogCount(), 0);
}

}  // namespace
}  // namespace tavro::test
