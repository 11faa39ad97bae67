// The quick start of README.md works as written: its shell block runs in an empty folder with
// the built `tavro` on PATH, the site it serves (on a free loopback port instead of 8080)
// answers with the published pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DocBlocks.h"
#include "platform/Codepage.h"
#include "platform/HttpClient.h"
#include "support/ChildProcess.h"

namespace tavro::test {
namespace {

// The repository's README.md, two folders above the test data folder.
const std::string kReadme = std::string(TAVRO_TEST_DATA) + "/../../README.md";

// The search resumes after the inserted text, so a replacement that contains find is never matched
// again. For example, replacing "a" with "aa" in "a" gives "aa" and stops.
std::string ReplaceAll(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos;
       at = text.find(find, at + with.size())) {
    text.replace(at, find.size(), with);
  }
  return text;
}

TEST(QuickStartTest, TheReadmeCommandsMakePublishAndServeASite) {
  std::string block;
  for (const DocBlock& b : ReadDocBlocks(ReadFile(kReadme))) {
    // If several blocks carry the quickstart mark, the last one wins.
    if (b.language == "sh" && b.Has("quickstart")) block = b.text;
  }
  ASSERT_FALSE(block.empty()) << "README.md has no quick start block";

  // The last command serves; everything before it runs to its end.
  std::string text = block;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // With a single-line block, rfind gives npos, and npos + 1 wraps to 0. serve is then the whole
  // text and setup is empty.
  const size_t lastLine = text.rfind('\n');
  const std::string serve = text.substr(lastLine + 1);
  // setup keeps the newline that ends its last line.
  const std::string setup = text.substr(0, lastLine + 1);
  ASSERT_EQ(serve.rfind("tavro serve ", 0), 0u) << serve;
  // The serve line must name exactly this address, because ReplaceAll below swaps it for the free
  // port.
  ASSERT_NE(serve.find("127.0.0.1:8080"), std::string::npos) << serve;

  TempFolder folder;
  const ShellRun made = RunShell(folder.Path(), setup);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_NE(made.output.find("Password of admin: "), std::string::npos) << made.output;
  // Any warning printed while making and publishing the site fails the test.
  EXPECT_EQ(made.output.find("warning"), std::string::npos) << made.output;

  const int port = ChildProcess::FreePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::string bin = std::filesystem::path(TAVRO_BINARY).parent_path().string();
  // exec replaces bash with tavro serve, so the child process is the server itself rather than a
  // shell above it.
  ChildProcess server({"/bin/bash", "-c",
                       "cd '" + folder.Path() + "' && PATH='" + bin + "':\"$PATH\" exec " +
                           ReplaceAll(serve, "127.0.0.1:8080", address)},
                      port);

  HttpClient client;
  const HttpResponse index = client.Get("http://" + address + "/");
  ASSERT_EQ(index.status, 200);
  // The site's pages are GB2312 bytes, so they are converted to UTF-8 before searching for the
  // Chinese text.
  const std::string indexText = Codepage::ToUtf8(index.body, "GB2312");
  for (const char* expected : {"<title>我的站点</title>", ">你好，世界</a>", ">第二篇</a>",
                               "<a class=\"\" href=\"/news/\" target=\"_Blank\">新闻</a>"}) {
    EXPECT_NE(indexText.find(expected), std::string::npos) << expected << "\n" << indexText;
  }

  const HttpResponse channel = client.Get("http://" + address + "/news/index.html");
  ASSERT_EQ(channel.status, 200);
  const std::string channelText = Codepage::ToUtf8(channel.body, "GB2312");
  EXPECT_NE(channelText.find(">你好，世界</a>"), std::string::npos) << channelText;

  // The article's own page, reached by the address the index links to.
  const std::string marker = "<li><a href=\"";
  // The first "<li><a href=" link on the index is taken as the article's address, ending at the
  // next double quote.
  const size_t link = indexText.find(marker);
  ASSERT_NE(link, std::string::npos) << indexText;
  const size_t start = link + marker.size();
  const std::string articlePath = indexText.substr(start, indexText.find('"', start) - start);
  const HttpResponse article = client.Get("http://" + address + articlePath);
  ASSERT_EQ(article.status, 200) << articlePath;
  const std::string articleText = Codepage::ToUtf8(article.body, "GB2312");
  EXPECT_NE(articleText.find("<h1>第二篇</h1>"), std::string::npos) << articleText;
  EXPECT_NE(articleText.find("<p>又一篇。</p>"), std::string::npos) << articleText;

  // Template sources stay private.
  EXPECT_EQ(client.Get("http://" + address + "/templates/index.html").status, 404);
}

}  // namespace
}  // namespace tavro::test
