// Publishing that meets what old sites, killed runs and hostile titles leave: extensions
// without their dot, stale temporary files beside the pages, pages that grow without bound.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "publish/PublishSite.h"
#include "publish/ReleaseCommon.h"

namespace tavro::test {
namespace {

using namespace ReleaseCommon;

class PublishRobustTest : public PublishSite {
 protected:
  // `tavro publish --all` in this process; answers its status and keeps its output.
  int PublishAll() {
    cli::PublishOptions options;
    options.site = site();
    std::ostringstream out, err;
    const cli::PublishResult result = cli::RunPublish(options, out, err);
    output_ = out.str() + err.str();
    return result.status;
  }
  std::string ArticlePath(int32_t articleID) {
    return conn()
        .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(articleID)})
        .ToText();
  }
  std::string output_;
};

// An old channel row may hold its extension without the dot; the address it gives stays what
// the first generation chose, and a paged body still gets its page bar.
TEST_F(PublishRobustTest, AnExtensionWithoutItsDotGivesOneStableAddress) {
  const int32_t news = AddChannel("News", 0);
  conn().Execute("update Channel set FileExpend = 'html' where ChannelID = ?", {Variant(news)});
  const int32_t paged = AddArticle(news, "paged", true, "one<!--Tavro:Split /-->two");
  const int32_t plain = AddArticle(news, "plain", true);

  ASSERT_EQ(PublishAll(), 0) << output_;
  const std::string pagedPath = ArticlePath(paged), plainPath = ArticlePath(plain);
  for (const std::string& path : {pagedPath, plainPath}) {
    ASSERT_TRUE(path.ends_with(".html")) << path;
    EXPECT_EQ(path.find("html.html"), std::string::npos) << path;
    EXPECT_TRUE(Exists(path)) << path;
  }
  const std::string second = pagedPath.substr(0, pagedPath.size() - 5) + "_2.html";
  EXPECT_NE(Page(second).find("<div>two  </div>"), std::string::npos) << Page(second);

  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(PublishAll(), 0) << output_;
    EXPECT_EQ(ArticlePath(paged), pagedPath);
    EXPECT_EQ(ArticlePath(plain), plainPath);
  }
}

// Addresses stored by earlier generations: a regeneration keeps folder and stem and never
// appends the extension to what is already there.
TEST_F(PublishRobustTest, StoredAddressesNeverGrow) {
  const int32_t news = AddChannel("News", 0);
  struct Case {
    const char* fileExpend;
    const char* stored;
    const char* regenerated;
  };
  const Case cases[] = {
      {"html", "/c/News/20200102030405_123html", "/c/News/20200102030405_123.html"},
      {"HTML", "/c/News/20200102030405_124html", "/c/News/20200102030405_124.HTML"},
      {"html", "/c/News/20200102030405_125.html", "/c/News/20200102030405_125.html"},
      {".html", "/c/News/20200102030405_126html", "/c/News/20200102030405_126.html"},
      {".shtml", "/c/News/20200102030405_127.html", "/c/News/20200102030405_127.shtml"},
      {" .htm ", "/c/News/20200102030405_128.htm", "/c/News/20200102030405_128.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    conn().Execute("update Channel set FileExpend = ? where ChannelID = ?",
                   {Variant(c.fileExpend), Variant(news)});
    const int32_t id = AddArticle(news, "old", true);
    conn().Execute("update Article set ArticlePath = ? where ArticleID = ?",
                   {Variant(c.stored), Variant(id)});
    Files::WriteBytes(host().Srv().MapPath(c.stored), "old page");
    for (int run = 0; run < 3; ++run) {
      ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateArticleByID(id, sc); }));
      EXPECT_EQ(ArticlePath(id), c.regenerated);
    }
    EXPECT_NE(Page(c.regenerated).find("<h1>old</h1>"), std::string::npos);
    if (std::string(c.stored) != c.regenerated) {
      EXPECT_FALSE(Exists(c.stored));
    }
  }
}

// A killed run can leave pages it was replacing aside under temporary names. The next run
// removes those of processes that are gone, or that are old, from the folders it writes; it
// leaves everything else.
TEST_F(PublishRobustTest, ARunRemovesStaleTemporaryPagesFromTheFoldersItWrites) {
  const int32_t news = AddChannel("News", 0);
  AddArticle(news, "a", true);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), self = std::to_string(::getpid());

  const std::vector<std::string> stale = {
      "/c/News/index.html.~" + dead + "_0.tmp", "/index.html.~" + dead + "_12.tmp",
      "/c/News/old.html.~" + self + "_3.tmp",  // a live process, but written two hours ago
  };
  const std::vector<std::string> kept = {
      "/c/News/index.html.~" + self + "_4.tmp",  // a live process writing now
      "/c/News/notes.tmp",
      "/c/News/a.~x_1.tmp",
      "/c/News/b.html.~" + dead + "_1.tmp.bak",
      "/c/News/c.html.~" + dead + "_.tmp",
      "/c/News/d.html~" + dead + "_2.tmp",
      "/other/index.html.~" + dead + "_0.tmp",  // a folder the run does not write
  };
  for (const std::string& path : stale) Files::WriteBytes(host().Srv().MapPath(path), "half");
  for (const std::string& path : kept) Files::WriteBytes(host().Srv().MapPath(path), "half");
  std::filesystem::last_write_time(
      host().Srv().MapPath(stale[2]),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));

  ASSERT_EQ(PublishAll(), 0) << output_;
  EXPECT_TRUE(Exists("/c/News/index.html"));
  for (const std::string& path : stale) EXPECT_FALSE(Exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(Exists(path)) << path;
}

// Every occurrence of a tag's text is replaced, so a title made of copies of a later tag's
// text lands that tag's rendering (holding the title again) once per copy.
TEST_F(PublishRobustTest, APageThatGrowsPastThePageLimitFailsNamingIt) {
  const std::string later =
      "<!--tavro:TopList Type='new' number='9'--><b><!--tavro:ContentField "
      "FieldName='title'/--></b><!--/tavro:TopList-->";
  WriteTemplate("/templates/index.html",
                "<html><ul><!--tavro:TopList Type='new' number='5'--><li><!--tavro:ContentField "
                "FieldName='title'/--></li><!--/tavro:TopList--></ul>" +
                    later + "</html>");
  const int32_t news = AddChannel("News", 0);
  std::string title;
  for (int i = 0; i < 60; ++i) title += later;
  const int32_t big = AddArticle(news, title, true);
  // About 60 x 60 x 110 bytes.
  const int64_t grown = 61 * 60 * static_cast<int64_t>(later.size());

  std::ofstream(SiteConfig::FilePath(site()), std::ios::app) << "pagelimit=100KB\n";
  ASSERT_EQ(SiteConfig::Load(site()).pageLimit, 100 << 10);
  ASSERT_EQ(PublishAll(), 1) << output_;
  EXPECT_NE(output_.find("生成的页面超过了 pagelimit 设置的大小（102400 字节）：/templates/"
                         "index.html！！"),
            std::string::npos)
      << output_;
  EXPECT_FALSE(Exists("/index.html"));
  // The article page holds the title once.
  EXPECT_TRUE(Exists(ArticlePath(big)));

  SiteConfig config = SiteConfig::Load(site());
  config.pageLimit = 0;
  config.Save(site());
  ASSERT_EQ(PublishAll(), 0) << output_;
  EXPECT_GT(static_cast<int64_t>(Files::FileSize(host().Srv().MapPath("/index.html"))), grown);
}

// A list is left empty when one of its pages fails to render, but not when the page passes
// its size limit: the page fails.
TEST_F(PublishRobustTest, AListThatGrowsPastThePageLimitFailsItsPage) {
  const std::string later = "<!--tavro:ContentField FieldName='title' Length='900000'/-->";
  WriteTemplate("/templates/channel.html",
                "<html><ul><!--tavro:List Number='5'--><li><!--tavro:ContentField "
                "FieldName='title'/-->" +
                    later + "</li><!--/tavro:List--></ul></html>");
  const int32_t news = AddChannel("News", 0);
  std::string title;
  for (int i = 0; i < 60; ++i) title += later;
  AddArticle(news, title, true);
  const std::string index = "/c/News/index.html";

  for (const int64_t limit : {0, 100 << 10}) {
    SCOPED_TRACE(limit);
    host().App().Set("PageLimit", Variant(limit));
    std::optional<CmsError> error =
        Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(news, false, sc); });
    if (limit == 0) {
      ASSERT_FALSE(error) << error->Description();
      EXPECT_GT(Page(index).size(), 61u * 60 * later.size());
      Files::DeleteFile(host().Srv().MapPath(index));
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->Number(), 9000);
      EXPECT_NE(error->Description().find("（102400 字节）：/templates/channel.html"),
                std::string::npos)
          << error->Description();
      EXPECT_FALSE(Exists(index));
    }
  }
}

// The template is read from the site code page (GB2312 here, which holds Greek letters); the
// block's closing comment writes its name in small letters.
TEST_F(PublishRobustTest, BlockNamesOutsideAsciiMatchInAnyLetterCase) {
  WriteTemplate("/templates/index.html",
                "<html><!--tavro:ΣΟΦΙΑ n='1'-->inner<!--/tavro:σοφια--></html>");
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoPublicIndex(sc); }));
  EXPECT_EQ(Page("/index.html"), "<html>在站点首页模板中不支持中[:ΣΟΦΙΑ]标签！！</html>\r\n");
}

TEST(PageLimitSettingTest, SizesInBytesOrWithAUnit) {
  const std::pair<const char*, long long> cases[] = {
      {"67108864", 67108864},
      {"64MB", 64LL << 20},
      {"64 mb", 64LL << 20},
      {"512k", 512 << 10},
      {"512 KB", 512 << 10},
      {"1G", 1LL << 30},
      {"100b", 100},
      {"", 0},
      {"MB", 0},
      {"12 parsecs", 0},
      {"-5", 0},
      {"3.5MB", 0},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(SiteConfig::ParseSize(text), bytes) << text;
}

}  // namespace
}  // namespace tavro::test
