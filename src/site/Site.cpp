#include "site/Site.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/CmsError.h"
#include "store/Upgrade.h"

namespace tavro::Site {

namespace {

std::mutex& CodePageMutex() {
  static std::mutex m;
  return m;
}
std::string& CodePageValue() {
  static std::string value = "GB2312";
  return value;
}

// Application keys of the settings check: the row the store was filled from, and when it was
// last compared (milliseconds of the steady clock).
constexpr const char* kSettingsRow = "SettingsRowStamp";
constexpr const char* kSettingsCheckedAt = "SettingsCheckedAt";

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ApplicationStartHook& StartHook() {
  static ApplicationStartHook hook;
  return hook;
}

// Idle connections by connection string.
struct Pool {
  std::mutex mutex;
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> idle;
  static constexpr size_t kMaxIdlePerDatabase = 32;
};
Pool& ThePool() {
  static Pool* pool = new Pool();  // outlives static destructors of lent connections
  return *pool;
}

}  // namespace

std::string CodePage() {
  std::lock_guard lock(CodePageMutex());
  return CodePageValue();
}

void SetCodePage(std::string codePage) {
  std::lock_guard lock(CodePageMutex());
  CodePageValue() = codePage.empty() ? "GB2312" : std::move(codePage);
}

void SetApplicationStartHook(ApplicationStartHook hook) { StartHook() = std::move(hook); }

// A free name for the copy of a file database of this version: FILE.vN.bak, FILE.vN.1.bak ...
std::string BackupName(const std::string& file, int version) {
  const std::string stem = file + ".v" + std::to_string(version);
  std::string name = stem + ".bak";
  for (int n = 1; std::filesystem::exists(name); ++n) {
    name = stem + "." + std::to_string(n) + ".bak";
  }
  return name;
}

int UpgradeDatabase(const std::string& connectionString) {
  return Chained("Site.UpgradeDatabase()", [&] {
    LentConnection conn = Connect(connectionString);
    const int version = Schema::ReadVersion(*conn);
    if (version == Schema::CurrentVersion()) return version;
    Schema::RefuseNewer(version);
    if (conn->Kind() == DbKind::Sqlite) {
      const std::string file = connectionString.substr(std::string_view("sqlite:").size());
      // A consistent copy, even while other processes write.
      conn->Execute("vacuum into ?", {Variant(BackupName(file, version))});
    }
    return Schema::Upgrade(*conn);
  });
}

void StartApplication(const std::string& siteDir, const SiteConfig& config, ValueStore& app) {
  UpgradeDatabase(config.connectionString);
  SetCodePage(config.codePage);
  app.Set("ConnectionString", Variant(config.connectionString));
  // Site path of the file database ("/data/site.db"); empty for a database server.
  app.Set("DataBasePath", Variant(config.dataBasePath));
  app.Set("SiteFolder", Variant(siteDir));
  if (config.publishThreads > 0) app.Set("PublishThreads", Variant(config.publishThreads));
  if (config.uploadLimitKb > 0) {
    app.Set("UploadLimit", Variant(static_cast<int64_t>(config.uploadLimitKb)));
  }
  app.Set("AllowPrivateFetch", Variant(config.allowPrivateFetch));
  if (config.pageLimit > 0) app.Set("PageLimit", Variant(static_cast<int64_t>(config.pageLimit)));
  if (!config.trustedProxy.empty()) app.Set("TrustedProxy", Variant(config.trustedProxy));
  app.Set("SessionStore", Variant(config.SessionStore()));
  if (StartHook()) {
    // Read before the hook reads the row: a change in between is found by the next check. A
    // database that cannot be read is reported by the hook itself.
    std::optional<std::string> stamp;
    try {
      auto conn = Connect(config.connectionString);
      stamp = SettingsRowStamp(*conn);
    } catch (...) {
      stamp.reset();
    }
    StartHook()(siteDir, app);
    if (stamp) {
      app.Set(kSettingsRow, Variant(*stamp));
      app.Set(kSettingsCheckedAt, Variant(SteadyMilliseconds()));
    }
  }
}

std::string SettingsRowStamp(Connection& conn) {
  RecordSet rs = conn.Query("select * from SystemConfig");
  std::string stamp;
  for (; !rs.Eof(); rs.MoveNext()) {
    for (int i = 0; i < rs.FieldCount(); ++i) {
      const std::string value = rs.Text(i);
      stamp += std::to_string(value.size());
      stamp += ':';
      stamp += value;
    }
    stamp += '\n';
  }
  return stamp;
}

void RefreshSettings(ValueStore& app, std::chrono::milliseconds interval) {
  const Variant seen = app.Get(kSettingsRow);
  if (!seen.IsText() || !StartHook()) return;
  const int64_t now = SteadyMilliseconds();
  if (now - app.Get(kSettingsCheckedAt).ToInt64() < interval.count()) return;
  app.Set(kSettingsCheckedAt, Variant(now));
  try {
    std::string stamp;
    {
      auto conn = Connect(app);
      stamp = SettingsRowStamp(*conn);
    }
    if (stamp == seen.ToText()) return;
    StartHook()(app.Get("SiteFolder").ToText(), app);
    app.Set(kSettingsRow, Variant(stamp));
  } catch (...) {
    // The request goes on with the settings it has; the next check tries again.
  }
}

void SettingsWritten(ValueStore& app, const std::string& stamp) {
  if (app.Get(kSettingsRow).IsText()) app.Set(kSettingsRow, Variant(stamp));
}

SiteConfig StartApplication(const std::string& siteDir, ValueStore& app) {
  SiteConfig config = SiteConfig::Load(siteDir);
  StartApplication(siteDir, config, app);
  return config;
}

// ---- Connection provider ----

LentConnection::LentConnection(std::unique_ptr<Connection> conn, std::string key)
    : conn_(std::move(conn)), key_(std::move(key)) {}

LentConnection& LentConnection::operator=(LentConnection&& other) noexcept {
  if (this != &other) {
    GiveBack();
    conn_ = std::move(other.conn_);
    key_ = std::move(other.key_);
  }
  return *this;
}

LentConnection::~LentConnection() { GiveBack(); }

void LentConnection::GiveBack() {
  if (!conn_) return;
  std::unique_ptr<Connection> conn = std::move(conn_);
  try {
    if (conn->InTransaction()) conn->Rollback();
    // A read cache left on by the borrower would hand old rows to the next one.
    conn->EndReadCacheAll();
  } catch (...) {
    return;  // a connection in doubt is closed, not pooled
  }
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  auto& idle = pool.idle[key_];
  if (idle.size() < Pool::kMaxIdlePerDatabase) idle.push_back(std::move(conn));
}

LentConnection Connect(const std::string& connectionString) {
  {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    auto it = pool.idle.find(connectionString);
    if (it != pool.idle.end() && !it->second.empty()) {
      std::unique_ptr<Connection> conn = std::move(it->second.back());
      it->second.pop_back();
      return LentConnection(std::move(conn), connectionString);
    }
  }
  return LentConnection(Connection::Open(connectionString), connectionString);
}

LentConnection Connect(const ValueStore& app) {
  return Connect(app.Get("ConnectionString").ToText());
}

void CloseIdleConnections() {
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> closing;
  {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    closing.swap(pool.idle);
  }
}

}  // namespace tavro::Site
