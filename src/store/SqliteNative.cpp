#include "store/SqliteNative.h"

#include <sqlite3.h>

#include <cctype>
#include <mutex>
#include <string_view>

#include "platform/CmsError.h"
#include "store/Dialect.h"

namespace tavro::SqliteNative {

namespace {

// Copies the text using its byte length, so embedded NUL bytes are kept. A null pointer, as for an
// SQL NULL, gives an empty string.
std::string ValueText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : std::string();
}

// datediff(unit, a, b): boundaries of the unit crossed from a to b; null when an argument is
// null or no date.
void DateDiffFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // The function is registered with exactly three arguments, so any other count is only a
  // fallback, and it yields null rather than an error.
  if (argc != 3) {
    sqlite3_result_null(ctx);
    return;
  }
  // Any null argument, the unit included, makes the result null before anything is parsed.
  for (int i = 0; i < 3; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  const std::string unit = ValueText(argv[0]);
  std::optional<DateTime> a = DateTime::Parse(ValueText(argv[1]));
  std::optional<DateTime> b = DateTime::Parse(ValueText(argv[2]));
  // Text that DateTime::Parse rejects gives null, not an error. Only an unknown unit is reported
  // as an error.
  if (!a || !b) {
    sqlite3_result_null(ctx);
    return;
  }
  int64_t result = 0;
  // DateDiffUnits returns false for a unit it does not know. In that case result is not used, and
  // the message quotes the unit as it was given.
  if (!DateDiffUnits(unit, *a, *b, result)) {
    const std::string message = "datediff: unknown unit '" + unit + "'";
    // The length -1 lets the engine read the message up to its terminating NUL. The engine copies
    // the text, so the local string may then go out of scope.
    sqlite3_result_error(ctx, message.c_str(), -1);
    return;
  }
  sqlite3_result_int64(ctx, result);
}

// Turns any result other than SQLITE_OK into a CmsError. The error carries the engine's code, the
// connection's current message and the step that failed.
void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK) {
    Raise(rc, "SQLite", std::string(sqlite3_errmsg(db)) + " (" + what + ")");
  }
}

// A case-insensitive substring test on the declared type, so "DATETIME", "date" and "timestamp"
// all match. Expressions and columns with no declared type give null here, and so false.
bool DeclaredAsDate(const char* declared) {
  if (!declared) return false;
  std::string d(declared);
  for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d.find("date") != std::string::npos || d.find("time") != std::string::npos;
}

}  // namespace

void BeforeFirstOpen() {
  static std::once_flag once;
  // call_once applies the setting once per process, even when several threads open connections at
  // the same time.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

void Configure(void* handle) {
  sqlite3* db = static_cast<sqlite3*>(handle);
  // 30000 ms: a connection blocked by another connection's lock keeps retrying for up to 30
  // seconds before it fails as busy.
  Check(db, sqlite3_busy_timeout(db, 30000), "busy_timeout");
  Check(db, sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr), "journal_mode");
  Check(db, sqlite3_exec(db, "pragma foreign_keys=OFF", nullptr, nullptr, nullptr), "foreign_keys");
  // With WAL, NORMAL syncs the disk at checkpoints rather than at every commit.
  Check(db, sqlite3_exec(db, "pragma synchronous=NORMAL", nullptr, nullptr, nullptr),
        "synchronous");
  // Checkpoints after larger batches (a page changed twice is copied once), and a page cache
  // of up to 8 MB per connection: a publishing run holds three connections, and it reads each
  // article once, so a larger cache only adds memory (32 MB each: 104 MB at 50,000 articles
  // against 59 MB, in the same time).
  Check(db, sqlite3_exec(db, "pragma wal_autocheckpoint=10000", nullptr, nullptr, nullptr), "wal");
  // A negative size is given in kibibytes, so -8192 means 8 MB, not 8192 pages.
  Check(db, sqlite3_exec(db, "pragma cache_size=-8192", nullptr, nullptr, nullptr), "cache_size");
  // SQLITE_DETERMINISTIC tells the engine that equal arguments always give equal results, which
  // lets datediff be used where the engine requires deterministic functions.
  Check(db,
        sqlite3_create_function_v2(db, "datediff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   DateDiffFunction, nullptr, nullptr, nullptr),
        "datediff");
}

int64_t LastInsertRowid(void* db) { return sqlite3_last_insert_rowid(static_cast<sqlite3*>(db)); }

int ColumnCount(void* stmt) { return sqlite3_column_count(static_cast<sqlite3_stmt*>(stmt)); }

std::string ColumnName(void* stmt, int column) {
  const char* name = sqlite3_column_name(static_cast<sqlite3_stmt*>(stmt), column);
  return name ? name : "";
}

// Chooses by the storage class of this row's value, not by the declared type, so one column may
// yield different kinds from row to row. Blobs fall through to the text branch.
Variant ColumnValue(void* handle, int column) {
  sqlite3_stmt* stmt = static_cast<sqlite3_stmt*>(handle);
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return Variant::MakeNull();
    case SQLITE_INTEGER:
      return Variant(static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(stmt, column));
    default: {
      const unsigned char* t = sqlite3_column_text(stmt, column);
      std::string text =
          t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, column))
            : std::string();
      // Only text is checked against the declared type, so an integer stored in a date column
      // stays an integer.
      if (DeclaredAsDate(sqlite3_column_decltype(stmt, column))) {
        if (std::optional<DateTime> d = DateTime::Parse(text)) return Variant(*d);
      }
      return Variant(std::move(text));
    }
  }
}

void Reset(void* stmt) { sqlite3_reset(static_cast<sqlite3_stmt*>(stmt)); }

}  // namespace tavro::SqliteNative
