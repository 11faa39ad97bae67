/*
 * Creates a new site, and every refusal is checked before anything on disk changes. It makes the
 * data folder, then builds the schema and first rows in one transaction and writes an empty remote
 * template database. host.conf is written last, so its presence marks a finished site and later
 * runs are refused. On a failure after this run created the file database, that file and its side
 * files are removed and the error is passed on.
 */
#include "site/SiteInit.h"

#include <openssl/rand.h>

#include <filesystem>
#include <fstream>

#include "platform/CmsError.h"
#include "platform/PasswordHash.h"
#include "site/SiteConfig.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "InitSite";

// Removes the file and the -wal, -shm and -journal files SQLite may keep beside it; errors, such
// as a file that is not there, are ignored.
void RemoveDatabaseFiles(const fs::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::remove(db.string() + suffix, ec);
  }
}

// The empty remote content database that content synchronisation uploads to a remote site
// that has none yet.
void WriteRemoteTemplate(const fs::path& file) {
  // An existing template is kept as it stands.
  if (fs::exists(file)) return;
  { std::ofstream touch(file, std::ios::binary); }
  try {
    auto remote = Connection::Open("sqlite:" + file.string());
    Schema::CreateRemote(*remote);
    // One self-contained file: it is copied to other machines as it stands.
    remote->ExecuteDirect("pragma journal_mode=DELETE");
  } catch (...) {
    RemoveDatabaseFiles(file);
    throw;
  }
}

}  // namespace

std::string GeneratePassword() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kCount = sizeof kChars - 1;  // 62
  std::string password;
  // Batches of 32 random bytes are drawn until 12 characters are accepted; one byte in 32 is
  // rejected, so one batch nearly always suffices.
  while (password.size() < 12) {
    unsigned char buffer[32];
    // RAND_bytes answers 1 on success; any other answer stops the command.
    if (RAND_bytes(buffer, sizeof buffer) != 1) {
      Raise(ErrNo::InvalidArgument, kSource, "The system's random source failed");
    }
    for (unsigned char b : buffer) {
      // 248 = 4 * 62: larger values are skipped so every character is equally likely.
      if (b < 248 && password.size() < 12) password += kChars[b % kCount];
    }
  }
  return password;
}

std::string InitSite(const SiteInitOptions& options) {
  if (options.site.empty()) Raise(ErrNo::Input, kSource, "No site folder given");
  if (options.adminName.empty()) Raise(ErrNo::Input, kSource, "The administrator name is empty");
  const fs::path site = fs::absolute(options.site).lexically_normal();
  const fs::path data = site / "data";
  const bool server = !options.connectionString.empty();
  // Only PostgreSQL strings are accepted, and the message shows the string only through
  // RedactedConnectionString.
  if (server && options.connectionString.rfind("postgresql:", 0) != 0) {
    Raise(ErrNo::Input, kSource,
          "--db takes a PostgreSQL database as postgresql:CONNINFO, not " +
              RedactedConnectionString(options.connectionString));
  }
  if (fs::exists(site) && !fs::is_directory(site)) {
    Raise(ErrNo::Input, kSource, site.string() + " is not a folder");
  }

  // Refusals come before any change.
  if (SiteConfig::Exists(site.string())) {
    Raise(ErrNo::Input, kSource,
          "The site " + site.string() + " already has a database (" +
              SiteConfig::FilePath(site.string()) + " exists); nothing was changed");
  }
  const fs::path dbFile = data / "site.db";
  if (!server && fs::exists(dbFile)) {
    Raise(ErrNo::Input, kSource,
          "The site " + site.string() + " already has a database (" + dbFile.string() +
              " exists); nothing was changed");
  }
  std::unique_ptr<Connection> conn;
  if (server) {
    conn = Connection::Open(options.connectionString);
    // A server database counts as empty when its current schema has no tables.
    Variant tables = conn->Scalar(
        "select count(*) from information_schema.tables where table_schema = current_schema()");
    if (tables.ToInt64() != 0) {
      Raise(ErrNo::Input, kSource,
            "The database of " + RedactedConnectionString(options.connectionString) +
                " already has tables; tavro init needs an empty database. Nothing was changed");
    }
  }

  const std::string password = options.password.empty() ? GeneratePassword() : options.password;
  const std::string passwordHash = PasswordHash::Make(password);

  fs::create_directories(data);
  SiteConfig config;
  config.codePage = options.codePage;
  config.listen = options.listen;
  if (server) {
    config.connectionString = options.connectionString;
  } else {
    config.connectionString = "sqlite:" + dbFile.string();
    config.dataBasePath = "/data/site.db";
  }

  // Set only once this run has made the file, so a failure removes only that file and never a
  // server database.
  bool created = false;
  try {
    if (!server) {
      { std::ofstream touch(dbFile, std::ios::binary); }
      created = true;
      conn = Connection::Open(config.connectionString);
    }
    {
      // Schema and first rows are committed together; an exception before Commit leaves them
      // uncommitted.
      Transaction tx(*conn);
      Schema::Create(*conn);
      Schema::InsertInitialData(*conn, options.adminName, passwordHash);
      tx.Commit();
    }
    // Closed before the template is written and host.conf saved.
    conn.reset();
    WriteRemoteTemplate(data / "Remote.mdb");
    // Saved last, since its presence makes later runs refuse the site.
    config.Save(site.string());
  } catch (...) {
    conn.reset();
    if (created) RemoveDatabaseFiles(dbFile);
    throw;
  }
  return password;
}

}  // namespace tavro
