// A whole page through the template files, the scanner, every tag of this folder and the
// page writer, compared with a golden page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "TagSite.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "support/Golden.h"
#include "template/T_Additive.h"
#include "template/T_ChannelField.h"
#include "template/T_ContentField.h"
#include "template/T_CustomField.h"
#include "template/T_Navigation.h"
#include "template/T_Position.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {
namespace {

using namespace TemplateCommon;

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PageTest : public test::TagSite {
 protected:
  // An article page made of the tags of this folder; other tags are named as unsupported.
  std::string Render(const TemplateFile& file, int64_t articleId) {
    const ArticleRow row = Row(articleId);
    const int32_t channel = row[1].ToInt32();
    return file.replacer.Replace([&](size_t i) -> std::string {
      const std::string& tag = file.TagTexts()[i];
      const std::string name = TagName(tag);
      if (name == ":contentfield") {
        T_ContentField f;
        f.SetConnection(&conn());
        f.Init(tag);
        return f.Parse(row);
      }
      if (name == ":customfield") {
        T_CustomField f;
        f.SetConnection(&conn());
        f.SetArticleID(static_cast<int32_t>(articleId));
        f.Init(tag);
        return f.Parse();
      }
      if (name == ":channelfield") {
        T_ChannelField f;
        f.SetConnection(&conn());
        f.Init(tag);
        if (f.ChannelID() == 0) f.SetChannelID(channel);
        return f.Parse();
      }
      if (name == ":navigation") {
        T_Navigation f;
        f.SetConnection(&conn());
        f.Init(tag);
        return f.Parse();
      }
      if (name == ":position") {
        T_Position f;
        f.SetConnection(&conn());
        f.SetPosType(0);
        f.SetArticleID(static_cast<int32_t>(articleId));
        f.Init(tag);
        return f.Parse();
      }
      if (name == ":additive") {
        T_Additive f;
        f.SetConnection(&conn());
        f.Init(tag);
        if (f.ChannelID() == 0) f.SetChannelID(channel);
        return f.Parse();
      }
      return "在详细页中不支持[" + name + "]标签！！！";
    });
  }

  // The golden template, stored as UTF-8, copied into the site in the site code page.
  std::string InstallTemplate(const std::string& name) {
    const std::string utf8 = ReadRaw(std::string(TAVRO_TEST_DATA) + "/template/" + name);
    const std::string path = site() + "/templates/" + name;
    Files::WriteBytes(path, Codepage::FromUtf8(utf8, Site::CodePage()));
    return path;
  }
};

TEST_F(PageTest, EveryTagOnOnePageMatchesTheGoldenPage) {
  const std::string path = InstallTemplate("all_tags.html");
  const auto file = LoadTemplate(path);
  const std::string out = site() + "/news/china/2006/05/12/20060512140509_537.html";
  OutputFile(Render(*file, chinaArticle), out);

  const std::string bytes = ReadRaw(out);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::string page = Codepage::ToUtf8(bytes, "GBK");
  test::ExpectGolden("template/all_tags.expected.html", page);
}

TEST_F(PageTest, CachedTemplateRendersTheSameFromSeveralThreads) {
  const std::string path = InstallTemplate("all_tags.html");
  const std::string first = Render(*LoadTemplate(path), chinaArticle);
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
  EXPECT_EQ(Render(*LoadTemplate(path), chinaArticle), first);
}

}  // namespace
}  // namespace tavro
