// ActionTemplate.Preview: a channel or home page template rendered from the site's content as
// the answer, with no file of the site written; and a missing template named in a publish error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PublishSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Adds a preview call and a count of the site's files to the publishing fixture, so a test can
// show that a preview wrote nothing.
class TemplatePreview : public PublishSite {
 protected:
  RecordingResponse Preview(const std::string& kind, const std::string& content,
                            int32_t channel = 0) {
    // Kind, template text and channel go as form fields; channel defaults to 0, which is what the
    // home page preview sends.
    InProcessRequest r;
    r.Form("Kind", kind).Form("Content", content).Form("ChannelID", std::to_string(channel));
    return Call("ActionTemplate.Preview", std::move(r));
  }
  // Every file under the web root but the database's own.
  size_t SiteFiles() {
    size_t n = 0;
    // Only regular files are counted, and a path is left out if /data/ appears anywhere in it, so
    // nested data folders are skipped as well.
    for (const auto& e : fs::recursive_directory_iterator(site())) {
      if (e.is_regular_file() && e.path().string().find("/data/") == std::string::npos) ++n;
    }
    return n;
  }
};

TEST_F(TemplatePreview, AChannelTemplateIsRenderedFromTheChannelsArticlesWithoutWritingFiles) {
  const int32_t news = AddChannel("news", 0);
  AddArticle(news, "第一条", true);
  AddArticle(news, "第二条", true);
  // An unreleased article, which the list in the preview must leave out.
  AddArticle(news, "草稿", false);
  // Taken after the articles exist, so only files written by the previews could change the count.
  const size_t before = SiteFiles();
  const std::string text =
      "<div class='x'><b><!--tavro:ChannelField FieldName='channelname'/--></b>"
      "<!--tavro:List Number='5'--><i><!--tavro:ContentField FieldName='title'/--></i>"
      "<!--/tavro:List--></div>";
  RecordingResponse r = Preview("channel", text, news);
  EXPECT_EQ(ErrorInfoOf(r.Body()), "<no error>") << r.Body();
  EXPECT_NE(r.Body().find("<b>news</b>"), std::string::npos) << r.Body();
  EXPECT_NE(r.Body().find("<i>第一条</i>"), std::string::npos) << r.Body();
  EXPECT_NE(r.Body().find("<i>第二条</i>"), std::string::npos) << r.Body();
  EXPECT_EQ(r.Body().find("草稿"), std::string::npos);
  // The preview comes back with a sandbox Content-Security-Policy header.
  EXPECT_EQ(r.Header("Content-Security-Policy").value_or(""), "sandbox");
  EXPECT_EQ(SiteFiles(), before);
  // The channel's own page is not published by the preview either.
  EXPECT_FALSE(Exists("/c/news/index.html"));

  // A home page preview needs no channel; its TopList of new content picks up the channel's
  // released article.
  RecordingResponse home =
      Preview("index",
              "<ol><!--tavro:TopList Type='new' number='9'--><li><!--tavro:ContentField "
              "FieldName='title'/--></li><!--/tavro:TopList--></ol>");
  EXPECT_NE(home.Body().find("<li>第一条</li>"), std::string::npos) << home.Body();
  EXPECT_EQ(SiteFiles(), before);

  // The channel kind with channel 0 is answered with an error, and so is an unknown kind.
  EXPECT_NE(ErrorInfoOf(Preview("channel", text, 0).Body()), "<no error>");
  EXPECT_NE(ErrorInfoOf(Preview("other", text, news).Body()), "<no error>");
}

TEST_F(TemplatePreview, PublishingAChannelWhoseTemplateIsMissingNamesTheFile) {
  const int32_t news = AddChannel("news", 0);
  // Points the channel's index template at a site path that has no file behind it.
  conn().Execute("update Channel set IndexTemplate = ? where ChannelID = ?",
                 {Variant("/templates/gone.html"), Variant(news)});
  InProcessRequest r;
  r.Query("ChannelID", std::to_string(news));
  RecordingResponse out = Call("ActionChannel.PublicIndex", std::move(r));
  // The publish output names the missing template by its site path.
  EXPECT_NE(out.Body().find("文件不存在！！模板文件：/templates/gone.html"), std::string::npos)
      << out.Body();
}

}  // namespace
}  // namespace tavro::test
