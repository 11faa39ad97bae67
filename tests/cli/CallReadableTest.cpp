// `tavro call` for a person: the answer as lines of text, the nearest names of a mistyped
// command, and the hint to sign in when a command refuses for want of rights.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "DocBlocks.h"
#include "cli/Call.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "support/Builders.h"
#include "support/TestDb.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Fixture whose Call runs cli::RunCall in process against the fixture's site and captures standard
// output and standard error into separate strings, so each test can check them apart.
class CallReadableTest : public DbTest {
 protected:
  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  // Options come by value, so the caller's copy stays as it was. The site and the command are
  // always overwritten here, whatever the caller put in them.
  Result Call(const std::string& command, cli::CallOptions options = {}) {
    options.site = site();
    options.command = command;
    std::ostringstream out, err;
    const int status = cli::RunCall(options, out, err);
    return {status, out.str(), err.str()};
  }
  // Readable options signed in as the given name. The refusal test passes an empty name and
  // expects the same sign-in hint as options with no name set.
  static cli::CallOptions Readable(const std::string& as = TestDb::kAdminName) {
    cli::CallOptions options;
    options.readable = true;
    options.asName = as;
    return options;
  }
  // The index template is stored in GB2312, the site's code page. Until this runs,
  // ActionChannel.CreateIndex fails for want of the file.
  void WriteIndexTemplate() {
    Files::WriteText((fs::path(site()) / "templates/index.html").string(),
                     "<html><body>首页</body></html>", "GB2312");
  }
};

// The steps depend on their order. CreateIndex fails before WriteIndexTemplate and succeeds after
// it. ConfigUpdate stores ListViewNum 30, which ConfigView reads back further down.
TEST_F(CallReadableTest, ProgressLinesErrorsRedirectsAndXmlReadAsText) {
  // The site index template is missing: the error lines of the command become one line.
  Result failed = Call("ActionChannel.CreateIndex", Readable());
  // Status 1 means the command ran and reported an error. Status 2 is kept for a command that
  // cannot be resolved, as the mistyped-command test shows.
  EXPECT_EQ(failed.status, 1);
  // rfind(x, 0) == 0 is a prefix test: the progress line comes first, then the error line.
  EXPECT_EQ(failed.out.rfind("正在发布站点首页\n错误 ", 0), 0u) << failed.out;
  EXPECT_NE(failed.out.find("（ActionChannel.CreateIndex()-"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("）：生成首页-"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.out.find("发生错误！"), std::string::npos) << failed.out;
  // No '<' at all means none of the script markup of the raw answer reaches the readable text.
  EXPECT_EQ(failed.out.find('<'), std::string::npos) << failed.out;

  WriteIndexTemplate();
  const Result done = Call("ActionChannel.CreateIndex", Readable());
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "正在发布站点首页\n发布完成！！\n");

  // A missing field: the error-back form as one line with its number.
  const Result refused = Call("ActionChannel.Insert", Readable());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "错误 8000（ActionChannel.Insert()-ChannelName）：新增频道-频道名不能为空！\n");

  cli::CallOptions config = Readable();
  config.form = {{"ListViewNum", "30"},
                 {"FtpLostTimes", "1"},
                 {"watermarkText", "水印"},
                 {"IsOpenContentSynchro", "0"}};
  // A successful ConfigUpdate answers with a redirect, which the readable form prints as an arrow
  // followed by the target path.
  const Result redirect = Call("SystemAction.ConfigUpdate", config);
  EXPECT_EQ(redirect.status, 0) << redirect.out << redirect.err;
  EXPECT_EQ(redirect.out, "→ /cms/web/system/config/view.asp\n");

  // XML as it is, ending with a line break.
  const Result xml = Call("SystemAction.ConfigView", Readable());
  EXPECT_EQ(xml.status, 0) << xml.err;
  EXPECT_EQ(xml.out.rfind("<?xml", 0), 0u) << xml.out;
  // This holds only because ConfigUpdate above stored 30.
  EXPECT_NE(xml.out.find("<ListViewNum>30</ListViewNum>"), std::string::npos) << xml.out;
  ASSERT_FALSE(xml.out.empty());
  EXPECT_EQ(xml.out.back(), '\n');
}

TEST_F(CallReadableTest, RawAndThePipedFormKeepTheirBytes) {
  WriteIndexTemplate();
  cli::CallOptions raw = Readable();
  // raw is set on top of readable, and the expected output is the raw script, not text lines.
  raw.raw = true;  // wins over readable
  const Result bytes = Call("ActionChannel.CreateIndex", raw);
  EXPECT_EQ(bytes.status, 0);
  EXPECT_EQ(bytes.out.rfind("<script language=\"javascript\">addInfo('", 0), 0u) << bytes.out;
  // The raw answer keeps the page's GB2312 bytes, so the expected text is converted from UTF-8
  // before searching for it.
  EXPECT_NE(bytes.out.find(Codepage::FromUtf8("正在发布站点首页", "GB2312")), std::string::npos);

  // Options with neither readable nor raw give the piped form: a Status line and a Content-Type
  // header naming GB2312, a blank line, then the body.
  cli::CallOptions piped;
  piped.asName = TestDb::kAdminName;
  const Result http = Call("ActionChannel.CreateIndex", piped);
  EXPECT_EQ(http.out.rfind("Status: 200\nContent-Type: text/html; charset=GB2312\n\n<script", 0),
            0u)
      << http.out;
}

TEST_F(CallReadableTest, ARefusalForWantOfRightsNamesAs) {
  struct Case {
    cli::CallOptions options;
    const char* hint;
  };
  cli::CallOptions nobody;
  cli::CallOptions readable = Readable("");
  // Both cases have no signed-in administrator: default options and readable options with an empty
  // name. Both must print the --as hint on standard error.
  const Case cases[] = {
      {nobody, "--as NAME signs the command in as administrator NAME"},
      {readable, "--as NAME signs the command in as administrator NAME"},
  };
  for (const Case& c : cases) {
    // Each case copies its options, so setting the form leaves the case table unchanged.
    cli::CallOptions options = c.options;
    options.form = {{"ChannelName", "x"}};
    const Result r = Call("SystemAction.ConfigUpdate", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
  }
  // In readable mode the refusal also appears on standard output as the numbered error line with
  // the field Purview.
  const Result readableRefusal = Call("SystemAction.ConfigUpdate", Readable(""));
  EXPECT_EQ(readableRefusal.out,
            "错误 10000（SystemAction.ConfigUpdate()-Purview）：修改系统配置-没有权限！\n");

  // A signed-in administrator without the right is told so.
  AddAdmin(conn(), "zhang", "zhang123");
  // The administrator zhang is added just above without any granted right, so the refusal names
  // the user instead of giving the --as hint.
  const Result lacking = Call("SystemAction.ConfigUpdate", Readable("zhang"));
  EXPECT_EQ(lacking.status, 1);
  EXPECT_NE(lacking.err.find("administrator zhang lacks the right"), std::string::npos)
      << lacking.err;
}

TEST_F(CallReadableTest, AMistypedCommandNamesWhatWasTypedAndTheNearestNames) {
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"ActionChanel.Insert",
       "tavro call: unknown class ActionChanel (did you mean ActionChannel.Insert?); tavro call "
       "--list shows every command\n"},
      {"actionchannel.insrt",
       "tavro call: unknown method actionchannel.insrt (did you mean ActionChannel.Insert"},
      {"ActionChannel.View",
       "tavro call: unknown method ActionChannel.View (did you mean ActionTemplate.View, "
       "XMLChannel.View?); tavro "
       "call --list shows every command\n"},
      {"Nothing.AtAll",
       "tavro call: unknown class Nothing; tavro call --list shows every command\n"},
  };
  for (const Case& c : cases) {
    const Result r = Call(c.typed, Readable());
    // An unknown class or method exits with 2 and writes nothing to standard output.
    EXPECT_EQ(r.status, 2) << c.typed;
    // The message is checked as a prefix. The second case fixes only the beginning of its
    // suggestion list.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // No message may show the TavroCMS2. prefix.
    EXPECT_EQ(r.err.find("TavroCMS2."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The program reads the answer for a person with --readable when its output is no terminal.
TEST_F(CallReadableTest, TheProgramsReadableFlag) {
  WriteIndexTemplate();
  // The binary runs through a shell in the site's parent folder. Its output is not a terminal, so
  // --readable is given explicitly.
  const ShellRun run = RunShell(
      fs::path(site()).parent_path().string(),
      "tavro call --site '" + site() + "' --as admin --readable ActionChannel.CreateIndex");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "正在发布站点首页\n发布完成！！\n");
}

}  // namespace
}  // namespace tavro::test
