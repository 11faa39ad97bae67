// Changing, deleting and moving articles, with their files and custom field values.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArticleSite.h"

namespace tavro::test {
namespace {

// Tests ActionArticle.Update, ActionArticle.Delete and ActionArticle.Transfer on a site that
// ArticleSite builds, with two channels that each have their own upload folder. The fixture's
// helpers write article rows and custom field values straight into the database. They then drive
// each command through Call with an in-process request. The tests check the stored rows, the site
// files left behind, the log, the progress lines in the body and the script that ends the
// response. SetUp runs ArticleSite::SetUp first and returns early when the base skips the test, so
// news_ and sport_ then stay 0.
class ArticleChange : public ArticleSite {
 protected:
  void SetUp() override {
    ArticleSite::SetUp();
    // Stops before any channel is added when the base fixture has skipped the test.
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news", "/upload/news/");
    sport_ = AddChannel("体育", "/sport", "/upload/sport/");
  }

  // An article row as the editor and the publisher leave it.
  int AddArticle(int channelID, const std::string& title, const std::string& uploadPath,
                 bool published = false, const std::string& articlePath = "",
                 const std::string& content = "<p>正文</p>", const std::string& imagePath = "") {
    // The test:: qualifier is required because this member of the same name hides the free
    // function inside the class. A published row gets IsRelease 1 and the current time as
    // PublicTime. A draft gets 0 and a null PublicTime, which is the difference the Public
    // refusals below depend on.
    return test::AddArticle(
        conn(), channelID, title,
        {{"Content", Variant(content)},
         {"ImagePath", Variant(imagePath)},
         {"IsRelease", Variant(published ? 1 : 0)},
         {"ArticlePath", Variant(articlePath)},
         {"PublicTime", published ? Variant(DateTime::Now()) : Variant::MakeNull()},
         {"UploadPath", Variant(uploadPath)}});
  }

  // Inserts the FieldContent row directly, without any command, so an article can carry a value
  // before Update or Transfer is called.
  void AddValue(int fieldID, int articleID, const std::string& content) {
    conn().Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, ?, ?)",
                   {Variant(fieldID), Variant(articleID), Variant(content)});
  }

  RecordingResponse UpdateArticle(int articleID, const Fields& form,
                                  const std::string& comeUrl = "") {
    // The article id travels as a form field next to the posted fields. comeUrl goes into the
    // query string only when it is non-empty, so the default call exercises the return to the
    // article list.
    InProcessRequest r = FormOf(form);
    r.Form("ArticleID", std::to_string(articleID));
    if (!comeUrl.empty()) r.Query("comeUrl", comeUrl);
    return Call("ActionArticle.Update", std::move(r));
  }

  RecordingResponse DeleteArticles(int channelID, const std::string& delType,
                                   const std::string& list) {
    // The channel and the delete type go in the query string. The ids go as one comma-separated
    // string in the form field "article".
    return Call("ActionArticle.Delete", InProcessRequest()
                                            .Query("ChannelID", std::to_string(channelID))
                                            .Query("DelType", delType)
                                            .Form("article", list));
  }

  RecordingResponse TransferArticle(int articleID, int newChannelID) {
    return Call("ActionArticle.Transfer", FormOf({{"NewChannelID", std::to_string(newChannelID)},
                                                  {"ArticleID", std::to_string(articleID)}}));
  }

  bool ArticleExists(int id) {
    // True only when exactly one row carries the id.
    return Count("select count(*) from Article where ArticleID = ?", {Variant(id)}) == 1;
  }

  // Channel ids assigned in SetUp.
  int news_ = 0, sport_ = 0;
};

// ---- Update ----

TEST_F(ArticleChange, UpdateChangesTheArticleAndItsValues) {
  // The photo value set below is a path inside the article's upload folder, so replacing it leaves
  // old.jpg named by nothing.
  AddField(news_, "color", 1);
  const int photo = AddField(news_, "photo", 2);
  const int id = AddArticle(news_, "旧标题", "/upload/news/a17");
  AddValue(photo, id, "/upload/news/a17/old.jpg");
  // Both pictures exist before the call. Only the one the new form names may survive the junk-file
  // step.
  WriteSiteFile("/upload/news/a17/old.jpg", "old");
  WriteSiteFile("/upload/news/a17/new.jpg", "new");

  // count 2 with Content1 and Content2 makes two body pages, which Update joins with the split
  // marker as asserted below.
  InProcessRequest request = FormOf(
      ArticleForm(news_, "/upload/news/a17", "新标题",
                  {{"count", "2"}, {"Content1", "一"}, {"Content2", "二"}, {"IsCommend", "\x01"}}));
  request.Form("ArticleID", std::to_string(id));
  request.Form("color", "blue").Form("photo", "/upload/news/a17/new.jpg");
  RecordingResponse r = Call("ActionArticle.Update", std::move(request));
  // A successful call leaves no error in the body.
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");

  EXPECT_EQ(ArticleText(id, "Title"), "新标题");
  EXPECT_EQ(ArticleText(id, "Content"), "一<!--Tavro:Split /-->二");
  EXPECT_EQ(ArticleInt(id, "IsIndexShow"), 1);
  // IsCommend was posted as "\x01" and is stored as 0.
  EXPECT_EQ(ArticleInt(id, "IsCommend"), 0);
  EXPECT_EQ(ArticleText(id, "Author"), "记者");
  // The changer recorded is the session's signed-in administrator.
  EXPECT_EQ(ArticleInt(id, "UpdateManID"), host().Sess().Get("AdminId").ToInt64());
  // Update never publishes; the row stays a draft.
  EXPECT_EQ(ArticleInt(id, "IsRelease"), 0);
  EXPECT_EQ(FieldValues(id), "color=blue; photo=/upload/news/a17/new.jpg");
  // The old picture is named by nothing any more.
  EXPECT_EQ(FilesIn("/upload/news/a17"), "new.jpg");
  EXPECT_EQ(LastLog(), "修改文章 | 编号：" + std::to_string(id) + ";标题：新标题");

  // The first eight lines must be these steps in this order. Lines such as removed-file notices
  // may follow them, and the last line must be the success message, hence the size check of at
  // least nine.
  const std::vector<std::string> lines = ProgressLines(r.Body());
  const std::vector<std::string> head = {"接收页面数据...",         "验证数据有效性...",
                                         "处理详细内容分页情况...", "处理内容中的图片...",
                                         "基本内容信息修改...",     "自定义字段内容信息修改...",
                                         "文章信息内容修改结束...", "垃圾文件处理..."};
  ASSERT_GE(lines.size(), head.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  EXPECT_EQ(lines.back(), "<span class='font_jingjie'>内容信息修改成功，请按确定返回！！</span>");
  // With no comeUrl given, the response returns to this channel's article list.
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
}

TEST_F(ArticleChange, UpdateReturnsToTheComingPageAsAScriptString) {
  const int id = AddArticle(news_, "t", "/upload/news/a17");
  // The return URL carries single quotes, a backslash, CR LF and a closing script tag.
  RecordingResponse r = UpdateArticle(id, ArticleForm(news_, "/upload/news/a17", "t"),
                                      "/cms/list.asp?a=1&b='x'\\\r\n</script>");
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  // In the expected script each quote becomes \', the backslash is doubled, CR LF is dropped, and
  // < and > become \x3C and \x3E, so the URL stays inside the single-quoted argument.
  EXPECT_TRUE(
      r.Body().ends_with(Script("setBackURL('/cms/list.asp?a=1&b=\\'x\\'\\\\\\x3C/script\\x3E')")))
      << r.Body();
}

TEST_F(ArticleChange, UpdateRefusals) {
  const int published = AddArticle(news_, "已发布", "/upload/news/p1", true);
  const int draft = AddArticle(news_, "草稿", "/upload/news/d1");
  struct Case {
    int article;
    Fields form;
    std::string error;
  };
  // The id draft + 100 names no row and gets the same Public refusal as a published article. The
  // last path climbs four levels from /upload/news/d1: three reach the site root and the fourth
  // goes above it.
  const Case cases[] = {
      {published, ArticleForm(news_, "/upload/news/p1", "改"),
       "ActionArticle.Update()-Public | 修改文章-不能修改已经发布的文章"},
      {draft + 100, ArticleForm(news_, "/upload/news/d1", "改"),
       "ActionArticle.Update()-Public | 修改文章-不能修改已经发布的文章"},
      {draft, ArticleForm(news_, "", "改"),
       "ActionArticle.Update()-UploadPath | 修改文章-上传路径为空，参数出错！"},
      {draft, ArticleForm(news_, "/upload/news/other", "改"),
       "ActionArticle.Update()-UploadPath | 修改文章-上传路径与文章的上传目录不符！"},
      {draft, ArticleForm(news_, "/upload/news/d1/../../../..", "改"),
       "ActionArticle.Update()-UploadPath | "
       "修改文章-路径超出网站根目录：/upload/news/d1/../../../.."},
  };
  for (const Case& c : cases) {
    RecordingResponse r = UpdateArticle(c.article, c.form);
    EXPECT_EQ(ErrorInfoOf(r.Body()), c.error);
    // Every refusal still returns to the channel's list.
    EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
  }
  // Unchanged titles and an empty log show that each refusal happens before anything is written.
  EXPECT_EQ(ArticleText(published, "Title"), "已发布");
  EXPECT_EQ(ArticleText(draft, "Title"), "草稿");
  EXPECT_EQ(LogCount(), 0);
}

// The clerk holds AF002 on the news channel only.
TEST_F(ArticleChange, UpdateNeedsTheRightOnTheArticlesOwnChannel) {
  const int other = AddArticle(sport_, "体育稿", "/upload/sport/s1");
  const int mine = AddArticle(news_, "新闻稿", "/upload/news/n1");
  SignInAsClerk(news_, "AF002");
  // Posting a channel the clerk holds does not open an article of another channel.
  RecordingResponse r = UpdateArticle(other, ArticleForm(news_, "/upload/sport/s1", "改"));
  EXPECT_EQ(ErrorInfoOf(r.Body()), "ActionArticle.Update()-Purview | 修改文章-没有权限！");
  EXPECT_EQ(ArticleText(other, "Title"), "体育稿");

  // The same right is enough for an article that really belongs to the news channel.
  RecordingResponse ok = UpdateArticle(mine, ArticleForm(news_, "/upload/news/n1", "改"));
  EXPECT_EQ(ErrorInfoOf(ok.Body()), "<no error>");
  EXPECT_EQ(ArticleText(mine, "Title"), "改");
}

// ---- Delete ----

TEST_F(ArticleChange, DeleteSelectedTakesOnlyTheUnpublishedOnes) {
  // Each of the three articles gets one value, so the FieldContent count shows whose values went.
  const int field = AddField(news_, "color", 1);
  const int published = AddArticle(news_, "已发布", "/upload/news/p1", true, "/news/p1.html");
  const int draft = AddArticle(news_, "草稿", "/upload/news/d1", false, "/news/d1.html");
  const int kept = AddArticle(news_, "留下", "/upload/news/k1", false, "/news/k1.html");
  for (int id : {published, draft, kept}) AddValue(field, id, "v");
  // d1_2.html is the file the check below expects to stay, beside d1's first page.
  for (const char* f :
       {"/news/p1.html", "/news/d1.html", "/news/d1_2.html", "/news/k1.html",
        "/upload/news/p1/a.jpg", "/upload/news/d1/a.jpg", "/upload/news/k1/a.jpg"}) {
    WriteSiteFile(f, "x");
  }

  // The list has a space after its comma and is still read as two ids. The published id is passed
  // over without an error.
  RecordingResponse r =
      DeleteArticles(news_, "sel", std::to_string(published) + ", " + std::to_string(draft));
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_FALSE(ArticleExists(draft));
  EXPECT_TRUE(ArticleExists(published));
  EXPECT_TRUE(ArticleExists(kept));
  // Three values minus the draft's leaves 2.
  EXPECT_EQ(Count("select count(*) from FieldContent"), 2);
  // The first page and the upload folder go; further pages stay.
  EXPECT_FALSE(SiteFileExists("/news/d1.html"));
  EXPECT_TRUE(SiteFileExists("/news/d1_2.html"));
  EXPECT_FALSE(SiteFolderExists("/upload/news/d1"));
  EXPECT_TRUE(SiteFileExists("/news/p1.html"));
  EXPECT_TRUE(SiteFileExists("/upload/news/p1/a.jpg"));
  EXPECT_TRUE(SiteFileExists("/upload/news/k1/a.jpg"));
  // The channel index and the site index are generated again.
  EXPECT_TRUE(SiteFileExists("/news/index.html"));
  EXPECT_TRUE(SiteFileExists("/index.html"));
  EXPECT_EQ(LastLog(), "删除文章 | 所属频道编号：" + std::to_string(news_));
  // Only presence is checked, not order or position.
  const std::vector<std::string> lines = ProgressLines(r.Body());
  for (const char* line : {"验证数据有效性...", "删除相关文件...", "删除数据处理中..."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
}

TEST_F(ArticleChange, DeleteAllTakesTheWholeChannel) {
  const int published = AddArticle(news_, "已发布", "/upload/news/p1", true, "/news/p1.html");
  const int draft = AddArticle(news_, "草稿", "/upload/news/d1");
  const int elsewhere = AddArticle(sport_, "体育", "/upload/sport/s1");
  WriteSiteFile("/news/p1.html", "x");
  WriteSiteFile("/upload/news/p1/a.jpg", "x");
  WriteSiteFile("/upload/sport/s1/a.jpg", "x");

  // With "all" the list is ignored: only the draft is listed, yet the published article goes as
  // well, together with its page and upload folder. The sport channel is not touched.
  RecordingResponse r = DeleteArticles(news_, "all", std::to_string(draft));
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_FALSE(ArticleExists(published));
  EXPECT_FALSE(ArticleExists(draft));
  EXPECT_TRUE(ArticleExists(elsewhere));
  EXPECT_FALSE(SiteFileExists("/news/p1.html"));
  EXPECT_FALSE(SiteFolderExists("/upload/news/p1"));
  EXPECT_TRUE(SiteFileExists("/upload/sport/s1/a.jpg"));
}

TEST_F(ArticleChange, DeleteOfPublishedArticlesOnlyWarns) {
  const int published = AddArticle(news_, "已发布", "/upload/news/p1", true);
  RecordingResponse r = DeleteArticles(news_, "sel", std::to_string(published));
  // When every selected article is published, the warning is the only progress line and no log
  // entry is written.
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{
                "<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，不允许删除</div>"}));
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
  EXPECT_TRUE(ArticleExists(published));
  EXPECT_EQ(LogCount(), 0);

  const int draft = AddArticle(news_, "草稿", "/upload/news/d1");
  // An empty delete type is refused before any article is removed.
  RecordingResponse noType = DeleteArticles(news_, "", std::to_string(draft));
  EXPECT_EQ(ErrorInfoOf(noType.Body()),
            "ActionArticle.Delete()-DelType | 删除文章-类型不能为空，参数出错！");
  EXPECT_TRUE(noType.Body().ends_with(ArticleListScript(news_)));
  EXPECT_TRUE(ArticleExists(draft));

  // A list that is not made of ids is refused. Only the error's source is checked, because the
  // rest of the message is not fixed here.
  RecordingResponse badList = DeleteArticles(news_, "sel", "1 or 1=1");
  EXPECT_NE(ErrorInfoOf(badList.Body()).find("ActionArticle.Delete()-article"), std::string::npos);
  EXPECT_TRUE(ArticleExists(draft));
}

TEST_F(ArticleChange, DeleteLeavesFoldersThatAreNotTheArticlesOwn) {
  // Rows that name a channel's upload folder, or the site's data folder, as their own.
  const int a = AddArticle(news_, "a", "/upload/news/");
  const int b = AddArticle(news_, "b", "/data");
  WriteSiteFile("/upload/news/n1/a.jpg", "another article's picture");
  WriteSiteFile("/data/keep.txt", "site data");
  RecordingResponse r = DeleteArticles(news_, "sel", std::to_string(a) + "," + std::to_string(b));
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_FALSE(ArticleExists(a));
  EXPECT_FALSE(ArticleExists(b));
  // Both rows go, but neither folder is emptied, so files outside an article's own folder survive.
  EXPECT_TRUE(SiteFileExists("/upload/news/n1/a.jpg"));
  EXPECT_TRUE(SiteFileExists("/data/keep.txt"));
}

TEST_F(ArticleChange, DeleteNeedsTheRightOnEveryListedChannel) {
  const int mine = AddArticle(news_, "新闻稿", "/upload/news/n1");
  const int other = AddArticle(sport_, "体育稿", "/upload/sport/s1");
  SignInAsClerk(news_, "AF002");
  // AF002 on the channel does not allow deleting.
  EXPECT_EQ(ErrorInfoOf(DeleteArticles(news_, "sel", std::to_string(mine)).Body()),
            "ActionArticle.Delete()-Purview | 删除文章-没有权限！");
  // Every channel right row is switched to AF001.
  conn().Execute("update ChannelAdminR set PCode = 'AF001'");
  // The session is cleared and filled again for "clerk" so that it carries the changed code.
  host().Sess().Clear();
  ASSERT_TRUE(FillAdminSession(conn(), host().Sess(), "clerk"));
  // A list that also holds an article of a channel the clerk has no right on is refused as a
  // whole.
  EXPECT_EQ(
      ErrorInfoOf(
          DeleteArticles(news_, "sel", std::to_string(mine) + "," + std::to_string(other)).Body()),
      "ActionArticle.Delete()-Purview | 删除文章-没有权限！");
  EXPECT_TRUE(ArticleExists(mine));
  EXPECT_TRUE(ArticleExists(other));
  // With AF001 and only news ids, the delete goes through.
  EXPECT_EQ(ErrorInfoOf(DeleteArticles(news_, "sel", std::to_string(mine)).Body()), "<no error>");
  EXPECT_FALSE(ArticleExists(mine));
}

// ---- Transfer ----

TEST_F(ArticleChange, TransferMovesTheArticleWithItsFolderAndValues) {
  // The old channel has five fields and the new one three. photo and note share their names,
  // attach and Attach differ only in case, and thumb and doc have no counterpart. The ids are kept
  // so the counts below can tell old fields' rows from new ones.
  const int photoOld = AddField(news_, "photo", 2);
  const int attachOld = AddField(news_, "attach", 3);
  const int noteOld = AddField(news_, "note", 1);
  const int thumbOld = AddField(news_, "thumb", 2);
  const int docOld = AddField(news_, "doc", 3);
  const int photoNew = AddField(sport_, "photo", 2);
  const int attachNew = AddField(sport_, "Attach", 3);
  const int noteNew = AddField(sport_, "note", 1);

  // The upload path ends with a slash. The body, the image path and the values all name files
  // inside that folder.
  const int id =
      AddArticle(news_, "转移", "/upload/news/a17/", false, "/news/a17.html",
                 "<img src=\"/upload/news/a17/p.jpg\"><a href=\"/upload/news/a17/f.doc\">",
                 "/upload/news/a17/s_p.jpg");
  AddValue(photoOld, id, "/upload/news/a17/p.jpg");
  AddValue(attachOld, id, "/upload/news/a17/f.doc");
  // note's value mentions the folder as text, and after the move it still reads /upload/news/a17/.
  AddValue(noteOld, id, "text about /upload/news/a17/");
  AddValue(thumbOld, id, "/upload/news/a17/s_t.jpg");
  AddValue(docOld, id, "/upload/news/a17/d.doc");
  // t.jpg is named by no value, the body or the image path.
  for (const char* f : {"p.jpg", "s_p.jpg", "f.doc", "s_t.jpg", "t.jpg", "d.doc"}) {
    WriteSiteFile(std::string("/upload/news/a17/") + f, f);
  }
  WriteSiteFile("/news/a17.html", "page");

  // The move takes exactly these six steps, and the response returns to the old channel's list.
  RecordingResponse r = TransferArticle(id, sport_);
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{"提取数据", "替换数据", "删除发布的文件", "转移上传文件路径",
                                      "操作数据库", "转移自定义字段"}));
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));

  // The folder keeps its last part a17 under sport's upload folder, and every path in the body and
  // the image path is rewritten the same way.
  EXPECT_EQ(ArticleInt(id, "ChannelID"), sport_);
  EXPECT_EQ(ArticleText(id, "UploadPath"), "/upload/sport/a17/");
  EXPECT_EQ(ArticleText(id, "ImagePath"), "/upload/sport/a17/s_p.jpg");
  EXPECT_EQ(ArticleText(id, "Content"),
            "<img src=\"/upload/sport/a17/p.jpg\"><a href=\"/upload/sport/a17/f.doc\">");
  // A moved article is unpublished again: no page path, IsRelease 0, a null PublicTime, and its
  // old page is deleted.
  EXPECT_EQ(ArticleText(id, "ArticlePath"), "");
  EXPECT_EQ(ArticleInt(id, "IsRelease"), 0);
  EXPECT_TRUE(
      conn().Scalar("select PublicTime from Article where ArticleID = ?", {Variant(id)}).IsNull());
  EXPECT_FALSE(SiteFileExists("/news/a17.html"));

  // Values of fields the new channel has follow it; pictures and files are re-pathed.
  EXPECT_EQ(FieldValues(id),
            "Attach=/upload/sport/a17/f.doc; note=text about /upload/news/a17/; "
            "photo=/upload/sport/a17/p.jpg");
  // All three remaining values now belong to the new channel's fields. attach's value went to
  // Attach despite the case difference.
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID in (?, ?, ?)",
                  {Variant(photoNew), Variant(attachNew), Variant(noteNew)}),
            3);
  // A picture whose field the new channel lacks goes with its thumbnail; a file stays.
  EXPECT_FALSE(SiteFolderExists("/upload/news/a17"));
  // t.jpg and s_t.jpg are gone, and d.doc is kept although its doc field is not.
  EXPECT_EQ(FilesIn("/upload/sport/a17"), "d.doc f.doc p.jpg s_p.jpg");
  // The values of thumb and doc, which the new channel lacks, are deleted.
  EXPECT_EQ(Count("select count(*) from FieldContent where FieldID in (?, ?)",
                  {Variant(thumbOld), Variant(docOld)}),
            0);
  // The log entry names the channel the article came from.
  EXPECT_EQ(LastLog(), "转移文章 | 所属频道编号：" + std::to_string(news_));
}

TEST_F(ArticleChange, TransferRefusals) {
  const int published = AddArticle(news_, "已发布", "/upload/news/p1", true);
  const int draft = AddArticle(news_, "草稿", "/upload/news/d1");
  WriteSiteFile("/upload/news/d1/a.jpg", "x");
  struct Case {
    int article, channel;
    std::string error;
  };
  // 0 counts as no channel given. 999 names no channel, so its upload and channel paths cannot be
  // read.
  const Case cases[] = {
      {published, sport_, "ActionArticle.Transfer()-Public | 转移文章-不能转移已经发布的文章"},
      {draft, 0, "ActionArticle.Transfer()-NewChannelID | 转移文章-转移频道不能为空，参数出错！"},
      {draft, 999, "ActionArticle.Transfer()-rs | 转移文章-提取新频道的上传路径和频道路径出错！"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = TransferArticle(c.article, c.channel);
    EXPECT_EQ(ErrorInfoOf(r.Body()), c.error);
  }
  // After every refusal the article is still in news, its file stays where it was and no log is
  // written.
  EXPECT_EQ(ArticleInt(published, "ChannelID"), news_);
  EXPECT_EQ(ArticleInt(draft, "ChannelID"), news_);
  EXPECT_TRUE(SiteFileExists("/upload/news/d1/a.jpg"));
  EXPECT_EQ(LogCount(), 0);
}

TEST_F(ArticleChange, TransferNeedsTheRightOnBothChannels) {
  const int draft = AddArticle(news_, "草稿", "/upload/news/d1");
  WriteSiteFile("/upload/news/d1/a.jpg", "x");
  // AF001 on the news channel alone, with no right on the sport channel.
  SignInAsClerk(news_, "AF001");
  RecordingResponse r = TransferArticle(draft, sport_);
  EXPECT_EQ(ErrorInfoOf(r.Body()), "ActionArticle.Transfer()-Purview | 转移文章-没有权限！");
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
  EXPECT_EQ(ArticleInt(draft, "ChannelID"), news_);
  EXPECT_TRUE(SiteFileExists("/upload/news/d1/a.jpg"));
  // The refusal comes before the move, so no folder is created under sport.
  EXPECT_FALSE(SiteFolderExists("/upload/sport/d1"));
}

}  // namespace
}  // namespace tavro::test
