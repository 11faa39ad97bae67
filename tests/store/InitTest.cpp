// `tavro init` through the program itself.

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/PasswordHash.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Exit code and the merged stdout and stderr of one run.
struct RunResult {
  int status;
  std::string output;
};

// Wraps s in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped quote,
// reopen), so pa'ss becomes 'pa'\''ss'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs the built binary through the shell, quoting every argument and merging stderr into the
// output. Status is the exit code, or -1 when popen fails or the process did not exit normally.
RunResult Tavro(const std::vector<std::string>& args) {
  std::string command = ShellQuote(TAVRO_BINARY);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = pclose(pipe);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, output};
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh folder from mkdtemp. TearDown uses the error_code overload so that
// cleanup does not throw.
class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavro-init-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so pattern then holds the created path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(InitTest, MakesSiteWithGeneratedPasswordAndRefusesASecondTime) {
  const fs::path site = root_ / "www";
  RunResult first = Tavro({"init", site.string()});
  ASSERT_EQ(first.status, 0) << first.output;

  std::smatch m;
  // A generated password is printed once, as 12 letters or digits, and kept here to check against
  // the stored hash.
  ASSERT_TRUE(std::regex_search(first.output, m, std::regex("Password of admin: ([A-Za-z0-9]+)\n")))
      << first.output;
  const std::string password = m[1];
  EXPECT_EQ(password.size(), 12u);

  EXPECT_TRUE(fs::is_regular_file(site / "data" / "site.db"));
  const std::string conf = ReadFile(site / "data" / "host.conf");
  EXPECT_NE(conf.find("connection=sqlite:data/site.db\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("codepage=GB2312\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("listen=127.0.0.1:8080\n"), std::string::npos) << conf;

  SiteConfig config = SiteConfig::Load(site.string());
  std::string stored;
  // Load turns the relative data/site.db into an absolute path under the site folder.
  EXPECT_EQ(config.connectionString, "sqlite:" + (site / "data" / "site.db").string());
  {
    auto conn = config.Open();
    RecordSet rs = conn->Query("select AdminName, [Password], IsAdmin from Admin");
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Text("AdminName"), "admin");
    stored = rs.Text("Password");
    // Admin stores a strong hash that verifies against the printed password.
    EXPECT_TRUE(PasswordHash::IsStrong(stored)) << stored;
    EXPECT_TRUE(PasswordHash::Verify(password, stored));
    EXPECT_TRUE(rs.Bool("IsAdmin"));
    EXPECT_EQ(conn->GetDialect().DatabaseType(), "ACCESS");
    // This channel lets the second init below be checked for leaving existing data alone.
    conn->Execute("insert into Channel (ChannelName) values ('kept')");
  }

  // A second init, even with another password, exits 1 and prints no password. It leaves
  // host.conf, the channel row and the stored hash unchanged.
  RunResult second = Tavro({"init", "--password", "other", site.string()});
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("already has a database"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Password of"), std::string::npos);
  EXPECT_EQ(ReadFile(site / "data" / "host.conf"), conf);
  auto conn = OpenSite(site.string());
  EXPECT_EQ(conn->Scalar("select count(*) from Channel").ToInt64(), 1);
  EXPECT_EQ(conn->Scalar("select [Password] from Admin").ToText(), stored);
}

// The path has a space, and the admin and password are non-ASCII with a quote in the password,
// which exercises ShellQuote and the stored text.
TEST_F(InitTest, TakesNamePasswordAndCodePage) {
  const fs::path site = root_ / "a b" / "site";
  RunResult run = Tavro(
      {"init", "--admin", "主编", "--password", "pa'ss 密码", "--code-page", "GBK", site.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("pa'ss"), std::string::npos) << "a given password is not shown";
  EXPECT_NE(ReadFile(site / "data" / "host.conf").find("codepage=GBK\n"), std::string::npos);
  auto conn = OpenSite(site.string());
  // CommaList puts a comma after each value, so the single admin comes back as its name and a
  // comma.
  EXPECT_EQ(conn->CommaList("select AdminName from Admin"), "主编,");
  EXPECT_TRUE(PasswordHash::Verify(
      "pa'ss 密码",
      conn->Scalar("select [Password] from Admin where AdminName = ?", {Variant("主编")})
          .ToText()));
}

// host.conf stores the database relative to the site, so after a rename Load resolves into the new
// folder while dataBasePath stays /data/site.db.
TEST_F(InitTest, SiteFolderCanBeMoved) {
  const fs::path site = root_ / "first";
  ASSERT_EQ(Tavro({"init", "--password", "pw", site.string()}).status, 0);
  const fs::path moved = root_ / "moved";
  fs::rename(site, moved);
  SiteConfig config = SiteConfig::Load(moved.string());
  EXPECT_EQ(config.connectionString, "sqlite:" + (moved / "data" / "site.db").string());
  EXPECT_EQ(config.dataBasePath, "/data/site.db");
  EXPECT_EQ(config.codePage, "GB2312");
  EXPECT_EQ(config.listen, "127.0.0.1:8080");
  EXPECT_EQ(config.Open()->Scalar("select AdminName from Admin").ToText(), "admin");
}

// An existing data/site.db, even one that is not a database, makes init exit 1 without writing
// host.conf or changing the file.
TEST_F(InitTest, RefusesAFolderThatHoldsADatabaseFile) {
  const fs::path site = root_ / "old";
  fs::create_directories(site / "data");
  { std::ofstream(site / "data" / "site.db") << "not ours"; }
  RunResult run = Tavro({"init", site.string()});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("already has a database"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(site / "data" / "host.conf"));
  EXPECT_EQ(ReadFile(site / "data" / "site.db"), "not ours");
}

// Usage errors (an unknown code page, a missing folder) exit 2, and an unsupported --db scheme
// exits 1. None of them creates the site folder.
TEST_F(InitTest, RefusesBadArguments) {
  EXPECT_EQ(Tavro({"init", "--code-page", "NO-SUCH-PAGE", (root_ / "x").string()}).status, 2);
  EXPECT_EQ(Tavro({"init"}).status, 2);
  RunResult wrongDb = Tavro({"init", "--db", "mysql:whatever", (root_ / "y").string()});
  EXPECT_EQ(wrongDb.status, 1) << wrongDb.output;
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_FALSE(fs::exists(root_ / "y"));
}

// Runs only for the Postgres test kind with TAVRO_TEST_PG set. It makes a scratch database, runs
// init on it, and checks that a second init is refused.
TEST_F(InitTest, MakesSiteOnServerDatabase) {
  const char* server = std::getenv("TAVRO_TEST_PG");
  if (test::TestDb::RequestedKind() != DbKind::Postgres || !server || !*server) {
    GTEST_SKIP() << "runs with TAVRO_TEST_DB=pg and TAVRO_TEST_PG";
  }
  unsigned char bytes[6];
  RAND_bytes(bytes, sizeof bytes);
  std::string name = "tavro_t_init_";
  // The low four bits of each random byte pick a hex digit, giving a 12-character suffix so that
  // runs do not share a database name.
  for (unsigned char b : bytes) name += "0123456789abcdef"[b & 15];
  const std::string admin = "postgresql:" + std::string(server) + " dbname=postgres";
  Connection::Open(admin)->ExecuteDirect("create database " + name);
  // The destructor drops the scratch database on any return from the test body. Drop errors are
  // swallowed so that the destructor does not throw.
  struct Drop {
    std::string admin, name;
    ~Drop() {
      try {
        Connection::Open(admin)->ExecuteDirect("drop database if exists " + name + " with (force)");
      } catch (...) {
      }
    }
  } drop{admin, name};

  const std::string cs = "postgresql:" + std::string(server) + " dbname=" + name;
  const fs::path site = root_ / "pgsite";
  RunResult run = Tavro({"init", "--db", cs, "--password", "secret", site.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // No SQLite file is made, and host.conf keeps the given connection string as it is.
  EXPECT_FALSE(fs::exists(site / "data" / "site.db"));
  EXPECT_EQ(SiteConfig::Load(site.string()).connectionString, cs);
  {
    auto conn = OpenSite(site.string());
    // DatabaseType reports MSSQL for this site, and the bracketed [Password] query runs against
    // it.
    EXPECT_EQ(conn->GetDialect().DatabaseType(), "MSSQL");
    EXPECT_TRUE(PasswordHash::Verify(
        "secret", conn->Scalar("select [Password] from Admin where AdminName = 'admin'").ToText()));
    // Init seeds exactly one SystemConfig row.
    EXPECT_EQ(conn->Scalar("select count(*) from SystemConfig").ToInt64(), 1);
  }

  // The database has tables now: another site cannot be made on it.
  const fs::path other = root_ / "pgsite2";
  // The scratch database already holds tables, so init exits 1 without creating the other folder.
  RunResult again = Tavro({"init", "--db", cs, other.string()});
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("already has tables"), std::string::npos) << again.output;
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace tavro
