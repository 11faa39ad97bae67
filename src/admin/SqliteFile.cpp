/*
 * Works on database files through the engine's C interface, using a handle class that closes on
 * scope exit and waits up to kBusyMilliseconds on locks. Unusable opens a file read-only and
 * reports the first problem: the open failing, the quick check, a schema version newer than this
 * program's, or a missing table. RestoreInto copies every page of one file into another through
 * the online backup calls, retrying while the destination is busy or locked until a deadline
 * passes.
 */
#include "admin/SqliteFile.h"

#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Schema.h"
#include "store/Upgrade.h"

namespace tavro::SqliteFile {

namespace {

constexpr int kBusyMilliseconds = 10000;

// An open database handle, closed on scope exit.
class Handle {
 public:
  Handle(const std::string& path, int flags) {
    rc_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // A failed open can still return a handle, which then supplies the error message; the timeout
    // is set only when one exists.
    if (db_ != nullptr) sqlite3_busy_timeout(db_, kBusyMilliseconds);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { sqlite3_close_v2(db_); }

  bool Ok() const { return rc_ == SQLITE_OK; }
  sqlite3* Get() const { return db_; }
  // Without a handle, only the open's result code can be described.
  std::string Message() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The first column of every row of a statement, as text; false with the message on failure.
bool Column(sqlite3* db, const char* sql, std::vector<std::string>& out, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  // A failed prepare skips the loop; each row resets rc, so the loop ends on SQLITE_DONE or an
  // error.
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    // A NULL value becomes an empty string.
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

}  // namespace

std::string Unusable(const std::string& path) {
  Handle db(path, SQLITE_OPEN_READONLY);
  if (!db.Ok()) return db.Message();
  std::vector<std::string> check;
  std::string error;
  if (!Column(db.Get(), "pragma quick_check", check, error)) return error;
  // A sound file returns the single row "ok"; otherwise the first row is the message, or
  // "quick_check" when no row came back.
  if (check.size() != 1 || check[0] != "ok") return check.empty() ? "quick_check" : check[0];
  std::vector<std::string> tables;
  if (!Column(db.Get(), "select name from sqlite_master where type = 'table'", tables, error)) {
    return error;
  }
  std::vector<std::string> version;
  if (!Column(db.Get(), "pragma user_version", version, error)) return error;
  if (!version.empty() && std::stoll(version[0]) > Schema::CurrentVersion()) {
    return "schema version " + version[0] + ", newer than this program's " +
           std::to_string(Schema::CurrentVersion());
  }
  std::set<std::string> present;
  // Table names are compared without regard to letter case.
  for (const std::string& t : tables) present.insert(Ascii::Lower(t));
  for (const std::string& t : Schema::TableNames()) {
    if (present.count(Ascii::Lower(t)) == 0) return "no table " + t;
  }
  return {};
}

void RestoreInto(const std::string& to, const std::string& from) {
  Handle source(from, SQLITE_OPEN_READONLY);
  if (!source.Ok()) Raise(SQLITE_CANTOPEN, "SQLite", source.Message() + " (" + from + ")");
  Handle live(to, SQLITE_OPEN_READWRITE);
  if (!live.Ok()) Raise(SQLITE_CANTOPEN, "SQLite", live.Message() + " (" + to + ")");
  // The destination is "main" of the live file; on failure its handle holds the error.
  sqlite3_backup* backup = sqlite3_backup_init(live.Get(), "main", source.Get(), "main");
  if (backup == nullptr) Raise(sqlite3_errcode(live.Get()), "SQLite", live.Message());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  int rc = SQLITE_OK;
  do {
    // -1 asks for all remaining pages in one step; the loop repeats while the destination is busy
    // or locked, sleeping 50 ms each time, until the deadline, and ends on SQLITE_DONE when
    // complete.
    rc = sqlite3_backup_step(backup, -1);
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } while (rc == SQLITE_OK || ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) &&
                               std::chrono::steady_clock::now() < deadline));
  // Finished before any Raise, so the backup object is always released.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) Raise(rc, "SQLite", std::string(sqlite3_errstr(rc)) + " (" + to + ")");
}

}  // namespace tavro::SqliteFile
