#pragma once
// A fresh site with its own database for one test, made with `tavro init`'s own code.
//
// The engine comes from the environment: TAVRO_TEST_DB=sqlite (the default) makes a temporary
// site folder with the file database; TAVRO_TEST_DB=pg makes a database tavro_t_<random> on
// the server named by TAVRO_TEST_PG (a libpq conninfo without dbname) and drops it again.
//
// Use the fixture:
//
//   class ChannelTest : public tavro::test::DbTest {};
//   TEST_F(ChannelTest, Adds) {
//     conn().Execute("insert into Channel (ChannelName) values (?)", {tavro::Variant("x")});
//     ...  site() is the web root, connectionString() what Connection::Open takes
//   }
//
// With pg and no TAVRO_TEST_PG the test fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/Store.h"

namespace tavro::test {

class TestDb {
 public:
  // The site's first administrator.
  static constexpr const char* kAdminName = "admin";
  static constexpr const char* kAdminPassword = "admin888";

  // Makes the site on the engine of TAVRO_TEST_DB; failures (pg without TAVRO_TEST_PG, a server
  // that cannot be reached) throw, so the test fails.
  static std::unique_ptr<TestDb> Create(std::string* skipReason);
  ~TestDb();  // closes the connection, removes the site folder, drops the server database

  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  DbKind Kind() const { return kind_; }
  const std::string& Site() const { return site_; }  // the web root (absolute)
  const std::string& ConnectionString() const { return connectionString_; }
  Connection& Conn() { return *conn_; }
  // A further connection to the same database.
  std::unique_ptr<Connection> OpenAnother() const;

  // Engine named by TAVRO_TEST_DB: "sqlite" unless it says "pg".
  static DbKind RequestedKind();

 private:
  TestDb() = default;
  DbKind kind_ = DbKind::Sqlite;
  std::string root_;  // temporary folder holding the site
  std::string site_;
  std::string connectionString_;
  std::string serverConnInfo_;  // pg: conninfo without dbname
  std::string databaseName_;    // pg: the database made for this test
  std::unique_ptr<Connection> conn_;
};

// Fixture: a fresh TestDb per test.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TestDb& db() { return *db_; }
  Connection& conn() { return db_->Conn(); }
  const std::string& site() const { return db_->Site(); }
  const std::string& connectionString() const { return db_->ConnectionString(); }
  DbKind kind() const { return db_->Kind(); }

  std::unique_ptr<TestDb> db_;
};

// Name of the engine for test output: "sqlite" or "pg".
std::string KindName(DbKind kind);

}  // namespace tavro::test
