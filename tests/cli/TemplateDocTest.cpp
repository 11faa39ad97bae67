// docs/templates.md shows what the program does: its example site is made by running its
// shell blocks with the built `tavro`, and every template example is published on that site
// and compared with the output the document shows beside it.
//
// Blocks the test reads (marks after the language of the opening fence):
//   sh site                   commands that make the example site "example"
//   html output file=PATH     a page of the example site as those commands leave it
//   html page=KIND            a template: KIND index, channel, detail or extra names the
//                             template of the example site it replaces for the example
//   html output [file=PATH] [article=N] [part=K]
//                             follows an example: the page it gives (by default the site
//                             index, the channel's first index page, article 1's first page or
//                             the extra page)
//   sh check                  commands run on the example site as made (`tavro check`)
//   text output check         follows one: what those commands print
// Addresses and times change from run to run: generation stamps (14 digits, "_", 3 digits),
// dates and times are compared as placeholders.
//
// TAVRO_UPDATE_GOLDEN=1 writes the pages as they come out into the output blocks instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DocBlocks.h"
#include "platform/Codepage.h"
#include "platform/Regex.h"
#include "site/SiteConfig.h"
#include "store/Store.h"

namespace tavro::test {
namespace {

const std::string kDocument = std::string(TAVRO_TEST_DATA) + "/../../docs/templates.md";
constexpr const char* kSite = "example";

std::string Placeholders(std::string text) {
  static const std::vector<std::pair<Regex, std::string>> rules = [] {
    std::vector<std::pair<Regex, std::string>> r;
    r.emplace_back(Regex("\\d{14}_\\d{3}"), "STAMP");
    r.emplace_back(Regex("\\d{4}年\\d{1,2}月\\d{1,2}日"), "DATE");
    r.emplace_back(Regex("\\d{4}-\\d{1,2}-\\d{1,2}"), "DATE");
    r.emplace_back(Regex("\\d{1,2}:\\d{2}:\\d{2}"), "TIME");
    return r;
  }();
  for (const auto& [regex, with] : rules) text = regex.ReplaceAll(text, with);
  return text;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Kind {
  std::string templatePath;  // of the example site
  std::string publish;       // shell text that publishes it
  std::string page;          // default output file; empty: the article's page
};

Kind KindOf(const std::string& name) {
  const std::string call = "tavro call --site example --as admin ";
  if (name == "index")
    return {"/templates/index.html", "tavro publish --site example --index", "/index.html"};
  if (name == "channel")
    return {"/templates/list.html", call + "ActionChannel.PublicIndex --query ChannelID=1",
            "/news/index.html"};
  if (name == "detail") return {"/templates/detail.html", "tavro publish --site example --all", ""};
  if (name == "extra")
    return {"/templates/footer.html",
            call + "ActionChannel.CreateAdditive --query ChannelID=0 --query AdditiveList=1",
            "/footer.html"};
  throw std::runtime_error("unknown page kind " + name);
}

class TemplateDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    markdown_ = ReadFile(kDocument);
    blocks_ = ReadDocBlocks(markdown_);
    update_ = std::getenv("TAVRO_UPDATE_GOLDEN") != nullptr;
  }

  std::string Site() const { return folder_.Path() + "/" + kSite; }

  std::string CodePage() const { return SiteConfig::Load(Site()).codePage; }

  // The page's text in UTF-8, without the line end the writer adds.
  std::string Page(const std::string& sitePath) const {
    return TrimEnd(Codepage::ToUtf8(ReadFile(Site() + sitePath), CodePage()));
  }

  std::string ArticlePage(int article, int part) const {
    auto conn = Connection::Open(SiteConfig::Load(Site()).connectionString);
    RecordSet rs = conn->Query("select ArticlePath from Article where ArticleID = ?",
                               {Variant(static_cast<int64_t>(article))});
    if (rs.Eof()) throw std::runtime_error("no article " + std::to_string(article));
    std::string path = rs.Text(0);
    if (part > 1) {
      const size_t dot = path.rfind('.');
      path = path.substr(0, dot) + "_" + std::to_string(part) + path.substr(dot);
    }
    return path;
  }

  // Compares (or, updating, rewrites) one output block.
  void Check(const DocBlock& block, const std::string& sitePath, const std::string& actual) {
    if (update_) {
      updates_.push_back({block.textBegin, block.textEnd, actual + "\n"});
      return;
    }
    EXPECT_EQ(Placeholders(TrimEnd(block.text)), Placeholders(actual))
        << "docs/templates.md line " << block.line << ": " << sitePath;
  }

  void TearDown() override {
    if (!update_ || updates_.empty()) return;
    std::string text = markdown_;
    for (auto it = updates_.rbegin(); it != updates_.rend(); ++it) {
      text.replace(it->begin, it->end - it->begin, it->text);
    }
    WriteFile(kDocument, text);
  }

  struct Update {
    size_t begin, end;
    std::string text;
  };

  TempFolder folder_;
  std::string markdown_;
  std::vector<DocBlock> blocks_;
  bool update_ = false;
  std::vector<Update> updates_;
};

TEST_F(TemplateDocTest, ExamplesGiveTheOutputShown) {
  std::string commands;
  for (const DocBlock& block : blocks_) {
    if (block.language == "sh" && block.Has("site")) commands += block.text;
  }
  ASSERT_FALSE(commands.empty()) << "no site commands in the document";
  const ShellRun made = RunShell(folder_.Path(), commands);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(made.output.find("warning"), std::string::npos) << made.output;
  // Its templates are what `tavro check` passes.
  const ShellRun checked = RunShell(folder_.Path(), "tavro check --site example");
  EXPECT_EQ(checked.status, 0) << checked.output;

  // `sh check` blocks run on the site as made; the `text output check` block after one shows
  // what it prints.
  ShellRun check;
  for (const DocBlock& block : blocks_) {
    if (block.language == "sh" && block.Has("check")) {
      check = RunShell(folder_.Path(), block.text);
      EXPECT_TRUE(check.status == 0 || check.status == 1)
          << "docs/templates.md line " << block.line << "\n"
          << check.output;
    } else if (block.Has("output") && block.Has("check")) {
      Check(block, "tavro check", TrimEnd(check.output));
    }
  }

  int examples = 0;
  const DocBlock* example = nullptr;
  for (const DocBlock& block : blocks_) {
    if (block.Has("check")) continue;
    if (block.Has("page")) {
      example = &block;
      const Kind kind = KindOf(block.Mark("page"));
      const std::string path = Site() + kind.templatePath;
      const std::string original = ReadFile(path);
      WriteFile(path, Codepage::FromUtf8(TrimEnd(block.text), CodePage()));
      const ShellRun run = RunShell(folder_.Path(), kind.publish);
      WriteFile(path, original);
      ASSERT_EQ(run.status, 0) << "docs/templates.md line " << block.line << "\n" << run.output;
      ++examples;
      continue;
    }
    if (!block.Has("output")) continue;
    std::string sitePath = block.Mark("file");
    if (example && sitePath.empty()) {
      const Kind kind = KindOf(example->Mark("page"));
      sitePath = kind.page;
      if (sitePath.empty()) {
        sitePath =
            ArticlePage(std::stoi(block.Mark("article", "1")), std::stoi(block.Mark("part", "1")));
      }
    } else if (!block.Mark("article").empty()) {
      sitePath = ArticlePage(std::stoi(block.Mark("article")), std::stoi(block.Mark("part", "1")));
    }
    ASSERT_FALSE(sitePath.empty()) << "docs/templates.md line " << block.line;
    Check(block, sitePath, Page(sitePath));
  }
  EXPECT_GT(examples, 0) << "no template examples in the document";
}

}  // namespace
}  // namespace tavro::test
