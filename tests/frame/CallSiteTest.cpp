// `tavro call` on a site: application start before the command and signing in with --as, both
// in-process (cli::RunCall) and through the built program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/SignIn.h"
#include "cli/Call.h"
#include "frame/SystemCommon.h"
#include "host/Registry.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Shows what a command sees of the application store and the session.
class SettingsProbe : public PageObject {
 public:
  // Writes one "key=value\n" line for each of four application keys and five session keys.
  // ConnectionString is reported only as set yes/no, so its value never reaches the output.
  void Show() {
    std::string out;
    for (const char* key : {"DataBasePath", "DataBaseType", "IndexOutputPath", "ListViewNum"}) {
      out += std::string(key) + "=" + Value(*Application_, key) + "\n";
    }
    out += std::string("ConnectionString set=") +
           (Application_->Get("ConnectionString").ToText().empty() ? "no" : "yes") + "\n";
    for (const char* key : {"AdminName", "AdminId", "IsAdmin", "IPur", "APur"}) {
      out += std::string(key) + "=" + Value(*Session_, key) + "\n";
    }
    SystemCommon::WriteOut(*Response_, out);
  }

 private:
  static std::string Value(const ValueStore& store, const char* key) {
    return store.Has(key) ? store.Get(key).ToText() : "<none>";
  }
};
// Registers the class and its Show command so that "SettingsProbe.Show" can be named in a call.
TAVRO_REGISTER_CLASS(SettingsProbe);
TAVRO_REGISTER_COMMAND(SettingsProbe, Show);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CallSiteTest : public test::DbTest {
 protected:
  // Clears both streams before each call so the checks see only this call's output. Returns
  // RunCall's exit code: 0 on success and 2 for an unknown administrator, as the tests show.
  int Call(const std::string& command, const std::string& asName,
           std::vector<std::pair<std::string, std::string>> form = {}) {
    cli::CallOptions options;
    options.site = site();
    options.command = command;
    options.asName = asName;
    options.form = std::move(form);
    out_.str("");
    err_.str("");
    return cli::RunCall(options, out_, err_);
  }

  int AddAdmin(const std::string& name, bool isAdmin) {
    // Every such account gets the same fixed Password value; --as signs in by name alone, since
    // CallOptions carries no password.
    return test::AddAdmin(conn(), name, "", isAdmin, {{"Password", Variant("0000000000000000")}});
  }

  int AddTeam(const std::string& name) {
    return static_cast<int>(conn().Insert(
        "Team", "TeamID", {{"TeamName", Variant(name)}, {"Description", Variant("")}}));
  }

  // Inserts one right row (ChannelID, the admin or team id, PCode). The table and column names are
  // pasted into the SQL text, so only literals from the tests go in.
  void Grant(const char* table, const char* who, int id, int channel, const char* code) {
    conn().Execute(
        std::string("insert into ") + table + " (ChannelID, " + who + ", PCode) values (?, ?, ?)",
        {Variant(channel), Variant(id), Variant(code)});
  }

  int64_t LogRows() { return conn().Scalar("select count(*) from Log").ToInt64(); }

  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CallSiteTest, ApplicationStartsBeforeTheCommand) {
  conn().Execute(
      "update SystemConfig set indexPath = '/news', indexName = 'i.html', "
      "ListViewNum = 17");
  ASSERT_EQ(Call("SettingsProbe.Show", ""), 0) << err_.str();
  std::string out = out_.str();
  EXPECT_TRUE(Contains(out, "IndexOutputPath=/news/i.html\n")) << out;
  EXPECT_TRUE(Contains(out, "ListViewNum=17\n")) << out;
  EXPECT_TRUE(Contains(out, "ConnectionString set=yes\n")) << out;
  // DataBaseType depends on the backend: a SQLite test database reports ACCESS with a path under
  // /data, any other reports MSSQL.
  if (kind() == DbKind::Sqlite) {
    EXPECT_TRUE(Contains(out, "DataBaseType=ACCESS\n")) << out;
    EXPECT_TRUE(Contains(out, "DataBasePath=/data/site.db\n")) << out;
  } else {
    EXPECT_TRUE(Contains(out, "DataBaseType=MSSQL\n")) << out;
  }
  // Nobody is signed in without --as.
  EXPECT_TRUE(Contains(out, "AdminId=<none>\n")) << out;
}

TEST_F(CallSiteTest, SignsInAsASuperAdministrator) {
  ASSERT_EQ(Call("SettingsProbe.Show", test::TestDb::kAdminName), 0) << err_.str();
  std::string out = out_.str();
  int64_t id = conn()
                   .Scalar("select AdminID from Admin where AdminName = ?",
                           {Variant(test::TestDb::kAdminName)})
                   .ToInt64();
  EXPECT_TRUE(Contains(out, "AdminName=admin\n")) << out;
  EXPECT_TRUE(Contains(out, "AdminId=" + std::to_string(id) + "\n")) << out;
  EXPECT_TRUE(Contains(out, "IsAdmin=True\n")) << out;
  // A super administrator gets no IPur or APur keys at all, unlike an account with no rights,
  // whose keys hold empty text.
  EXPECT_TRUE(Contains(out, "IPur=<none>\n")) << out;
  EXPECT_TRUE(Contains(out, "APur=<none>\n")) << out;
  // Signing in from the shell writes no log row: it is no sign-in through the pages.
  EXPECT_EQ(LogRows(), 0);
}

TEST_F(CallSiteTest, SignsInWithDirectAndTeamRights) {
  int editor = AddAdmin("editor", false);
  int other = AddAdmin("other", false);
  int teamA = AddTeam("A");
  int teamB = AddTeam("B");
  int teamC = AddTeam("C");
  conn().Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)",
                 {Variant(editor), Variant(teamA)});
  conn().Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)",
                 {Variant(editor), Variant(teamB)});
  conn().Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)",
                 {Variant(other), Variant(teamC)});
  // The expected lists follow from these grants. AF001 reaches channels 5 (directly and through
  // both teams, listed once) and 9, giving IPur=5,9. AF002 reaches 7 and 11, giving APur=7,11. The
  // grants of team C and of "other" must not count.
  Grant("ChannelAdminR", "AdminID", editor, 5, "AF001");
  Grant("ChannelAdminR", "AdminID", editor, 7, "AF002");
  Grant("ChannelTeamR", "TeamID", teamA, 5, "AF001");  // also held directly
  Grant("ChannelTeamR", "TeamID", teamB, 5, "AF001");  // and through a second team
  Grant("ChannelTeamR", "TeamID", teamA, 9, "AF001");
  Grant("ChannelTeamR", "TeamID", teamB, 11, "AF002");
  Grant("ChannelTeamR", "TeamID", teamC, 13, "AF001");  // a team editor is not in
  Grant("ChannelAdminR", "AdminID", other, 15, "AF002");

  ASSERT_EQ(Call("SettingsProbe.Show", "editor"), 0) << err_.str();
  std::string out = out_.str();
  EXPECT_TRUE(Contains(out, "AdminName=editor\n")) << out;
  EXPECT_TRUE(Contains(out, "AdminId=" + std::to_string(editor) + "\n")) << out;
  EXPECT_TRUE(Contains(out, "IsAdmin=False\n")) << out;
  EXPECT_TRUE(Contains(out, "IPur=5,9\n")) << out;
  EXPECT_TRUE(Contains(out, "APur=7,11\n")) << out;

  // An account with no rights anywhere gets both lists as empty text.
  AddAdmin("nobody-rights", false);
  ASSERT_EQ(Call("SettingsProbe.Show", "nobody-rights"), 0) << err_.str();
  // Both keys are set but empty, where a super administrator has them unset.
  EXPECT_TRUE(Contains(out_.str(), "IPur=\n")) << out_.str();
  EXPECT_TRUE(Contains(out_.str(), "APur=\n")) << out_.str();
}

TEST_F(CallSiteTest, FillAdminSessionLeavesTheSessionOfAnUnknownName) {
  Session session;
  session.Set("AdminName", Variant("before"));
  // An unknown name returns false and leaves the session untouched: the old AdminName stays and no
  // AdminId is added.
  EXPECT_FALSE(FillAdminSession(conn(), session, "no-such-admin"));
  EXPECT_EQ(session.Get("AdminName").ToText(), "before");
  EXPECT_FALSE(session.Has("AdminId"));
  EXPECT_TRUE(FillAdminSession(conn(), session, test::TestDb::kAdminName));
  EXPECT_EQ(session.Get("AdminName").ToText(), "admin");
}

TEST_F(CallSiteTest, UnknownAdministratorIsRefused) {
  // Exit code 2, a message on the error stream, and nothing on standard output, because the
  // command never ran.
  EXPECT_EQ(Call("SettingsProbe.Show", "no-such-admin"), 2);
  EXPECT_TRUE(Contains(err_.str(), "unknown administrator no-such-admin")) << err_.str();
  EXPECT_EQ(out_.str(), "");
}

TEST(CallSiteWithoutDatabase, NeedsASiteForAs) {
  // A folder with no host.conf: the pid keeps the name apart from other runs.
  fs::path dir = fs::temp_directory_path() / ("tavro-callsite-" + std::to_string(getpid()));
  fs::create_directories(dir);
  cli::CallOptions options;
  options.site = dir.string();
  options.command = "SettingsProbe.Show";
  std::ostringstream out, err;
  // Without a database the command runs on an empty store.
  EXPECT_EQ(cli::RunCall(options, out, err), 0) << err.str();
  EXPECT_TRUE(Contains(out.str(), "DataBaseType=<none>\n")) << out.str();
  options.asName = "admin";
  out.str("");
  // --as needs the site's database, so the call fails with 2 and names host.conf. err was not
  // cleared, so the check reads all of it.
  EXPECT_EQ(cli::RunCall(options, out, err), 2);
  EXPECT_TRUE(Contains(err.str(), "host.conf")) << err.str();
  fs::remove_all(dir);
}

// ---- the built program ----

struct ProgramRun {
  // Stays -1 when the program did not exit normally.
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps the text in single quotes and turns each embedded quote into '\'' ; for example, it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the built program through the shell with stdout and stderr sent to two files in dir,
// overwritten on each run, then reads both files back.
ProgramRun RunProgram(const std::vector<std::string>& args, const fs::path& dir) {
  fs::path outFile = dir / "call-out.txt";
  fs::path errFile = dir / "call-err.txt";
  std::string command = ShellQuote(TAVRO_BINARY);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " >" + ShellQuote(outFile.string()) + " 2>" + ShellQuote(errFile.string());
  int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  run.out = slurp(outFile);
  run.err = slurp(errFile);
  return run;
}

class ProgramCallTest : public CallSiteTest {
 protected:
  ProgramRun Config(const std::vector<std::string>& extra) {
    // Any extra options go before the command name. The form values include "&" and Chinese text
    // to check that they pass through the shell quoting and reach the row unchanged.
    std::vector<std::string> args = {"call", "--site", site()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"SystemAction.ConfigUpdate", "--form", "ListViewNum=33", "--form",
                             "FtpLostTimes=0", "--form", "watermarkText=远程 & 水印", "--form",
                             "IsOpenContentSynchro=1"});
    // The output files go beside the site, not into it.
    return RunProgram(args, fs::path(site()).parent_path());
  }

  std::string Column(const char* column) {
    // SystemConfig has a single row, so Scalar reads that row's column.
    return conn().Scalar(std::string("select ") + column + " from SystemConfig").ToText();
  }
};

TEST_F(ProgramCallTest, ConfigUpdateSignedInChangesTheRowAndLogs) {
  ProgramRun run = Config({"--as", "admin"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Success is a 302 redirect to the config view page.
  EXPECT_TRUE(Contains(run.out, "Status: 302\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Location: /cms/web/system/config/view.asp\n")) << run.out;
  EXPECT_EQ(Column("ListViewNum"), "33");
  // 0 was submitted but the row holds 1 afterwards.
  EXPECT_EQ(Column("FtpLostTimes"), "1");
  EXPECT_EQ(Column("watermarkText"), "远程 & 水印");
  EXPECT_EQ(Column("IsOpenContentSynchro"), "1");

  // Exactly one log row must name the admin, with the operation and success description.
  RecordSet log = conn().Query(
      "select l.AdminID, l.LogOpr, l.Description from Log l, Admin a "
      "where l.AdminID = a.AdminID and a.AdminName = 'admin'");
  ASSERT_FALSE(log.Eof());
  EXPECT_EQ(log.Text("LogOpr"), "修改系统配置");
  EXPECT_EQ(log.Text("Description"), "成功修改");
  log.MoveNext();
  EXPECT_TRUE(log.Eof());
}

TEST_F(ProgramCallTest, ConfigUpdateWithoutSignInIsRefused) {
  std::string before = Column("ListViewNum");
  ProgramRun run = Config({});
  // Exit code 1 means the command ran and answered with an error, here a form posted to
  // errorBack.asp.
  EXPECT_EQ(run.status, 1) << run.err;  // the command answered with an error
  EXPECT_TRUE(Contains(run.out, "action=\"/cms/other/errorBack.asp\"")) << run.out;
  EXPECT_TRUE(Contains(run.out, "value=\"修改系统配置-没有权限！\"")) << run.out;
  EXPECT_TRUE(Contains(run.out, "value=\"SystemAction.ConfigUpdate()-Purview\"")) << run.out;
  EXPECT_EQ(Column("ListViewNum"), before);
  EXPECT_EQ(LogRows(), 0);
}

TEST_F(ProgramCallTest, UnknownAdministratorExitsWithTwo) {
  std::string before = Column("ListViewNum");
  ProgramRun run = Config({"--as", "mallory"});
  // The unknown name is rejected before the command runs, so the row and the log stay unchanged.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "unknown administrator mallory")) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Column("ListViewNum"), before);
  EXPECT_EQ(LogRows(), 0);
}

}  // namespace
}  // namespace tavro
