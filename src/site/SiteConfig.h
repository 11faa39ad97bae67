#pragma once
// The host's own settings of a site, kept in SITE/data/host.conf as "key=value" lines:
//   connection=sqlite:data/site.db     the database (a relative file path is taken from SITE)
//   codepage=GB2312                    the site code page
//   listen=127.0.0.1:8080              where `tavro serve` listens
//   databasepath=/data/site.db         site path of the database file (empty for a server)
//   publishthreads=4                   threads writing article pages (absent or 0: one per core)
//   uploadlimit=51200                  largest upload in kilobytes (absent or 0: 51200)
//   allowprivatefetch=1                collection may fetch from this machine and private networks
//   sessions=database                  where `tavro serve` keeps visitor sessions: "database" (the
//                                      default on PostgreSQL, shared by several servers) or
//                                      "memory" (the default on SQLite)
//   pagelimit=64MB                     largest generated page, in bytes or with K, KB, M, MB, G, GB
//                                      (absent or 0: 64 MB)
//   trustedproxy=127.0.0.1             addresses of reverse proxies in front of `tavro serve`
//                                      (separated by ","): from them the client's address is
//                                      read from X-Forwarded-For (absent: never read)

#include <memory>
#include <string>
#include <string_view>

namespace tavro {

class Connection;

struct SiteConfig {
  std::string connectionString;  // as Connection::Open takes it; absolute after Load
  std::string codePage = "GB2312";
  std::string listen = "127.0.0.1:8080";
  std::string dataBasePath;        // site path of the file database, e.g. "/data/site.db"
  int publishThreads = 0;          // 0: one per core
  long long uploadLimitKb = 0;     // 0: the upload receiver's own limit
  bool allowPrivateFetch = false;  // fetches of foreign pages may reach non-public addresses
  std::string sessions;            // "database", "memory" or empty (the engine's default)

  // "database" or "memory": the sessions setting, else the default of the engine.
  std::string SessionStore() const;
  long long pageLimit = 0;   // bytes; 0: the page generator's default
  std::string trustedProxy;  // proxies whose X-Forwarded-For names the client; empty: none

  // "67108864", "64MB", "512 k": bytes; nothing else reads as 0.
  static long long ParseSize(std::string_view text);

  static std::string DataFolder(const std::string& siteDir);  // SITE/data
  static std::string FilePath(const std::string& siteDir);    // SITE/data/host.conf
  static bool Exists(const std::string& siteDir);

  // Reads SITE/data/host.conf; fails with 10000 when the site has none. Unknown keys, blank
  // lines and lines starting with "#" are skipped.
  static SiteConfig Load(const std::string& siteDir);
  // Writes SITE/data/host.conf (creating SITE/data). A file database inside SITE is written
  // as a path relative to SITE, so the site folder can be moved.
  void Save(const std::string& siteDir) const;

  // Opens the site's database.
  std::unique_ptr<Connection> Open() const;
};

// Loads SITE's settings and opens its database.
std::unique_ptr<Connection> OpenSite(const std::string& siteDir);

}  // namespace tavro
