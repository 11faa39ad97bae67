#pragma once
// Database access: a connection from a connection string, statements with bound parameters,
// forward-only record sets, insert returning the new key, transactions.
//
// Connection strings:
//   sqlite:PATH                        the embedded file database (PATH absolute)
//   postgresql:KEY=VALUE ...           a PostgreSQL server (libpq keywords: dbname host port user)
// Statements use "?" placeholders, bound in order; "?" inside quoted literals is left alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Variant.h"

namespace tavro {

enum class DbKind { Sqlite, Postgres };

using Params = std::vector<Variant>;

// The forms in which the two engines differ.
class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual DbKind Kind() const = 0;
  // "ACCESS" for the file database, "MSSQL" for the server database.
  virtual std::string DatabaseType() const = 0;
  // Condition "column lies less than one calendar month back" (the "hot" list).
  virtual std::string MonthDiffLessThanOne(std::string_view column) const = 0;
  // A date as a quoted literal of this engine, from text people typed (normalised first:
  // "2006-5-12" gives '2006-05-12 00:00:00'); text that is no date fails with 13.
  virtual std::string DateLiteral(std::string_view date) const = 0;
  // End-of-day bound of the admin lists, journal purge and log backup ("23:59:59[.999]"),
  // as a quoted literal: '2006-05-12 23:59:59'. Text that is no date fails with 13.
  virtual std::string EndOfDayPrecise(std::string_view date) const = 0;
  // End-of-day bound of archive export, message backup and conditions ("23:59:59"), quoted.
  virtual std::string EndOfDay(std::string_view date) const = 0;
  // "select ... limit n" / top-n: wraps a SELECT body so that it returns at most n rows.
  virtual std::string Top(std::string_view selectWithoutSelectKeyword, int n) const = 0;
  virtual std::string QuoteIdentifier(std::string_view name) const = 0;
  // Rewrites SQL written in the older dialect forms (select top N, [names], #date#, Now(),
  // getdate(), DateDiff(...)) into this engine's SQL.
  virtual std::string Adapt(std::string_view sql) const = 0;
};

class RecordSet {
 public:
  struct Impl;
  explicit RecordSet(std::unique_ptr<Impl> impl);
  RecordSet(RecordSet&&) noexcept;
  RecordSet& operator=(RecordSet&&) noexcept;
  ~RecordSet();

  bool Eof() const;
  void MoveNext();
  int FieldCount() const;
  std::string FieldName(int position) const;
  // By name (without regard to case) or 0-based position; a missing name fails with 3265,
  // reading at the end with 3021.
  Variant Field(std::string_view name) const;
  Variant Field(int position) const;
  // The value as text, null as empty text.
  std::string Text(std::string_view name) const;
  std::string Text(int position) const;
  int64_t Int(std::string_view name) const;  // null as 0
  int64_t Int(int position) const;
  bool Bool(std::string_view name) const;  // null as false
  bool Bool(int position) const;

 private:
  std::unique_ptr<Impl> impl_;
};

class Connection {
 public:
  // Opens a connection; failures become CmsError with the engine's number and message. The
  // file database must exist (an empty file is an empty database).
  //
  // Every statement first passes through the dialect's Adapt(), so the older forms it lists
  // work on both engines; prepared statements are kept per connection and reused. A RecordSet
  // keeps what it reads from alive, but should be closed before its connection is used from
  // another thread.
  static std::unique_ptr<Connection> Open(const std::string& connectionString);
  virtual ~Connection() = default;

  virtual DbKind Kind() const = 0;
  virtual const Dialect& GetDialect() const = 0;

  // Runs one statement; answers the number of rows it changed.
  virtual int64_t Execute(std::string_view sql, const Params& params = {}) = 0;
  // Runs one statement exactly as written: no placeholders and no rewriting (schema changes).
  virtual void ExecuteDirect(std::string_view sql) = 0;
  virtual RecordSet Query(std::string_view sql, const Params& params = {}) = 0;
  // First column of the first row; empty Variant when there is no row.
  virtual Variant Scalar(std::string_view sql, const Params& params = {}) = 0;
  // Every value of the first column followed by a comma: "3,7,12,".
  std::string CommaList(std::string_view sql, const Params& params = {});
  // Inserts a row and answers the auto-number key of keyColumn.
  virtual int64_t Insert(std::string_view table, std::string_view keyColumn,
                         const std::vector<std::pair<std::string, Variant>>& columns) = 0;

  virtual void Begin() = 0;
  // A transaction for reading: on the file database it takes no write lock up front (a write
  // inside it may then fail as busy), so several connections read side by side.
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Query, answered from this connection's read cache while one is on (ReadCache below):
  // the rows of a statement are read once and kept until this connection writes to a table
  // the statement names. Without a read cache it is Query.
  virtual RecordSet CachedQuery(std::string_view sql, const Params& params = {}) = 0;
  // Turns the read cache on (nested: counted); off again drops what it holds.
  virtual void BeginReadCache() = 0;
  virtual void EndReadCache() = 0;
  // Turns the read cache off however deeply it was turned on.
  virtual void EndReadCacheAll() = 0;
};

// The read cache of a connection, on for the scope's lifetime. Meant for a run of page
// generation, which reads the same channel rows again and again: writes made meanwhile through
// other connections are not seen, so it is only turned on where nobody else changes what the
// cached statements read.
class ReadCache {
 public:
  explicit ReadCache(Connection& conn) : conn_(conn) { conn_.BeginReadCache(); }
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;
  ~ReadCache() { conn_.EndReadCache(); }

 private:
  Connection& conn_;
};

// The connection string with the value of any password=... replaced by "***", for messages.
std::string RedactedConnectionString(std::string_view connectionString);

// Rolls back in its destructor unless Commit() was called.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

}  // namespace tavro
