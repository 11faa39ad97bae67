// XMLArticle.Preview: an unpublished article rendered with its channel's detail template as the
// answer, page by page, with nothing stored and no file of the site written; and its right.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PublishSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class ArticlePreview : public PublishSite {
 protected:
  // Page is sent only when nonzero, so Preview(id) exercises the default page.
  RecordingResponse Preview(int32_t article, int page = 0) {
    InProcessRequest r;
    r.Query("ArticleID", std::to_string(article));
    if (page) r.Query("Page", std::to_string(page));
    return Call("XMLArticle.Preview", std::move(r));
  }
  size_t SiteFiles() {
    size_t n = 0;
    // Files under any "/data/" folder are not counted, so only files of the published site are
    // compared.
    for (const auto& e : fs::recursive_directory_iterator(site())) {
      if (e.is_regular_file() && e.path().string().find("/data/") == std::string::npos) ++n;
    }
    return n;
  }
};

TEST_F(ArticlePreview, AnUnpublishedArticleIsRenderedPageByPageWithoutWritingOrStoring) {
  const int32_t news = AddChannel("news", 0);
  // The split marker divides the body into two preview pages.
  const int32_t id =
      AddArticle(news, "草稿标题", false, "<p>第一页</p><!--Tavro:Split /--><p>第二页</p>");
  const size_t before = SiteFiles();

  RecordingResponse first = Preview(id);
  EXPECT_EQ(ErrorInfoOf(first.Body()), "<no error>") << first.Body();
  EXPECT_NE(first.Body().find("<h1>草稿标题</h1>"), std::string::npos) << first.Body();
  EXPECT_NE(first.Body().find("<p>第一页</p>"), std::string::npos) << first.Body();
  EXPECT_EQ(first.Body().find("第二页"), std::string::npos);
  // The preview answer carries a sandbox Content-Security-Policy.
  EXPECT_EQ(first.Header("Content-Security-Policy").value_or(""), "sandbox");

  RecordingResponse second = Preview(id, 2);
  EXPECT_NE(second.Body().find("<p>第二页</p>"), std::string::npos) << second.Body();
  EXPECT_EQ(second.Body().find("第一页"), std::string::npos);
  // Past the last page: the first.
  EXPECT_NE(Preview(id, 7).Body().find("<p>第一页</p>"), std::string::npos);

  EXPECT_EQ(SiteFiles(), before);
  // After the previews the article still has no page path and is still unreleased.
  EXPECT_EQ(Count("select count(*) from Article where ArticleID = ? and (ArticlePath is null or "
                  "ArticlePath = '') and IsRelease = 0",
                  {Variant(id)}),
            1);
}

TEST_F(ArticlePreview, MissingArticlesAndTemplatesAndOtherChannelsAreRefused) {
  const int32_t news = AddChannel("news", 0);
  // This channel's detail template does not exist. Previewing its article fails, and the answer
  // names the missing template path.
  const int32_t other = AddChannel("other", 0, true, "/templates/gone.html");
  const int32_t mine = AddArticle(news, "mine");
  const int32_t theirs = AddArticle(other, "theirs");
  EXPECT_NE(ErrorInfoOf(Preview(0).Body()), "<no error>");
  EXPECT_NE(ErrorInfoOf(Preview(theirs + 100).Body()), "<no error>");
  EXPECT_NE(Preview(theirs).Body().find("/templates/gone.html"), std::string::npos);

  // A news channel admin holding the AF002 right may preview their own article. Another channel's
  // article is refused without its title showing in the answer.
  SignInAsChannelAdmin(news, "AF002");
  EXPECT_EQ(ErrorInfoOf(Preview(mine).Body()), "<no error>");
  const std::string refused = Preview(theirs).Body();
  EXPECT_NE(ErrorInfoOf(refused), "<no error>");
  EXPECT_EQ(refused.find("theirs"), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
