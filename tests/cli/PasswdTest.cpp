// `tavro passwd`: a lost password set again from the shell, read from standard input when it is
// no terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DocBlocks.h"
#include "host/InProcessHost.h"
#include "site/Site.h"
#include "support/Builders.h"
#include "support/TestDb.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class PasswdTest : public DbTest {
 protected:
  // Runs the shell text beside the site with tavro on PATH.
  ShellRun Shell(const std::string& text) {
    return RunShell(fs::path(site()).parent_path().string(), text);
  }
  std::string Passwd(const std::string& name) {
    return "tavro passwd --site '" + site() + "' " + name;
  }
  // Signs in through the sign-in commands as the browser does; true when it worked.
  bool SignsIn(const std::string& name, const std::string& password) {
    InProcessHost host(site());
    Site::StartApplication(site(), host.App());
    RecordingResponse code = host.Call("SystemAction.verifycode");
    const std::string prefix = "verifycode=";
    host.Call("SystemAction.login", InProcessRequest()
                                        .Form("AdminName", name)
                                        .Form("Password", password)
                                        .Form("verifycode", code.Body().substr(prefix.size())));
    return host.Sess().Get("AdminName").ToText() == name;
  }
  std::string Stored(const std::string& name) {
    return conn()
        .Scalar("select Password from Admin where AdminName = ?", {Variant(name)})
        .ToText();
  }
  int64_t LogRows() { return conn().Scalar("select count(*) from Log").ToInt64(); }
};

TEST_F(PasswdTest, SetsThePasswordFromStandardInputWithALogRow) {
  const ShellRun run = Shell("printf 'new secret 1\\nignored\\n' | " + Passwd("admin"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "Set the password of admin.\n");
  EXPECT_TRUE(SignsIn("admin", "new secret 1"));
  EXPECT_FALSE(SignsIn("admin", TestDb::kAdminPassword));
  EXPECT_EQ(Stored("admin").rfind("$scrypt$", 0), 0u);

  RecordSet log = conn().Query(
      "select l.LogOpr, l.Description from Log l, Admin a "
      "where l.AdminID = a.AdminID and a.AdminName = 'admin' and l.LogOpr = '修改密码'");
  ASSERT_FALSE(log.Eof());
  EXPECT_EQ(log.Text(1), "由 tavro passwd 重设");
  EXPECT_EQ(conn().Scalar("select count(*) from Log where Description like '%secret%'").ToInt64(),
            0);

  // A legacy account of an older database gets the strong form too; a line end CR is no part
  // of the password.
  AddAdmin(conn(), "zhang", "old-pass");
  ASSERT_EQ(Shell("printf 'zhang-2\\r\\n' | " + Passwd("zhang")).status, 0);
  EXPECT_TRUE(SignsIn("zhang", "zhang-2"));
}

TEST_F(PasswdTest, AnUnknownNameOrAnEmptyPasswordChangesNothing) {
  const std::string before = Stored("admin");
  const int64_t logs = LogRows();
  struct Case {
    std::string shell;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"printf 'x1\\n' | " + Passwd("nobody"), 1, "no administrator nobody"},
      {"printf '\\n' | " + Passwd("admin"), 1, "the password is empty"},
      {Passwd("admin") + " </dev/null", 1, "no password on standard input"},
      {"printf 'x1\\n' | tavro passwd --site '" + site() + "/nowhere' admin", 2,
       "site folder not found"},
      {"tavro passwd --site '" + site() + "'", 2, "NAME"},
  };
  for (const Case& c : cases) {
    const ShellRun run = Shell(c.shell + " || echo \"status $?\"");
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.shell << "\n" << run.output;
    EXPECT_NE(run.output.find("status " + std::to_string(c.status)), std::string::npos)
        << c.shell << "\n"
        << run.output;
  }
  EXPECT_EQ(Stored("admin"), before);
  EXPECT_EQ(LogRows(), logs);
}

}  // namespace
}  // namespace tavro::test
