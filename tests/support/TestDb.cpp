/*
 * Builds and removes a throwaway site for each test. Create chooses the engine with RequestedKind.
 * For PostgreSQL it first creates a randomly named database through a connection to the server's
 * postgres database. It then makes a temporary folder, runs InitSite there with the fixed
 * administrator, and opens one connection. The destructor works in reverse: it closes its own
 * connection and the site's idle pooled ones, deletes the folder, then drops the server database.
 * DbTest runs Create in SetUp and releases the TestDb in TearDown, so every test starts from an
 * empty site.
 */
#include "support/TestDb.h"

#include <openssl/rand.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "site/Site.h"
#include "site/SiteInit.h"

namespace tavro::test {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Twelve hex characters from six random bytes; for example, a byte 0xa3 gives "a3". This keeps
// each test's database name distinct on a shared server.
std::string RandomSuffix() {
  unsigned char bytes[6];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string MakeTempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern itself becomes the path of the
  // folder it created.
  std::string pattern = (fs::temp_directory_path() / "tavro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::unique_ptr<Connection> ServerConnection(const std::string& connInfo) {
  // Connects to the postgres database, because a database cannot be dropped while it is the one
  // connected to.
  return Connection::Open("postgresql:" + connInfo + " dbname=postgres");
}

}  // namespace

DbKind TestDb::RequestedKind() {
  const std::string v = Env("TAVRO_TEST_DB");
  // Anything else, including an unset variable, selects SQLite.
  return (v == "pg" || v == "postgresql") ? DbKind::Postgres : DbKind::Sqlite;
}

std::unique_ptr<TestDb> TestDb::Create(std::string* skipReason) {
  std::unique_ptr<TestDb> db(new TestDb());
  db->kind_ = RequestedKind();
  SiteInitOptions options;
  if (db->kind_ == DbKind::Postgres) {
    db->serverConnInfo_ = Env("TAVRO_TEST_PG");
    // A database suite without its server fails: a broken setup must not pass.
    if (db->serverConnInfo_.empty()) {
      throw std::runtime_error(
          "TAVRO_TEST_DB=pg needs TAVRO_TEST_PG, the conninfo of a PostgreSQL server "
          "(scripts/test starts one)");
    }
    db->databaseName_ = "tavro_t_" + RandomSuffix();
    ServerConnection(db->serverConnInfo_)->ExecuteDirect("create database " + db->databaseName_);
    options.connectionString = "postgresql:" + db->serverConnInfo_ + " dbname=" + db->databaseName_;
  }
  db->root_ = MakeTempFolder();
  db->site_ = (fs::path(db->root_) / "site").string();
  options.site = db->site_;
  options.adminName = kAdminName;
  options.password = kAdminPassword;
  InitSite(options);
  // For SQLite no connection string was set, so the file database under site/data/site.db is
  // opened.
  db->connectionString_ = options.connectionString.empty()
                              ? "sqlite:" + (fs::path(db->site_) / "data" / "site.db").string()
                              : options.connectionString;
  db->conn_ = Connection::Open(db->connectionString_);
  return db;
}

TestDb::~TestDb() {
  // Released first so that no handle of this test still holds the database when the folder is
  // removed or the database is dropped.
  conn_.reset();
  // Pooled connections of this site's commands hold the database open.
  Site::CloseIdleConnections();
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
  if (!databaseName_.empty()) {
    try {
      ServerConnection(serverConnInfo_)
          ->ExecuteDirect("drop database if exists " + databaseName_ + " with (force)");
    } catch (...) {
    }
  }
}

std::unique_ptr<Connection> TestDb::OpenAnother() const {
  return Connection::Open(connectionString_);
}

void DbTest::SetUp() {
  std::string reason;
  db_ = TestDb::Create(&reason);
  if (!db_) GTEST_SKIP() << reason;
}

void DbTest::TearDown() { db_.reset(); }

std::string KindName(DbKind kind) { return kind == DbKind::Sqlite ? "sqlite" : "pg"; }

}  // namespace tavro::test
