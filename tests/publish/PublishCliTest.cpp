// `tavro publish` and `tavro demo` through the program itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "publish/PublishSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// ProgramRun keeps status at -1 when the pipe cannot be opened or the child does not exit
// normally, so any test expecting 0, 1 or 2 fails. The output holds stdout and stderr interleaved
// as the program wrote them.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs the program with the arguments (already quoted), stdout and stderr together.
ProgramRun RunTavro(const std::string& arguments) {
  ProgramRun run;
  // Only the binary path is quoted here. The arguments go to the shell as given, so callers wrap
  // paths with Quote. Adding 2>&1 lets the tests find error messages and progress lines in the
  // same text.
  const std::string command = std::string("'") + TAVRO_BINARY + "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // If popen fails, the result has an empty output and status -1.
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status, not the exit code. A child that calls exit(2) gives 2 here, and
  // one killed by a signal gives -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Single quotes make the shell pass a path with spaces as one argument.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

class PublishCliTest : public PublishSite {
 protected:
  // Builds the tree used by most tests. News has the child World, and Tech is a second top-level
  // channel. World gets three articles, and Tech gets one whose body contains a split marker; the
  // all test expects that article to have a second page. It also adds one extra page under News
  // and one at channel 0, which the tests expect at /c/News/side.html and /map.html.
  void MakeTree() {
    news_ = AddChannel("News", 0);
    world_ = AddChannel("World", news_);
    tech_ = AddChannel("Tech", 0);
    for (int i = 1; i <= 3; ++i) AddArticle(world_, "world " + std::to_string(i));
    AddArticle(tech_, "tech one", false, "p1<!--Tavro:Split /-->p2");
    AddAdditive(news_, "side", "side.html", false);
    AddAdditive(0, "map", "map.html", false);
  }
  std::string Site() const { return Quote(site()); }
  // These IDs are set by MakeTree and stay 0 until it runs.
  int32_t news_ = 0, world_ = 0, tech_ = 0;
};

TEST_F(PublishCliTest, AllPublishesEverythingWithPlainProgressLines) {
  MakeTree();
  const ProgramRun run = RunTavro("publish --site " + Site() + " --all");
  ASSERT_EQ(run.status, 0) << run.output;
  // The command-line output is plain text. Unlike the in-process host's HTML progress lines, it
  // has no markup at all, so any '<' fails the test.
  EXPECT_EQ(run.output.find('<'), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("addInfo"), std::string::npos);
  EXPECT_NE(run.output.find("正在发布该频道下的所有页面\n正在发布文章["), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("正在发布频道[World]首页\n"), std::string::npos);
  EXPECT_NE(run.output.find("附带发布开始\n附带发布完成！！\n"), std::string::npos);
  // The run must end with exactly the site-index line followed by the completion line.
  EXPECT_EQ(
      run.output.substr(run.output.size() - std::string("正在发布站点首页\n发布完成！！\n").size()),
      "正在发布站点首页\n发布完成！！\n");
  // The site index once, after every channel and extra page.
  EXPECT_EQ(run.output.find("正在发布站点首页"), run.output.rfind("正在发布站点首页"))
      << run.output;

  // After --all, no article may be left unreleased or without a path.
  EXPECT_EQ(Count("select count(*) from Article where IsRelease = 0 or ArticlePath = ''"), 0);
  for (const char* page :
       {"/index.html", "/c/News/index.html", "/c/World/index.html", "/c/World/index_2.html",
        "/c/Tech/index.html", "/c/News/side.html", "/map.html"}) {
    EXPECT_TRUE(Exists(page)) << page;
  }
  EXPECT_NE(Page("/index.html").find("<li>tech one</li>"), std::string::npos);
  const std::string techPath =
      conn().Scalar("select ArticlePath from Article where Title = 'tech one'").ToText();
  EXPECT_NE(Page(techPath).find("<div>p1</div>"), std::string::npos);
  // The second page's name comes from dropping ".html" (5 characters) and appending "_2.html", so
  // /x/12.html becomes /x/12_2.html.
  EXPECT_TRUE(Exists(techPath.substr(0, techPath.size() - 5) + "_2.html"));
  EXPECT_EQ(LastLog(), "发布站点首页 | 成功发布");
}

TEST_F(PublishCliTest, AnEmptyChannelIsNamedAndPassedOver) {
  MakeTree();
  const int32_t empty = AddChannel("Empty", 0);  // a top-level channel without articles
  const ProgramRun run = RunTavro("publish --site " + Site() + " --all");
  EXPECT_EQ(run.status, 0) << run.output;
  // The skip message names the channel and its ID. The run then continues without printing the
  // error marker, and still exits with 0.
  EXPECT_NE(run.output.find("频道[Empty]（编号 " + std::to_string(empty) + "）没有文章，跳过\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("发生错误"), std::string::npos) << run.output;
  EXPECT_TRUE(Exists("/c/Tech/index.html"));
  EXPECT_TRUE(Exists("/index.html"));

  // On its own the publishing command keeps its error.
  const ProgramRun alone =
      RunTavro("publish --site " + Site() + " --channel " + std::to_string(empty));
  // Publishing the same empty channel on its own is an error with exit status 1, unlike under
  // --all, where it is only skipped.
  EXPECT_EQ(alone.status, 1) << alone.output;
  EXPECT_NE(alone.output.find("描述：发布整个频道-运行出错！提取记录集为空！\n"), std::string::npos)
      << alone.output;
}

TEST_F(PublishCliTest, ARunWithAFailingStepGoesOnAndExitsWithOne) {
  MakeTree();
  // This channel points at a template file that does not exist, so publishing its article fails
  // partway through the run.
  const int32_t broken = AddChannel("Broken", 0, true, "/templates/none.html");
  AddArticle(broken, "lost");
  const ProgramRun run = RunTavro("publish --site " + Site() + " --all");
  // The failure sets exit status 1 even though the remaining steps still run.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("发生错误！\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the run reported an error"), std::string::npos);
  // The other channels and the site index are published all the same.
  EXPECT_TRUE(Exists("/c/Tech/index.html"));
  EXPECT_TRUE(Exists("/index.html"));
  EXPECT_EQ(run.output.find("正在发布站点首页"), run.output.rfind("正在发布站点首页"))
      << run.output;
}

TEST_F(PublishCliTest, IndexAndOneChannel) {
  MakeTree();
  ProgramRun run = RunTavro("publish --site " + Site() + " --index");
  ASSERT_EQ(run.status, 0) << run.output;
  // --index prints exactly these two lines and writes no channel pages.
  EXPECT_EQ(run.output, "正在发布站点首页\n发布完成！！\n");
  EXPECT_TRUE(Exists("/index.html"));
  EXPECT_FALSE(Exists("/c/News/index.html"));

  // --channel for World also rewrites its parent News's index but not Tech's. Only World's three
  // articles end up released.
  run = RunTavro("publish --site " + Site() + " --channel " + std::to_string(world_) + " --as " +
                 TestDb::kAdminName);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists("/c/World/index.html"));
  EXPECT_TRUE(Exists("/c/News/index.html"));
  EXPECT_FALSE(Exists("/c/Tech/index.html"));
  EXPECT_EQ(Count("select count(*) from Article where IsRelease <> 0"), 3);
}

TEST_F(PublishCliTest, UsageAndSignInMistakes) {
  MakeTree();
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Each case is a usage or sign-in error. The program must exit with status 2 and print the given
  // text. Because none of them publish anything, index.html must still be missing afterwards.
  const Case cases[] = {
      {"publish --site " + Site(), "give exactly one of"},
      {"publish --site " + Site() + " --index --all", "give exactly one of"},
      {"publish --site " + Site() + " --channel 4242", "no channel 4242"},
      {"publish --site " + Site() + " --all --as nobody", "unknown administrator nobody"},
      {"publish --site " + Quote(site() + "/nowhere") + " --all", "site folder not found"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunTavro(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  EXPECT_FALSE(Exists("/index.html"));
}

// The demo uses its own file database, so it runs once, with the file-database suite.
TEST(DemoCommandTest, MakesAndPublishesTheDemoSite) {
  // This test runs only when the suite uses SQLite.
  if (TestDb::RequestedKind() != DbKind::Sqlite) GTEST_SKIP() << "the demo has a file database";
  // The process ID in the folder name keeps parallel runs apart, and remove_all clears leftovers
  // from an earlier run with the same ID.
  const fs::path root = fs::temp_directory_path() / ("tavro-demo-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path site = root / "demo";
  const ProgramRun run = RunTavro("demo --password demo-pass-1 " + Quote(site.string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("administrator:  admin\n  password:       demo-pass-1\n"),
            std::string::npos)
      << run.output;
  // The hint names the program by its full path: it works without tavro on PATH.
  EXPECT_NE(run.output.find("See it in a browser: " + fs::canonical(TAVRO_BINARY).string() +
                            " serve --site " + fs::weakly_canonical(site).string()),
            std::string::npos)
      << run.output;

  auto read = [&](const std::string& relative) {
    // The demo's pages are read in the GB2312 encoding.
    return Files::ReadText((site / relative).string(), "GB2312");
  };
  const std::string index = read("index.html");
  for (const char* piece : {"欢迎来到 Tavro 示例站点", "最新文章", "频道文章数", "/footer.js",
                            "/topnav.js", "新闻 News"}) {
    EXPECT_NE(index.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(index.find("<!--tavro:"), std::string::npos);
  EXPECT_EQ(index.find("不支持"), std::string::npos);

  int articlePages = 0, multiPage = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    const std::string name = entry.path().filename().string();
    // Article pages are counted as .html files whose name starts with '2' and is longer than 10
    // characters. A name containing "_2.html" counts as a second page.
    if (entry.is_regular_file() && name.size() > 10 && name[0] == '2' &&
        entry.path().extension() == ".html") {
      ++articlePages;
      if (name.find("_2.html") != std::string::npos) ++multiPage;
      const std::string page = Files::ReadText(entry.path().string(), "GB2312");
      EXPECT_EQ(page.find("<!--tavro:"), std::string::npos) << entry.path();
      EXPECT_EQ(page.find("不支持"), std::string::npos) << entry.path();
    }
  }
  // The generated site must have at least 58 article pages, and at least 5 articles must span more
  // pages than one.
  EXPECT_GE(articlePages, 58);
  EXPECT_GE(multiPage, 5);
  for (const char* page : {"news/index.html", "news/index_2.html", "tech/software/index.html",
                           "sitemap.html", "news/sidebar.js", "css/site.css"}) {
    EXPECT_TRUE(fs::exists(site / page)) << page;
  }

  // A second run on the same site publishes again and says the password is unchanged.
  const ProgramRun again = RunTavro("demo " + Quote(site.string()));
  EXPECT_EQ(again.status, 0) << again.output;
  // The second run is given no password. It must still succeed and say the site already has
  // channels.
  EXPECT_NE(again.output.find("already has channels"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavro::test
