/*
 * Tests `tavro call` two ways: in process through cli::RunCall with its output and error streams
 * captured, and as the built program run through the shell. CallProbe's registered commands give
 * the answers to check, and the prepare hook copies the site folder's name into the application so
 * Show can print it. Each test gets a fresh temporary folder holding an empty "site" folder, which
 * Run uses when the options name none. The exit statuses checked are 0 for a success, 1 for an
 * error answer or an unreadable session file, and 2 for a usage error with one line on the error
 * stream.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/Call.h"
#include "cli/Commands.h"
#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "host/Registry.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// A page object for `tavro call`: echoes fields and session values, counts its calls in the
// session, answers in the code page it is asked for.
class CallProbe : public PageObject {
 public:
  // Repeated query values come joined with ", " (the first test gets "q=1, 2"); a missing field
  // prints "-".
  void Show() {
    Response_->Write("q=" + Request_->QueryString("q").value_or("-") +
                     " f=" + Request_->Form("f").value_or("-") +
                     " who=" + Session_->Get("AdminName").ToText() +
                     " site=" + Application_->Get("SiteFromHook").ToText());
  }
  void Count() {
    // A first call finds no "Calls" value and counts from 0; the sum goes back into the session,
    // which the session file carries to the next run.
    int64_t n = Session_->Get("Calls").IsEmpty() ? 0 : Session_->Get("Calls").ToInt64();
    Session_->Set("Calls", Variant(n + 1));
    Response_->Write(std::to_string(n + 1));
  }
  void Chinese() {
    Response_->SetContentType("text/xml");
    // The text is written as UTF-8; the tests expect it printed unchanged normally and as GB2312
    // bytes with raw set.
    Response_->Write("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>频道</a>");
  }
  void Leave() {
    // Added before the redirect, yet printed after Location in the expected output.
    Response_->AddHeader("X-Probe", "1");
    Response_->Redirect("/cms/other/done.asp");
  }
  // The raw body, headers, calling page and form fields as the command sees them.
  void Raw() {
    Response_->SetCharSet("UTF-8");
    // BinaryRead of TotalBytes gives the whole body, so the test can compare it byte for byte with
    // the file.
    Response_->Write("total=" + std::to_string(Request_->TotalBytes()) + " body=[" +
                     Request_->BinaryRead(Request_->TotalBytes()) + "] type=[" +
                     Request_->ServerVariable("CONTENT_TYPE") + "] x=[" +
                     Request_->ServerVariable("HTTP_X_THING") + "] referer=[" +
                     Request_->ServerVariable("HTTP_REFERER") + "] title=[" +
                     Request_->Form("title").value_or("-") + "] method=[" +
                     Request_->ServerVariable("REQUEST_METHOD") + "]");
  }
  // The answers of a failed command, by kind (query "how").
  void Fail() {
    // The exit-status test expects "back", "progress", "signin" and "status" to give 1, and
    // anything else, such as "done", to give 0.
    const std::string how = Request_->QueryString("how").value_or("");
    if (how == "back") {
      SystemCommon::WriteErrorBack(*Response_, CmsError(8000, "Probe", "没有权限！"));
    } else if (how == "progress") {
      CmsError e(8000, "Probe", "没有权限！");
      SystemCommon::WriteErrorInfo(*Response_, e, "CallProbe.Fail()", "失败");
    } else if (how == "signin") {
      Response_->Redirect("/cms/default.asp?Error=%E5%87%BA%E9%94%99&AdminName=x");
    } else if (how == "status") {
      Response_->SetStatus(404);
    } else {
      SystemCommon::WriteInfo(*Response_, "完成");
    }
  }
};
// Registration makes the class and each method callable by name; the first test calls
// "callprobe.show", so lookup ignores letter case.
TAVRO_REGISTER_CLASS(CallProbe);
TAVRO_REGISTER_COMMAND(CallProbe, Show);
TAVRO_REGISTER_COMMAND(CallProbe, Count);
TAVRO_REGISTER_COMMAND(CallProbe, Chinese);
TAVRO_REGISTER_COMMAND(CallProbe, Leave);
TAVRO_REGISTER_COMMAND(CallProbe, Raw);
TAVRO_REGISTER_COMMAND(CallProbe, Fail);

// Shows the site folder a prepare-hook is given.
const cli::CallHookRegistrar kSiteHook(50, [](cli::CallContext& context) {
  // Only the last path component is kept, so the fixture's default folder shows as "site".
  context.app.Set("SiteFromHook", Variant(fs::path(context.site).filename().string()));
});

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folders of parallel runs apart; removing first clears
    // what an interrupted run left.
    dir_ = fs::temp_directory_path() /
           ("tavro-call-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "site");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(cli::CallOptions options) {
    // Tests that name a folder, such as a missing one, keep theirs.
    if (options.site.empty()) options.site = (dir_ / "site").string();
    // Emptying both streams lets each check see only the latest run's output.
    out_.str("");
    err_.str("");
    return cli::RunCall(options, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CallTest, PrintsTheAnswerLikeHttp) {
  cli::CallOptions options;
  options.command = "callprobe.show";
  options.query = {{"q", "1"}, {"q", "2"}};
  options.form = {{"f", "新闻"}};
  options.session = {{"AdminName", "admin"}};
  EXPECT_EQ(Run(options), 0);
  // A status line, the headers with the default GB2312 charset, a blank line, then the body.
  EXPECT_EQ(out_.str(),
            "Status: 200\n"
            "Content-Type: text/html; charset=GB2312\n"
            "\n"
            "q=1, 2 f=新闻 who=admin site=site");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CallTest, BodyIsConvertedFromTheResponseCharSet) {
  cli::CallOptions options;
  options.command = "CallProbe.Chinese";
  EXPECT_EQ(Run(options), 0);
  // The header names GB2312, yet the body is printed as the UTF-8 text the page wrote.
  EXPECT_EQ(out_.str(),
            "Status: 200\nContent-Type: text/xml; charset=GB2312\n\n"
            "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>频道</a>");
}

TEST_F(CallTest, RawWritesTheBodyBytesAsSent) {
  cli::CallOptions options;
  options.command = "CallProbe.Chinese";
  options.raw = true;
  EXPECT_EQ(Run(options), 0);
  // With raw set, only the body is written, in the bytes of the response charset, with no header
  // lines.
  EXPECT_EQ(out_.str(),
            Codepage::FromUtf8("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>频道</a>", "GB2312"));
}

TEST_F(CallTest, BodyHeadersAndCallingPage) {
  fs::path body = dir_ / "body.bin";
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n新闻\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nabc\r\n--XyZ--\r\n";
  // The temporary stream closes at the end of the statement, so the file is complete before Run
  // reads it.
  std::ofstream(body, std::ios::binary) << multipart;

  cli::CallOptions options;
  options.command = "CallProbe.Raw";
  options.bodyFile = body.string();
  options.headers = {{"Content-Type", "multipart/form-data; charset=UTF-8; boundary=XyZ"},
                     {"X-Thing", "42"}};
  options.page = "/cms/web/channel/edit.asp?ChannelID=3";
  EXPECT_EQ(Run(options), 0) << err_.str();
  const std::string out = out_.str();
  // TotalBytes counts the UTF-8 bytes of the body, and the body comes back unchanged.
  EXPECT_NE(out.find("total=" + std::to_string(multipart.size()) + " body=[" + multipart + "]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("type=[multipart/form-data; charset=UTF-8; boundary=XyZ] x=[42]"),
            std::string::npos)
      << out;
  // No site settings here: the default address of a site.
  EXPECT_NE(out.find("referer=[http://127.0.0.1:8080/cms/web/channel/edit.asp?ChannelID=3]"),
            std::string::npos)
      << out;
  // The title field is taken from the multipart body, and having a body makes the method POST;
  // without one it is GET.
  EXPECT_NE(out.find("title=[新闻] method=[POST]"), std::string::npos) << out;

  cli::CallOptions plain;
  plain.command = "CallProbe.Raw";
  plain.page = "https://example.org/a.asp";
  // A full address given as the page is used as the referer unchanged.
  EXPECT_EQ(Run(plain), 0);
  EXPECT_NE(out_.str().find("total=0 body=[] type=[] x=[] referer=[https://example.org/a.asp] "
                            "title=[-] method=[GET]"),
            std::string::npos)
      << out_.str();

  cli::CallOptions missing;
  missing.command = "CallProbe.Raw";
  missing.bodyFile = (dir_ / "nothing.bin").string();
  // A body file that does not exist is a usage error whose message names --body.
  EXPECT_EQ(Run(missing), 2);
  EXPECT_NE(err_.str().find("--body"), std::string::npos) << err_.str();
}

TEST_F(CallTest, ExitStatusTellsAnErrorAnswerFromASuccess) {
  struct Case {
    const char* how;
    int status;
  };
  const Case cases[] = {
      {"back", 1}, {"progress", 1}, {"signin", 1}, {"status", 1}, {"done", 0},
  };
  for (const Case& c : cases) {
    cli::CallOptions options;
    options.command = "CallProbe.Fail";
    options.query = {{"how", c.how}};
    EXPECT_EQ(Run(options), c.status) << c.how << "\n" << out_.str();
  }
  // A redirect counts as an error only when it leads to the errorBack page; the word inside a 200
  // body does not count.
  EXPECT_FALSE(cli::AnswerIsError(302, "/cms/web/index.asp", ""));
  EXPECT_TRUE(cli::AnswerIsError(302, "/cms/other/errorBack.asp?Description=x", ""));
  EXPECT_FALSE(cli::AnswerIsError(200, "", "<p>errorBack is a word here</p>"));
}

TEST_F(CallTest, RedirectPrintsStatusAndLocation) {
  cli::CallOptions options;
  options.command = "CallProbe.Leave";
  EXPECT_EQ(Run(options), 0);
  // A redirect prints status 302 and its Location, with an empty body after the blank line.
  EXPECT_EQ(out_.str(),
            "Status: 302\nContent-Type: text/html; charset=GB2312\n"
            "Location: /cms/other/done.asp\nX-Probe: 1\n\n");
}

TEST_F(CallTest, UsageErrorsExitWithTwoAndOneLine) {
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"NoSuchProbe.Show", "unknown class NoSuchProbe; tavro call --list shows every command\n"},
      {"CallProbe.Nothing",
       "unknown method CallProbe.Nothing; tavro call --list shows every command\n"},
      {"CallProbe", "expected CLASS.METHOD, got 'CallProbe'\n"},
  };
  for (const Case& c : cases) {
    cli::CallOptions options;
    options.command = c.command;
    EXPECT_EQ(Run(options), 2) << c.command;
    // Each usage error writes exactly one line, with the "tavro call: " prefix, and nothing to
    // standard output.
    EXPECT_EQ(err_.str(), std::string("tavro call: ") + c.message);
    EXPECT_EQ(out_.str(), "");
  }

  cli::CallOptions missingSite;
  missingSite.command = "CallProbe.Show";
  missingSite.site = (dir_ / "nowhere").string();
  EXPECT_EQ(Run(missingSite), 2);
  EXPECT_NE(err_.str().find("site folder not found"), std::string::npos);

  // SplitAssignment splits at the first '=' only; without any '=' it throws CliExit, while an
  // empty value is accepted.
  EXPECT_THROW(cli::SplitAssignment("novalue", "--form"), cli::CliExit);
  EXPECT_EQ(cli::SplitAssignment("a=b=c", "--form"),
            std::make_pair(std::string("a"), std::string("b=c")));
  EXPECT_EQ(cli::SplitAssignment("a=", "--form"),
            std::make_pair(std::string("a"), std::string("")));
}

TEST_F(CallTest, AsNameThatNoHookSignsInIsAUsageError) {
  cli::CallOptions options;
  options.command = "CallProbe.Show";
  options.asName = "stranger";
  EXPECT_EQ(Run(options), 2);
  const std::string err = err_.str();
  // rfind at position 0 checks that the message starts with the prefix.
  EXPECT_EQ(err.rfind("tavro call: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CallTest, SessionFileCarriesValuesBetweenCalls) {
  fs::path file = dir_ / "session.txt";
  cli::CallOptions options;
  options.command = "CallProbe.Count";
  options.sessionFile = file.string();
  EXPECT_EQ(Run(options), 0);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(Run(options), 0);
  EXPECT_EQ(Run(options), 0);
  // The body follows the last newline, the blank line after the headers, so the third run's answer
  // is its count.
  EXPECT_EQ(out_.str().substr(out_.str().rfind('\n') + 1), "3");

  Session loaded;
  cli::LoadSession(file.string(), loaded);
  // Saved as "Calls" and read as "calls": the session finds keys regardless of letter case, and
  // the count stays an int64.
  EXPECT_EQ(loaded.Get("calls"), Variant(int64_t{3}));
}

TEST_F(CallTest, SessionFileKeepsValueTypes) {
  Session session;
  session.Set("Empty", Variant());
  session.Set("Null", Variant::MakeNull());
  session.Set("IsAdmin", Variant(true));
  session.Set("No", Variant(false));
  session.Set("AdminId", Variant(int64_t{-42}));
  session.Set("Ratio", Variant(0.1));
  // Tabs, a backslash, CR LF and non-ASCII text in a value, and a tab in a key, must survive the
  // file's format.
  session.Set("Name", Variant("多行\ttext\\with\r\nbreaks"));
  session.Set("When", Variant(DateTime{2006, 5, 12, 14, 5, 9, 250}));
  session.Set("Key\twith tab", Variant("x"));
  std::string path = (dir_ / "typed.txt").string();
  cli::SaveSession(path, session);

  Session loaded;
  cli::LoadSession(path, loaded);
  auto items = loaded.Items();
  // Equal counts show that nothing was dropped or added on loading.
  ASSERT_EQ(items.size(), session.Items().size());
  for (const auto& [key, value] : session.Items()) {
    EXPECT_TRUE(loaded.Has(key)) << key;
    EXPECT_EQ(loaded.Get(key), value) << key;
  }
  // Beyond equality, the kinds are checked: Empty stays apart from Null, and the number and date
  // kinds are kept.
  EXPECT_TRUE(loaded.Get("Empty").IsEmpty());
  EXPECT_TRUE(loaded.Get("Null").IsNull());
  EXPECT_TRUE(loaded.Get("AdminId").IsInt());
  EXPECT_TRUE(loaded.Get("Ratio").IsDouble());
  EXPECT_TRUE(loaded.Get("When").IsDate());
}

TEST_F(CallTest, BadSessionFileIsReported) {
  fs::path file = dir_ / "bad.txt";
  // A line holds key, type and value separated by tabs; an int that does not parse stops the call
  // with exit 1 and an error naming the file and line.
  std::ofstream(file) << "AdminId\tint\tnot-a-number\n";
  cli::CallOptions options;
  options.command = "CallProbe.Show";
  options.sessionFile = file.string();
  EXPECT_EQ(Run(options), 1);
  EXPECT_NE(err_.str().find("bad.txt:1"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "");
}

// ---- the built program ----

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun RunProgram(const std::string& args, const fs::path& dir) {
  fs::path outFile = dir / "out.txt";
  fs::path errFile = dir / "err.txt";
  // Both output streams go to files in the test folder, which are read back after the program
  // ends.
  std::string command = std::string("'") + TAVRO_BINARY + "' " + args + " >'" + outFile.string() +
                        "' 2>'" + errFile.string() + "'";
  int raw = std::system(command.c_str());
  ProgramRun run;
  // A program ended by a signal gets -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  run.out = slurp(outFile);
  run.err = slurp(errFile);
  return run;
}

// Counts newline characters, so one complete line gives 1.
size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(CallTest, ProgramExitCodes) {
  std::string site = "--site '" + (dir_ / "site").string() + "' ";
  struct Case {
    std::string args;
    int status;
    const char* errorPart;
  };
  // The built program does not include CallProbe, so the last case fails on the class before the
  // missing body file is noticed; the missing site likewise yields "unknown class".
  const Case cases[] = {
      {"call " + site + "NoSuchClass.Method", 2, "unknown class NoSuchClass;"},
      {"call " + site + "NotACommand", 2, "expected CLASS.METHOD"},
      {"call " + site + "--query novalue NoSuchClass.Method", 2, "--query expects NAME=VALUE"},
      {"call " + site, 2, "command"},
      {"call --site '" + (dir_ / "nowhere").string() + "' X.Y", 2, "unknown class"},
      {"nosuchcommand", 2, "nosuchcommand"},
      {"call --site '" + (dir_ / "site").string() + "' --body '" + (dir_ / "none").string() +
           "' CallProbe.Show",
       2, "unknown class"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(c.args, dir_);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }

  ProgramRun help = RunProgram("call --help", dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--session-file"), std::string::npos) << help.out;
  for (const char* option : {"--body", "--header", "--page", "--raw", "--list"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }

  // Alone, the program lists its commands; --version names it.
  ProgramRun alone = RunProgram("", dir_);
  EXPECT_EQ(alone.status, 0) << alone.err;
  for (const char* command : {"call", "init", "publish", "serve", "demo"}) {
    EXPECT_NE(alone.out.find(std::string("\n  ") + command), std::string::npos) << command << "\n"
                                                                                << alone.out;
  }
  ProgramRun version = RunProgram("--version", dir_);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tavro ", 0), 0u) << version.out;
  EXPECT_EQ(Lines(version.out), 1u) << version.out;

  // The program's own commands, the reading ones marked.
  ProgramRun list = RunProgram("call --list", dir_);
  EXPECT_EQ(list.status, 0) << list.err;
  // Reading commands carry a "(reads)" mark; the test's own classes are absent from the built
  // program.
  EXPECT_NE(list.out.find("\nXMLChannel.View  (reads)\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nActionChannel.Insert\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("CallProbe"), std::string::npos) << list.out;
}

TEST_F(CallTest, ProgramUnknownMethodOfARealClass) {
  // Any class the program itself registers (the test's own classes are not in it).
  std::string real;
  // Takes the first registered class that is not one of the tests' own.
  for (const std::string& name : Registry::Instance().ClassNames()) {
    if (name != "CallProbe" && name != "HostProbe") {
      real = name;
      break;
    }
  }
  // Skips instead of failing when only test classes are registered.
  if (real.empty()) GTEST_SKIP() << "the program registers no class yet";
  ProgramRun run = RunProgram(
      "call --site '" + (dir_ / "site").string() + "' " + real + ".NoSuchMethodAtAll", dir_);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tavro call: unknown method " + real +
                         ".NoSuchMethodAtAll; tavro call --list shows every command\n");
}

}  // namespace
}  // namespace tavro
