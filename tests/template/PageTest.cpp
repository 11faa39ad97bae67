// A whole article page through the article page template (the template file, the scanner, the
// tag dispatch and the page writer), compared with a golden page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "TagSite.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "support/Golden.h"
#include "support/PageContext.h"
#include "template/T_DetailTemp.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {
namespace {

using namespace TemplateCommon;

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kPagePath = "/news/china/2006/05/12/20060512140509_537.html";

class PageTest : public test::TagSite {
 protected:
  void SetUp() override {
    TagSite::SetUp();
    if (!db_) return;
    host_ = std::make_unique<test::PageContext>(site(), connectionString());
    conn().Execute("update Channel set DetailTemplate = ?, FileExpend = ? where ChannelID = ?",
                   {Variant("/templates/all_tags.html"), Variant(".html"), Variant(china)});
  }

  // The golden template, stored as UTF-8, copied into the site in the site code page.
  std::string InstallTemplate(const std::string& name) {
    const std::string utf8 = ReadRaw(std::string(TAVRO_TEST_DATA) + "/template/" + name);
    const std::string path = site() + "/templates/" + name;
    Files::WriteBytes(path, Codepage::FromUtf8(utf8, Site::CodePage()));
    return path;
  }

  // The china article's page written by the article page template, as the publishing drivers
  // write it; answers the page file's bytes.
  std::string Generate() {
    T_DetailTemp page;
    page.SetConnection(&conn());
    page.SetArticleID(static_cast<int32_t>(chinaArticle));
    page.Init(host_->ctx);
    EXPECT_EQ(page.Folder(), "/news/china/2006/05/12/");
    EXPECT_EQ(page.Stem(), "20060512140509_537");
    EXPECT_TRUE(page.Parse());
    return ReadRaw(site() + kPagePath);
  }

  std::unique_ptr<test::PageContext> host_;
};

TEST_F(PageTest, EveryTagOnOnePageMatchesTheGoldenPage) {
  InstallTemplate("all_tags.html");
  const std::string bytes = Generate();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::string page = Codepage::ToUtf8(bytes, "GBK");
  test::ExpectGolden("template/all_tags.expected.html", page);
}

TEST_F(PageTest, CachedTemplateRendersTheSameFromSeveralThreads) {
  const std::string path = InstallTemplate("all_tags.html");
  const std::string first = Generate();
  ASSERT_FALSE(first.empty());
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      const auto file = LoadTemplate(path);
      // Each thread renders with plain text per tag: the cached tag list and index are shared.
      results[t] = file->replacer.Replace([&](size_t i) { return TagName(file->TagTexts()[i]); });
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_NE(results[0].find(":navigation"), std::string::npos);
  EXPECT_EQ(Generate(), first);
}

}  // namespace
}  // namespace tavro
