// Schema versions: new sites carry the current one, older databases are upgraded on start with
// their rows intact, newer ones are refused.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "store/Upgrade.h"
#include "support/Expect.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// The old databases and dumps the upgrade tests start from.
const fs::path kData = fs::path(TAVRO_TEST_DATA) / "upgrade";

// Reads the whole file in binary, so the SQL dump reaches the engine byte for byte.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows the old databases were made with, read after the upgrade.
void ExpectOldRowsIntact(Connection& conn) {
  // The titles include non-ASCII text and an emoji, so the upgrade must carry text over without
  // changing its encoding.
  EXPECT_EQ(conn.CommaList("select Title from Article order by ArticleID"),
            "Hello World,bob,Zebra 斑马 é 😀,");
  EXPECT_EQ(conn.CommaList("select ChannelName from Channel"), "News,");
  EXPECT_EQ(conn.Scalar("select Port from FtpSite where FtpID = 1").ToInt64(), 2121);
  EXPECT_EQ(conn.Scalar("select HostName from FtpSite where FtpID = 1").ToText(),
            "ftp.example.org");
  const std::string hash =
      conn.Scalar("select [Password] from Admin where AdminName = 'admin'").ToText();
  // rfind from position 0 answers 0 only when the hash begins with the scrypt prefix.
  EXPECT_EQ(hash.rfind("$scrypt$", 0), 0u) << hash;
}

// Failed sign-ins shared by several servers: a 64-digit key and a 64-bit time.
void ExpectSignInFailureTable(Connection& conn) {
  const std::string key(64, 'f');
  conn.Execute("insert into SignInFailure (FailureKey, FailedAt) values (?, ?)",
               {Variant(key), Variant(int64_t{1} << 41)});
  EXPECT_EQ(conn.Scalar("select FailedAt from SignInFailure where FailureKey = ?", {Variant(key)})
                .ToInt64(),
            int64_t{1} << 41);
}

// What every upgraded database does: text compared without regard to case, ports above 32767.
void ExpectUpgradedBehaviour(Connection& conn) {
  // The stored title is "Hello World", so an equal match on the lower-case form shows that
  // comparison ignores case after the upgrade.
  EXPECT_EQ(conn.CommaList("select ArticleID from Article where Title = 'hello world'"), "1,");
  EXPECT_EQ(conn.CommaList("select ArticleID from Article where Title like 'HELLO%'"), "1,");
  // Password hashes keep exact comparisons.
  EXPECT_EQ(
      conn.Scalar("select count(*) from Admin where [Password] = upper([Password])").ToInt64(), 0);
  // 60000 is above 32767, so the port no longer fits a 16-bit signed column.
  conn.Execute("update FtpSite set Port = ? where FtpID = 1", {Variant(60000)});
  EXPECT_EQ(conn.Scalar("select Port from FtpSite where FtpID = 1").ToInt64(), 60000);
  // Visitor sessions shared by several servers: a 64-digit key, the values, a 64-bit expiry.
  conn.Execute("insert into HostSession (SessionKey, Items, ExpiresAt) values (?, ?, ?)",
               {Variant(std::string(64, 'a')), Variant("1:vs1:x"), Variant(int64_t{1} << 41)});
  EXPECT_EQ(conn.Scalar("select ExpiresAt from HostSession").ToInt64(), int64_t{1} << 41);
  EXPECT_EQ(conn.Scalar("select Items from HostSession").ToText(), "1:vs1:x");
  ExpectSignInFailureTable(conn);
}

class TempFolder {
 public:
  // mkdtemp replaces the X characters in place and creates a unique folder. That is why the
  // pattern's own buffer is passed.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavro-upgrade-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The folder is removed with everything in it. Errors are ignored so the destructor never
  // throws.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A site folder holding the file database made before schema versions were kept.
struct OldFileSite {
  // Copies the fixture to www/data/site.db and saves a site configuration pointing at it, so Site
  // functions and the command line can open it. The folder member is already built when this body
  // runs.
  OldFileSite() {
    fs::create_directories(dataFolder());
    fs::copy_file(kData / "site-v0.db", database());
    SiteConfig config;
    config.connectionString = "sqlite:" + database().string();
    config.dataBasePath = "/data/site.db";
    config.Save(site().string());
  }
  fs::path site() const { return folder.Path() / "www"; }
  fs::path dataFolder() const { return site() / "data"; }
  fs::path database() const { return dataFolder() / "site.db"; }
  std::string connectionString() const { return "sqlite:" + database().string(); }
  TempFolder folder;
};

// Reads SQLite's user_version field, which holds the schema version. The connection is released at
// the end of the statement.
int UserVersion(const fs::path& file) {
  return static_cast<int>(
      Connection::Open("sqlite:" + file.string())->Scalar("pragma user_version").ToInt64());
}

// File-database tests skip themselves when the run targets the server engine.
bool OnServerRun() { return test::TestDb::RequestedKind() == DbKind::Postgres; }

TEST(UpgradeFileTest, OldDatabaseUpgradesWithBackupRowsKeysAndIndexes) {
  if (OnServerRun()) GTEST_SKIP() << "the file database's upgrade";
  OldFileSite old;
  ASSERT_EQ(UserVersion(old.database()), 0);

  // UpgradeDatabase answers the version it found before upgrading, 0 here. Idle connections are
  // closed afterward so the backup and the database are read freshly.
  EXPECT_EQ(Site::UpgradeDatabase(old.connectionString()), 0);
  Site::CloseIdleConnections();

  // The copy beside the database still has version 0 and every row.
  const fs::path backup = old.dataFolder() / "site.db.v0.bak";
  ASSERT_TRUE(fs::is_regular_file(backup));
  EXPECT_EQ(UserVersion(backup), 0);

  auto conn = Connection::Open(old.connectionString());
  EXPECT_EQ(Schema::ReadVersion(*conn), Schema::CurrentVersion());
  ExpectOldRowsIntact(*conn);
  EXPECT_EQ(conn->Scalar("select Content from FieldContent where ArticleID = 1").ToText(), "12.50");

  // Same indexes, by name; the auto-number goes on after the highest number ever given (4).
  auto before = Connection::Open("sqlite:" + backup.string());
  const char* indexes =
      "select name from sqlite_master where type = 'index' and sql is not null order by name";
  // The same, and the indexes of the host tables the upgrade added.
  EXPECT_EQ(conn->CommaList("select name from sqlite_master where type = 'index' and sql is not "
                            "null and tbl_name not in ('HostSession', 'SignInFailure') and name "
                            "<> 'ux_Admin_AdminName' order by name"),
            before->CommaList(indexes));
  // Account names became unique.
  EXPECT_ANY_THROW(conn->Insert("Admin", "AdminID", {{"AdminName", Variant("ADMIN")}}));
  EXPECT_EQ(conn->Scalar("select MinPasswordLength from SystemConfig").ToInt64(), 8);
  EXPECT_EQ(conn->CommaList("select name from sqlite_master where type = 'index' and sql is not "
                            "null and tbl_name in ('HostSession', 'SignInFailure') order by name"),
            "ix_HostSession_ExpiresAt,ix_SignInFailure_FailedAt,ix_SignInFailure_Key,");
  EXPECT_NE(conn->CommaList(indexes), "");
  EXPECT_EQ(conn->Insert("Article", "ArticleID", {{"Title", Variant("new")}}), 5);
  EXPECT_EQ(conn->Scalar("pragma integrity_check").ToText(), "ok");
  ExpectUpgradedBehaviour(*conn);

  // The lookup of an article by path still reads the index.
  std::string plan;
  for (RecordSet rs = conn->Query(
           "explain query plan select ArticleID from Article where ArticlePath = '/news/2.html'");
       !rs.Eof(); rs.MoveNext()) {
    plan += rs.Text("detail");
  }
  // The query plan must name an ix_Article_ index, so the rebuilt table still uses it for path
  // lookups.
  EXPECT_NE(plan.find("INDEX ix_Article_"), std::string::npos) << plan;

  // Once upgraded, a start changes nothing and makes no second copy.
  conn.reset();
  EXPECT_EQ(Site::UpgradeDatabase(old.connectionString()), Schema::CurrentVersion());
  EXPECT_FALSE(fs::exists(old.dataFolder() / "site.db.v0.1.bak"));
}

TEST(UpgradeFileTest, CallOnAnOldSiteUpgradesItFirst) {
  if (OnServerRun()) GTEST_SKIP() << "the file database's upgrade";
  OldFileSite old;
  // Runs the built program on the old site with its error output merged into the pipe. The single
  // quotes keep paths with spaces in one argument.
  const std::string command = std::string("'") + TAVRO_BINARY + "' call --site '" +
                              old.site().string() +
                              "' --as admin XMLChannel.View --query ChannelID=1 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads until the pipe ends. The exit status then comes from pclose.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int rc = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << output;
  EXPECT_NE(output.find("News"), std::string::npos) << output;
  EXPECT_EQ(UserVersion(old.database()), Schema::CurrentVersion());
  EXPECT_TRUE(fs::is_regular_file(old.dataFolder() / "site.db.v0.bak"));
}

TEST(UpgradeFileTest, ASecondBackupOfTheSameVersionGetsItsOwnName) {
  if (OnServerRun()) GTEST_SKIP() << "the file database's upgrade";
  OldFileSite old;
  { std::ofstream(old.dataFolder() / "site.db.v0.bak") << "an earlier copy"; }
  Site::UpgradeDatabase(old.connectionString());
  Site::CloseIdleConnections();
  EXPECT_EQ(ReadFile(old.dataFolder() / "site.db.v0.bak"), "an earlier copy");
  EXPECT_EQ(UserVersion(old.dataFolder() / "site.db.v0.1.bak"), 0);
}

class UpgradeTest : public test::DbTest {
 protected:
  // Connections kept open by Site are closed before the base class tears down the test database.
  void TearDown() override {
    Site::CloseIdleConnections();
    DbTest::TearDown();
  }
};

TEST_F(UpgradeTest, NewSiteCarriesTheCurrentVersion) {
  // Versions start below 2, so a database already at the current version needs no step and leaves
  // no backup.
  EXPECT_GE(Schema::CurrentVersion(), 2);
  EXPECT_EQ(Schema::ReadVersion(conn()), Schema::CurrentVersion());
  EXPECT_EQ(Schema::Upgrade(conn()), Schema::CurrentVersion());
  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), Schema::CurrentVersion());
  EXPECT_FALSE(fs::exists(fs::path(site()) / "data" / "site.db.v2.bak"));
}

TEST_F(UpgradeTest, NewerDatabaseIsRefusedAndLeftAlone) {
  const int newer = Schema::CurrentVersion() + 1;
  {
    Transaction tx(conn());
    // The higher version is committed, so the upgrade sees it.
    Schema::WriteVersion(conn(), newer);
    tx.Commit();
  }
  // Both entry points refuse with an input error from Schema.Upgrade(). Neither changes the
  // version or writes a backup.
  test::ExpectCmsError([&] { Site::UpgradeDatabase(connectionString()); }, ErrNo::Input,
                       "Schema.Upgrade()", "newer than this program");
  test::ExpectCmsError([&] { Schema::Upgrade(conn()); }, ErrNo::Input, "Schema.Upgrade()",
                       "schema version " + std::to_string(newer));
  EXPECT_EQ(Schema::ReadVersion(conn()), newer);
  EXPECT_FALSE(
      fs::exists(fs::path(site()) / "data" / ("site.db.v" + std::to_string(newer) + ".bak")));
}

TEST_F(UpgradeTest, StepsAreNumberedFromOne) {
  const std::vector<Schema::StepInfo> steps = Schema::Steps();
  // There is one step per version, numbered 1 to the current version, each with a description.
  ASSERT_EQ(static_cast<int>(steps.size()), Schema::CurrentVersion());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].version, static_cast<int>(i) + 1);
    EXPECT_FALSE(steps[i].description.empty());
  }
}

// A database as the session step left it, before failed sign-ins were kept in it.
TEST_F(UpgradeTest, DatabaseOfVersionThreeGetsTheSignInFailureTable) {
  // Dropping the table and writing version 3 recreates a database as step 3 left it. The upgrade
  // answers 3, adds the table and its indexes, and keeps HostSession rows.
  conn().ExecuteDirect("drop table SignInFailure");
  {
    Transaction tx(conn());
    Schema::WriteVersion(conn(), 3);
    tx.Commit();
  }
  conn().Execute("insert into HostSession (SessionKey, Items, ExpiresAt) values (?, ?, ?)",
                 {Variant(std::string(64, 'a')), Variant("1:vs1:x"), Variant(int64_t{5})});

  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), 3);
  EXPECT_EQ(Schema::ReadVersion(conn()), Schema::CurrentVersion());
  ExpectSignInFailureTable(conn());
  EXPECT_EQ(conn().Scalar("select Items from HostSession").ToText(), "1:vs1:x");
  const std::string indexes =
      kind() == DbKind::Sqlite
          ? conn().CommaList(
                "select name from sqlite_master where type = 'index' and tbl_name = "
                "'SignInFailure' order by name")
          : conn().CommaList(
                "select indexname from pg_indexes where schemaname = current_schema() and "
                "tablename = 'signinfailure' order by indexname");
  // The server engine folds index names to lower case, so both lists are lower-cased before
  // comparing.
  EXPECT_EQ(Ascii::Lower(indexes), "ix_signinfailure_failedat,ix_signinfailure_key,");
}

// A database as step 4 left it: no password setting, account names not unique.
void MakeVersionFour(Connection& conn) {
  // The changes to the schema run directly. The version is then written in a committed
  // transaction, as Schema expects.
  conn.ExecuteDirect("drop index ux_Admin_AdminName");
  conn.ExecuteDirect("alter table SystemConfig drop column MinPasswordLength");
  Transaction tx(conn);
  Schema::WriteVersion(conn, 4);
  tx.Commit();
}

int64_t UpgradeLogRows(Connection& conn) {
  // Counts the Log rows the upgrade writes when it reports accounts that share a name.
  return conn.Scalar("select count(*) from Log where LogOpr = ?", {Variant("数据库升级")})
      .ToInt64();
}

TEST_F(UpgradeTest, DatabaseOfVersionFourGetsThePasswordSettingAndUniqueNames) {
  MakeVersionFour(conn());
  // A single account named lina lets the unique index go on. After that, "LINA" is refused, and
  // with no shared names no Log row is written.
  conn().Insert("Admin", "AdminID", {{"AdminName", Variant("lina")}});

  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), 4);
  EXPECT_EQ(Schema::ReadVersion(conn()), Schema::CurrentVersion());
  EXPECT_EQ(conn().Scalar("select MinPasswordLength from SystemConfig").ToInt64(), 8);
  EXPECT_ANY_THROW(conn().Insert("Admin", "AdminID", {{"AdminName", Variant("LINA")}}));
  EXPECT_EQ(conn().Scalar("select count(*) from Admin where AdminName = 'lina'").ToInt64(), 1);
  EXPECT_EQ(UpgradeLogRows(conn()), 0);
}

// Accounts that already share a name stay; the upgrade names them instead of failing.
TEST_F(UpgradeTest, AccountsSharingANameAreReportedAndKept) {
  MakeVersionFour(conn());
  std::vector<int64_t> ids;
  // Three spellings of lina and two of wu share names without regard to case, while zhao stands
  // alone. Together with the seeded admin that makes 7 accounts.
  for (const char* name : {"lina", "LINA", "wu", "Lina", "WU", "zhao"}) {
    ids.push_back(conn().Insert("Admin", "AdminID", {{"AdminName", Variant(name)}}));
  }
  const auto id = [&](int i) { return std::to_string(ids[i]); };
  // Each group gives its name and then its keys in insertion order. Groups are joined by "; ".
  const std::string expected = "lina（编号 " + id(0) + "," + id(1) + "," + id(3) + "）; wu（编号 " +
                               id(2) + "," + id(4) + "）";

  // All accounts stay. The unique index is skipped, the groups are written once to Log, and
  // DuplicateAccountNames answers the same two groups.
  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), 4);
  EXPECT_EQ(Schema::ReadVersion(conn()), Schema::CurrentVersion());
  EXPECT_EQ(conn().Scalar("select count(*) from Admin").ToInt64(), 7);
  EXPECT_EQ(conn().Scalar("select MinPasswordLength from SystemConfig").ToInt64(), 8);
  EXPECT_EQ(conn()
                .Scalar("select Description from Log where LogOpr = ?", {Variant("数据库升级")})
                .ToText(),
            "重名的帐号（未加唯一约束）：" + expected);
  const std::vector<std::string> shared = Schema::DuplicateAccountNames(conn());
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0] + "; " + shared[1], expected);
  // Once upgraded, a start reports nothing more.
  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), Schema::CurrentVersion());
  EXPECT_EQ(UpgradeLogRows(conn()), 1);
}

// The server database as tavro init made it before schema versions, loaded from its dump.
TEST_F(UpgradeTest, OldServerDatabaseUpgradesWithItsRows) {
  if (kind() != DbKind::Postgres) GTEST_SKIP() << "the server database's upgrade";
  // The public schema is emptied so the dump can recreate the old tables under their own names.
  conn().ExecuteDirect("drop schema public cascade");
  conn().ExecuteDirect("create schema public");
  {
    // The "postgresql:" prefix is cut off, leaving the libpq connection string.
    const std::string conninfo = connectionString().substr(std::string("postgresql:").size());
    PGconn* raw = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(raw), CONNECTION_OK) << PQerrorMessage(raw);
    // PQexec runs the whole multi-statement dump in one call. The error text is copied before
    // PQfinish frees the connection.
    PGresult* result = PQexec(raw, ReadFile(kData / "pg-v0.sql").c_str());
    const bool ok =
        PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    const std::string error = PQerrorMessage(raw);
    PQclear(result);
    PQfinish(raw);
    ASSERT_TRUE(ok) << error;
  }
  // Sites made before the port was widened have a 16-bit column.
  conn().ExecuteDirect("alter table FtpSite alter column Port type smallint");
  ASSERT_EQ(Schema::ReadVersion(conn()), 0);

  EXPECT_EQ(Site::UpgradeDatabase(connectionString()), 0);
  EXPECT_EQ(Schema::ReadVersion(conn()), Schema::CurrentVersion());
  ExpectOldRowsIntact(conn());
  ExpectUpgradedBehaviour(conn());
  EXPECT_EQ(conn().Insert("Article", "ArticleID", {{"Title", Variant("new")}}), 4);
  // After the upgrade, account names are case-insensitive citext while passwords stay plain text.
  EXPECT_EQ(
      conn().CommaList("select udt_name from information_schema.columns where table_schema = "
                       "current_schema() and table_name = 'admin' and column_name in ('adminname', "
                       "'password') order by column_name"),
      "citext,text,");
}

}  // namespace
}  // namespace tavro
