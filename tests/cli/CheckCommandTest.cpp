// `tavro check`: the templates a site names (or the files given) checked, findings with file,
// line and column, the exit status, and nothing of the site changed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "DocBlocks.h"
#include "platform/Codepage.h"
#include "support/Builders.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when popen fails or when the child does not exit normally.
struct CommandRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

// The binary path is quoted in single quotes, and 2>&1 merges standard error into the one captured
// output.
CommandRun Tavro(const std::string& arguments) {
  const std::string command = std::string("'") + TAVRO_BINARY + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CommandRun run;
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // pclose returns a wait status, so WIFEXITED and WEXITSTATUS are needed to get the exit code out
  // of it.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class CheckCommandTest : public test::DbTest {
 protected:
  // The site names four templates: index, list and detail through the two channels, and footer
  // through a public additive with ChannelID 0. That is the "4 template(s)" in the reports.
  void SetUp() override {
    DbTest::SetUp();
    // This sets the index template path for the whole site.
    conn().Execute("update SystemConfig set indexTemplatePath = ?",
                   {Variant("/templates/index.html")});
    // Both channels use /templates/list.html and /templates/detail.html.
    test::AddChannel(conn(), "新闻", "/news/");
    test::AddChannel(conn(), "科技", "/tech/");
    conn().Execute(
        "insert into Additive (AdditiveName, ChannelID, AdditiveTemplate, FileName, IsPublicBy) "
        "values ('footer', 0, '/templates/footer.html', 'footer.html', 1)");
    Write(
        "/templates/index.html",
        "<title>首页</title>\n<!--tavro:TopList--><!--tavro:ContentField/--><!--/tavro:TopList-->");
    Write("/templates/list.html",
          "<!--tavro:List Number='2'--><!--tavro:ContentField/--><!--/tavro:List-->");
    Write("/templates/detail.html", "<h1><!--tavro:ContentField/--></h1>");
    Write("/templates/footer.html", "<p>页脚 <!--tavro:Navigation/--></p>");
  }

  // A template in the site's code page (GB2312).
  void Write(const std::string& sitePath, const std::string& utf8) {
    // Templates are written in GB2312 after UTF-8 to GB2312 conversion, as the site would save
    // them.
    fs::create_directories(fs::path(site() + sitePath).parent_path());
    test::WriteFile(site() + sitePath, Codepage::FromUtf8(utf8, "GB2312"));
  }

  CommandRun Check(const std::string& arguments = "") {
    return Tavro("check --site '" + site() + "' " + arguments);
  }

  // Every file under the site but the database's folder, with its bytes.
  std::map<std::string, std::string> Files() const {
    // This snapshot is compared before and after a check to prove the check wrote nothing. Files
    // under data/ are left out of it.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(site())) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && path.rfind(site() + "/data/", 0) != 0) {
        files[path] = test::ReadFile(path);
      }
    }
    return files;
  }
};

TEST_F(CheckCommandTest, ASiteWhoseTemplatesAreRightPasses) {
  const CommandRun run = Check();
  EXPECT_EQ(run.status, 0) << run.output;
  // A clean run exits with 0 and prints a single summary line.
  EXPECT_EQ(run.output, "tavro check: 4 template(s), nothing found\n");
}

TEST_F(CheckCommandTest, TellsEachFindingWithFileLineAndColumnAndChangesNothing) {
  Write("/templates/list.html",
        "<title><!--tavro:ChannelField--></title>\n"
        "<!--tavro:List Number=\"2\"--><!--tavro:ContentField/-->\n"
        "<!--tavro:SqlTopList SqlText='select 1'--><!--/tavro:SqlTopList-->");
  // UTF-8 text on the GB2312 site.
  test::WriteFile(site() + "/templates/footer.html", "<p>页脚 <!--tavro:Lsit/--></p>");
  // With detail.html removed, three files remain (index, list and footer), which is why the
  // snapshot size is 3.
  fs::remove(site() + "/templates/detail.html");
  const auto before = Files();
  ASSERT_EQ(before.size(), 3u);

  const CommandRun run = Check();
  EXPECT_EQ(run.status, 1) << run.output;
  // There are 8 findings: 5 in list, 1 for the missing detail file (naming both channels that use
  // it), and 2 in footer. They come from 3 of the 4 templates, since index has none.
  EXPECT_EQ(
      run.output,
      "/templates/list.html:1:8: 标记 ChannelField 缺少结尾的“/”：应写作 "
      "<!--tavro:ChannelField …/-->\n"
      "/templates/list.html:2:1: 块 List 未闭合：缺少 <!--/tavro:List-->\n"
      "/templates/list.html:2:16: 属性 Number 的值写在双引号中，不会被读取：请用单引号，写作 "
      "Number='2'\n"
      "/templates/list.html:2:29: 频道首页不支持 ContentField 标记：页面中会显示“在频道首页中不"
      "支持[:contentfield]标签！！！”（ContentField 在这里只能用在列表块之中）\n"
      "/templates/list.html:3:1: 频道首页不支持 SqlTopList 标记：页面中会显示“在频道首页中不"
      "支持[:sqltoplist]标签！！！”\n"
      "/templates/detail.html: 模板文件不存在！！（频道 1「新闻」的 DetailTemplate、频道 "
      "2「科技」的 DetailTemplate）\n"
      "/templates/footer.html:1:4: 文件是 UTF-8 编码的文本，而站点的代码页是 GB2312：生成的"
      "页面会是乱码（请以 GB2312 保存模板，或在文件开头加上 UTF-8 字节顺序标记）\n"
      "/templates/footer.html:1:7: 未知标记 Lsit，是否为 List？\n"
      "tavro check: 8 finding(s) in 3 of 4 template(s)\n");
  EXPECT_EQ(Files(), before);
}

TEST_F(CheckCommandTest, ChecksTheGivenTemplatesForThePageTheyServe) {
  // index.html is rewritten with a List block, which the site index does not support.
  Write("/templates/index.html", "<!--tavro:List--><!--/tavro:List-->");
  Write("/templates/draft.html", "<!--tavro:Navigation/-->");
  // By site path, as the page the site uses it for.
  CommandRun run = Check("/templates/index.html");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output,
            "/templates/index.html:1:1: 站点首页不支持 List 标记：页面中会显示“在站点首页模板中不支"
            "持中[:list]标签！！”\n"
            "tavro check: 1 finding(s) in 1 of 1 template(s)\n");
  // A file the site does not use: only what holds on every page, unless --kind names one.
  const std::string draft = "'" + site() + "/templates/draft.html'";
  // draft.html is used by no page of the site, so Navigation passes here. With --kind detail, it
  // is checked as a detail page and reported.
  run = Check(draft);
  EXPECT_EQ(run.status, 0) << run.output;
  run = Check("--kind detail " + draft);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("templates/draft.html:1:1: 详细页不支持 Navigation 标记"),
            std::string::npos)
      << run.output;
}

TEST_F(CheckCommandTest, UsageErrorsExitWithTwo) {
  // Usage errors, each of which exits with 2: a missing site folder, a folder that is not a site,
  // a missing template, and an unknown --kind value.
  for (const std::string& arguments :
       {std::string("check --site '") + site() + "/nothere'",
        std::string("check --site '") + site() + "/templates'",
        std::string("check --site '") + site() + "' /templates/nothere.html",
        std::string("check --site '") + site() + "' --kind page /templates/index.html"}) {
    const CommandRun run = Tavro(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    EXPECT_FALSE(run.output.empty()) << arguments;
  }
}

}  // namespace
}  // namespace tavro
