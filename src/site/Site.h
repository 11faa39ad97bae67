#pragma once
// One site as every front end starts it: the host settings go into the application store, the
// site code page is set, and the application-start procedure runs once. Commands get their
// database connections from the site's connection provider.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ValueStore.h"
#include "site/SiteConfig.h"
#include "store/Store.h"

namespace tavro::Site {

// ---- Site code page ----
// The code page of templates, generated pages and export files (default GB2312).
std::string CodePage();
void SetCodePage(std::string codePage);

// ---- Application start ----
// Puts SITE's host settings into the application store (ConnectionString, DataBasePath,
// PublishThreads, UploadLimit and PageLimit when set, SiteFolder, SessionStore), sets the site code
// page and runs the application-start hook (the settings row copied into the store). Every front
// end starts a site through this.
void StartApplication(const std::string& siteDir, const SiteConfig& config, ValueStore& app);
// Loads SITE/data/host.conf first.
SiteConfig StartApplication(const std::string& siteDir, ValueStore& app);

// Brings the database of this connection string up to the program's schema version (see
// store/Upgrade.h): a file database is first copied to FILE.vN.bak beside it (N the version it
// had; FILE.vN.1.bak ... when that name is taken). A database newer than the program is refused
// with 8000. StartApplication does this first. Answers the version the database had.
int UpgradeDatabase(const std::string& connectionString);

// The procedure that fills the application store from the database; set once by the layer that
// owns it (the settings commands), called by StartApplication.
using ApplicationStartHook = std::function<void(const std::string& siteDir, ValueStore& app)>;
void SetApplicationStartHook(ApplicationStartHook hook);

// ---- Settings changed by other processes ----
// Several processes may serve one database. A started application store remembers the settings
// row it was filled from; RefreshSettings (called before a request's command) reads the row at
// most once per interval and, when it changed, fills the store from it again as application start
// does. A store not started by StartApplication is left alone; a failing check is tried again
// later.
void RefreshSettings(ValueStore& app, std::chrono::milliseconds interval = std::chrono::seconds(1));
// The settings row as text, to tell whether it changed.
std::string SettingsRowStamp(Connection& conn);
// After a settings command wrote the row (stamp: the row as it wrote it, read inside its
// transaction) and the store: the store holds that row, nothing to reload.
void SettingsWritten(ValueStore& app, const std::string& stamp);

// ---- Connection provider ----
// A connection lent by the site for one command; back to the site's pool when it goes out of
// scope (rolled back and with its read cache off, should the borrower have left either on). Code
// below a command takes the lent Connection& instead of opening its own, so it sees the command's
// transaction.
class LentConnection {
 public:
  LentConnection() = default;
  LentConnection(std::unique_ptr<Connection> conn, std::string key);
  LentConnection(LentConnection&&) noexcept = default;
  LentConnection& operator=(LentConnection&& other) noexcept;
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;
  ~LentConnection();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection* get() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }
  // Gives the connection back now.
  void reset() { GiveBack(); }

 private:
  void GiveBack();
  std::unique_ptr<Connection> conn_;
  std::string key_;
};

// A connection to the database of this connection string, from the pool when one is idle.
LentConnection Connect(const std::string& connectionString);
// A connection to the site of this application store (its "ConnectionString").
LentConnection Connect(const ValueStore& app);
// Closes every idle pooled connection (tests that drop a database; restore of a backup).
void CloseIdleConnections();

}  // namespace tavro::Site
