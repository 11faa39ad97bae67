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
#include "host/Host.h"
#include "host/Registry.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// A page object for `tavro call`: echoes fields and session values, counts its calls in the
// session, answers in the code page it is asked for.
class CallProbe : public PageObject {
 public:
  void Show() {
    Response_->Write("q=" + Request_->QueryString("q").value_or("-") +
                     " f=" + Request_->Form("f").value_or("-") +
                     " who=" + Session_->Get("AdminName").ToText() +
                     " site=" + Application_->Get("SiteFromHook").ToText());
  }
  void Count() {
    int64_t n = Session_->Get("Calls").IsEmpty() ? 0 : Session_->Get("Calls").ToInt64();
    Session_->Set("Calls", Variant(n + 1));
    Response_->Write(std::to_string(n + 1));
  }
  void Chinese() {
    Response_->SetContentType("text/xml");
    Response_->Write("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>频道</a>");
  }
  void Leave() {
    Response_->AddHeader("X-Probe", "1");
    Response_->Redirect("/cms/other/done.asp");
  }
};
TAVRO_REGISTER_CLASS(CallProbe);
TAVRO_REGISTER_COMMAND(CallProbe, Show);
TAVRO_REGISTER_COMMAND(CallProbe, Count);
TAVRO_REGISTER_COMMAND(CallProbe, Chinese);
TAVRO_REGISTER_COMMAND(CallProbe, Leave);

// Shows the site folder a prepare-hook is given.
const cli::CallHookRegistrar kSiteHook(50, [](cli::CallContext& context) {
  context.app.Set("SiteFromHook", Variant(fs::path(context.site).filename().string()));
});

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavro-call-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "site");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(cli::CallOptions options) {
    if (options.site.empty()) options.site = (dir_ / "site").string();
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
  EXPECT_EQ(out_.str(),
            "Status: 200\nContent-Type: text/xml; charset=GB2312\n\n"
            "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>频道</a>");
}

TEST_F(CallTest, RedirectPrintsStatusAndLocation) {
  cli::CallOptions options;
  options.command = "CallProbe.Leave";
  EXPECT_EQ(Run(options), 0);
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
      {"NoSuchProbe.Show", "unknown class TavroCMS2.NoSuchProbe\n"},
      {"CallProbe.Nothing", "unknown method CallProbe.Nothing\n"},
      {"CallProbe", "expected CLASS.METHOD, got 'CallProbe'\n"},
  };
  for (const Case& c : cases) {
    cli::CallOptions options;
    options.command = c.command;
    EXPECT_EQ(Run(options), 2) << c.command;
    EXPECT_EQ(err_.str(), std::string("tavro call: ") + c.message);
    EXPECT_EQ(out_.str(), "");
  }

  cli::CallOptions missingSite;
  missingSite.command = "CallProbe.Show";
  missingSite.site = (dir_ / "nowhere").string();
  EXPECT_EQ(Run(missingSite), 2);
  EXPECT_NE(err_.str().find("site folder not found"), std::string::npos);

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
  EXPECT_EQ(out_.str().substr(out_.str().rfind('\n') + 1), "3");

  Session loaded;
  cli::LoadSession(file.string(), loaded);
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
  session.Set("Name", Variant("多行\ttext\\with\r\nbreaks"));
  session.Set("When", Variant(DateTime{2006, 5, 12, 14, 5, 9, 250}));
  session.Set("Key\twith tab", Variant("x"));
  std::string path = (dir_ / "typed.txt").string();
  cli::SaveSession(path, session);

  Session loaded;
  cli::LoadSession(path, loaded);
  auto items = loaded.Items();
  ASSERT_EQ(items.size(), session.Items().size());
  for (const auto& [key, value] : session.Items()) {
    EXPECT_TRUE(loaded.Has(key)) << key;
    EXPECT_EQ(loaded.Get(key), value) << key;
  }
  EXPECT_TRUE(loaded.Get("Empty").IsEmpty());
  EXPECT_TRUE(loaded.Get("Null").IsNull());
  EXPECT_TRUE(loaded.Get("AdminId").IsInt());
  EXPECT_TRUE(loaded.Get("Ratio").IsDouble());
  EXPECT_TRUE(loaded.Get("When").IsDate());
}

TEST_F(CallTest, BadSessionFileIsReported) {
  fs::path file = dir_ / "bad.txt";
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
  std::string command = std::string("'") + TAVRO_BINARY + "' " + args + " >'" + outFile.string() +
                        "' 2>'" + errFile.string() + "'";
  int raw = std::system(command.c_str());
  ProgramRun run;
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

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(CallTest, ProgramExitCodes) {
  std::string site = "--site '" + (dir_ / "site").string() + "' ";
  struct Case {
    std::string args;
    int status;
    const char* errorPart;
  };
  const Case cases[] = {
      {"call " + site + "NoSuchClass.Method", 2, "unknown class TavroCMS2.NoSuchClass"},
      {"call " + site + "NotACommand", 2, "expected CLASS.METHOD"},
      {"call " + site + "--query novalue NoSuchClass.Method", 2, "--query expects NAME=VALUE"},
      {"call " + site, 2, "command"},
      {"call --site '" + (dir_ / "nowhere").string() + "' X.Y", 2, "unknown class"},
      {"", 2, "subcommand"},
      {"nosuchcommand", 2, "nosuchcommand"},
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
}

TEST_F(CallTest, ProgramUnknownMethodOfARealClass) {
  // Any class the program itself registers (the test's own classes are not in it).
  std::string real;
  for (const std::string& name : Registry::Instance().ClassNames()) {
    if (name != "CallProbe" && name != "HostProbe") {
      real = name;
      break;
    }
  }
  if (real.empty()) GTEST_SKIP() << "the program registers no class yet";
  ProgramRun run = RunProgram(
      "call --site '" + (dir_ / "site").string() + "' " + real + ".NoSuchMethodAtAll", dir_);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tavro call: unknown method " + real + ".NoSuchMethodAtAll\n");
}

}  // namespace
}  // namespace tavro
