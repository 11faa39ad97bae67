// Saving the remote pictures of a body into the article's upload folder, from a local server.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArticleSite.h"
#include "PictureServer.h"
#include "platform/Regex.h"

namespace tavro::test {
namespace {

// One picture server is shared by the whole suite; each test's `SetUp` clears its counts, so
// `Hits` sees only the current test's requests.
class RemotePictures : public ArticleSite {
 protected:
  static void SetUpTestSuite() { server_ = new PictureServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ArticleSite::SetUp();
    if (IsSkipped()) return;
    // A server that failed to start stops each test here rather than producing download errors.
    ASSERT_TRUE(server_->Running());
    server_->ResetHits();
    news_ = AddChannel("新闻", "/news", "/upload/news/");
  }

  static std::string Img(const std::string& src) { return "<img src=\"" + src + "\">"; }
  std::string Url(const std::string& path) { return server_->Url(path); }

  // The local path of the n-th (from 1) saved picture named in the body.
  static std::vector<std::string> LocalPictures(const std::string& body) {
    std::vector<std::string> paths;
    // Matches, in body order and with duplicates kept, saved names under /upload/news/a17:
    // "TavroCMS_", digits, four lower-case letters or digits, then .jpg or .JPG.
    Regex re(R"(/upload/news/a17/TavroCMS_\d+[0-9a-z]{4}\.(jpg|JPG))");
    for (const RegexMatch& m : re.FindAll(body)) paths.push_back(m.value);
    return paths;
  }

  static PictureServer* server_;
  int news_ = 0;
};

PictureServer* RemotePictures::server_ = nullptr;

TEST_F(RemotePictures, SavesEachPictureIntoTheUploadFolderAndPointsTheBodyAtIt) {
  const std::string good = Url("/pics/good.jpg");
  // Five images: good.jpg twice, moved.jpg (302 to other.png), UPPER.JPG, and photo.jpeg, which
  // has no route on the server.
  const std::string body = Img(good) + " " + Img(good) + " " + Img(Url("/pics/moved.jpg")) + " " +
                           Img(Url("/pics/UPPER.JPG")) + " " + Img(Url("/pics/photo.jpeg"));
  RecordingResponse r = InsertArticle(
      ArticleForm(news_, "/upload/news/a17", "远程", {{"Content1", body}, {"IsSaveImg", "1"}}));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");

  const std::string stored = ArticleText(LastArticleID(), "Content");
  const std::vector<std::string> local = LocalPictures(stored);
  // Four local names are expected: two for good.jpg, one each for moved.jpg and UPPER.JPG; the
  // .jpeg address stays remote.
  ASSERT_EQ(local.size(), 4u) << stored;
  // Both occurrences point to the first copy; a .jpeg address is not a picture address.
  EXPECT_EQ(stored, Img(local[0]) + " " + Img(local[0]) + " " + Img(local[2]) + " " +
                        Img(local[3]) + " " + Img(Url("/pics/photo.jpeg")));
  // good.jpg is fetched once per occurrence, even though both occurrences end up naming the first
  // copy.
  EXPECT_EQ(server_->Hits("/pics/good.jpg"), 2);
  EXPECT_EQ(server_->Hits("/pics/photo.jpeg"), 0);
  // The saved files hold exactly the bytes served; the redirect was followed.
  EXPECT_EQ(ReadSiteFile(local[0]), PictureServer::kGoodBytes);
  EXPECT_EQ(ReadSiteFile(local[2]), PictureServer::kOtherBytes);
  EXPECT_EQ(ReadSiteFile(local[3]), PictureServer::kUpperBytes);
  EXPECT_TRUE(local[3].ends_with(".JPG"));
  // The second copy of good.jpg is named by nothing and goes as an unused file.
  EXPECT_EQ(Files::ListFiles(Physical("/upload/news/a17")).size(), 3u);

  const std::vector<std::string> lines = ProgressLines(r.Body());
  // One "下载结束" line for each of the four downloads.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "下载结束"), 4);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "正在下载" + good + "到" + local[0]),
            lines.end());
  // Exactly one junk-file deletion line is expected, for the unused second copy.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) {
                      return l.starts_with("<span class='font_jingjie'>删除垃圾文件：TavroCMS_");
                    }),
      1);
  // Local names carry the signed-in administrator's id.
  EXPECT_TRUE(
      local[0].starts_with("/upload/news/a17/TavroCMS_" + host().Sess().Get("AdminId").ToText()));
}

// With no IsSaveImg field the body is stored unchanged, no request reaches the server and no
// upload folder is made.
TEST_F(RemotePictures, WithoutIsSaveImgNothingIsFetched) {
  const std::string body = Img(Url("/pics/good.jpg"));
  RecordingResponse r =
      InsertArticle(ArticleForm(news_, "/upload/news/a17", "远程", {{"Content1", body}}));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  EXPECT_EQ(ArticleText(LastArticleID(), "Content"), body);
  EXPECT_EQ(server_->Hits("/pics/good.jpg"), 0);
  EXPECT_FALSE(SiteFolderExists("/upload/news/a17"));
}

TEST_F(RemotePictures, AFailedDownloadFailsTheInsertAndDiscardsTheUploads) {
  // This file stands for a picture uploaded before the save; the failed insert removes it together
  // with the folder.
  WriteSiteFile("/upload/news/a17/up.jpg", "uploaded before saving");
  const std::string missing = Url("/pics/missing.jpg");
  const std::string body = Img(Url("/pics/good.jpg")) + " " + Img(missing);
  RecordingResponse r = InsertArticle(
      ArticleForm(news_, "/upload/news/a17", "远程", {{"Content1", body}, {"IsSaveImg", "on"}}));
  // The error names the chain of calls, then the HTTP status and the address that failed.
  EXPECT_EQ(ErrorInfoOf(r.Body()),
            "ActionArticle.Insert()-ActionArticle.tavro_ReplaceRemoteUrl()-"
            "ActionArticle.tavro_SaveRemoteFile()-HttpClient | "
            "新增文章-替换远程路径-保存远程路径-远程文件下载失败：HTTP 404 " +
                missing);
  EXPECT_EQ(server_->Hits("/pics/missing.jpg"), 1);
  EXPECT_EQ(Count("select count(*) from Article"), 0);
  // The error page of the server is not kept as a picture, and the folder is gone.
  EXPECT_FALSE(SiteFolderExists("/upload/news/a17"));
  const std::vector<std::string> lines = ProgressLines(r.Body());
  ASSERT_GE(lines.size(), 3u);
  // The last three progress lines are the cleanup of the article's upload folder.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"开始删除无用的文件",
                                      "<span class='font_jingjie'>路径：/upload/news/a17</span>",
                                      "删除文件..."}));
  EXPECT_TRUE(r.Body().ends_with(ArticleListScript(news_)));
  // A failed insert leaves no log row.
  EXPECT_EQ(LogCount(), 0);
}

TEST_F(RemotePictures, UpdateSavesPicturesToo) {
  // The article is first added without pictures; only the update below asks for them to be saved.
  RecordingResponse added = InsertArticle(ArticleForm(news_, "/upload/news/a17", "远程"));
  ASSERT_EQ(ErrorInfoOf(added.Body()), "<no error>");
  const int id = LastArticleID();
  Fields form = ArticleForm(news_, "/upload/news/a17", "远程",
                            {{"Content1", Img(Url("/pics/good.jpg"))}, {"IsSaveImg", "1"}});
  // The id appended to the form makes the command change the existing row.
  form.emplace_back("ArticleID", std::to_string(id));
  RecordingResponse r = Call("ActionArticle.Update", FormOf(form));
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  const std::vector<std::string> local = LocalPictures(ArticleText(id, "Content"));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(ReadSiteFile(local[0]), PictureServer::kGoodBytes);
}

}  // namespace
}  // namespace tavro::test
