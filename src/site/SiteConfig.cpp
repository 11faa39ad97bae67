/*
 * Reads and writes a site's host settings and turns them into a database connection. Load parses
 * key=value lines into a SiteConfig, fills in defaults, checks the sessions value and makes a
 * relative file-database path absolute against the site folder. Save does the reverse: it writes a
 * file database inside the site as a relative path and replaces host.conf through a temporary
 * file. Callers normally go Load then Open, which OpenSite does in one step.
 */
#include "site/SiteConfig.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSqlitePrefix = "sqlite:";

// rfind at position 0 only tests the prefix, so this is true exactly when the string begins with
// "sqlite:".
bool IsSqlite(const std::string& cs) { return cs.rfind(kSqlitePrefix, 0) == 0; }

}  // namespace

// Digits come first, then the rest, trimmed and lower-cased, must be a known unit: "512 k" gives
// 512 << 10 = 524288, while "-5", "12x" or an empty text give 0.
long long SiteConfig::ParseSize(std::string_view text) {
  text = Ascii::TrimBlanks(text);
  size_t digits = 0;
  long long n = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Once n passes 2^50 the text reads as 0, which keeps n * 10 from overflowing.
    if (n > (1LL << 50)) return 0;
    n = n * 10 + (text[digits++] - '0');
  }
  if (digits == 0) return 0;
  const std::string unit = Ascii::Lower(Ascii::TrimBlanks(text.substr(digits)));
  if (unit.empty() || unit == "b") return n;
  if (unit == "k" || unit == "kb") return n << 10;
  if (unit == "m" || unit == "mb") return n << 20;
  if (unit == "g" || unit == "gb") return n << 30;
  return 0;
}

std::string SiteConfig::DataFolder(const std::string& siteDir) {
  return (fs::path(siteDir) / "data").string();
}

std::string SiteConfig::FilePath(const std::string& siteDir) {
  return (fs::path(siteDir) / "data" / "host.conf").string();
}

bool SiteConfig::Exists(const std::string& siteDir) {
  std::error_code ec;
  return fs::exists(FilePath(siteDir), ec);
}

SiteConfig SiteConfig::Load(const std::string& siteDir) {
  const std::string path = FilePath(siteDir);
  std::ifstream in(path);
  if (!in) {
    Raise(ErrNo::Missing, "SiteConfig.Load()",
          "No site settings at " + path + " (make the site with `tavro init`)");
  }
  SiteConfig config;
  // Emptied so that only a codepage line sets it; an absent or empty one gets the default after
  // the loop.
  config.codePage.clear();
  std::string line;
  // Keys match exactly and must be lower case. A key given twice keeps its last value, and a line
  // without "=" is ignored.
  while (std::getline(in, line)) {
    line = Ascii::TrimBlanks(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = std::string(Ascii::TrimBlanks(line.substr(0, eq)));
    std::string value = std::string(Ascii::TrimBlanks(line.substr(eq + 1)));
    // atoi and atoll read text that is not a number as 0, and negatives are raised to 0.
    // allowprivatefetch is on only for "1", "true" or "True".
    if (key == "connection")
      config.connectionString = value;
    else if (key == "codepage")
      config.codePage = value;
    else if (key == "listen")
      config.listen = value;
    else if (key == "databasepath")
      config.dataBasePath = value;
    else if (key == "publishthreads")
      config.publishThreads = std::max(0, std::atoi(value.c_str()));
    else if (key == "uploadlimit")
      config.uploadLimitKb = std::max(0LL, std::atoll(value.c_str()));
    else if (key == "pagelimit")
      config.pageLimit = ParseSize(value);
    else if (key == "allowprivatefetch")
      config.allowPrivateFetch = value == "1" || value == "true" || value == "True";
    else if (key == "sessions")
      config.sessions = Ascii::Lower(value);
    else if (key == "trustedproxy")
      config.trustedProxy = value;
  }
  if (config.codePage.empty()) config.codePage = "GB2312";
  // sessions was lower-cased while reading, so "Memory" passes; any other non-empty value stops
  // the load.
  if (!config.sessions.empty() && config.sessions != "database" && config.sessions != "memory") {
    Raise(ErrNo::Input, "SiteConfig.Load()",
          "sessions= must be database or memory, not '" + config.sessions + "' (" + path + ")");
  }
  if (config.connectionString.empty()) {
    Raise(ErrNo::Missing, "SiteConfig.Load()", "No connection in " + path);
  }
  // substr(7) drops the prefix. With site /srv/s, "sqlite:data/site.db" becomes
  // "sqlite:/srv/s/data/site.db".
  if (IsSqlite(config.connectionString)) {
    fs::path file = config.connectionString.substr(7);
    if (file.is_relative()) file = fs::absolute(fs::path(siteDir) / file).lexically_normal();
    config.connectionString = kSqlitePrefix + file.string();
  }
  return config;
}

void SiteConfig::Save(const std::string& siteDir) const {
  fs::create_directories(DataFolder(siteDir));
  std::string connection = connectionString;
  // A database file inside the site is written relative to it with "/" separators. A path that
  // starts with "..", or one that cannot be related (empty result), stays absolute.
  if (IsSqlite(connection)) {
    fs::path file = fs::path(connection.substr(7)).lexically_normal();
    fs::path site = fs::absolute(siteDir).lexically_normal();
    fs::path relative = file.lexically_relative(site);
    if (!relative.empty() && *relative.begin() != "..") {
      connection = kSqlitePrefix + relative.generic_string();
    }
  }
  std::ostringstream out;
  out << "# Host settings of this site, written by tavro init.\n"
      << "connection=" << connection << "\n"
      << "codepage=" << codePage << "\n"
      << "listen=" << listen << "\n"
      << "databasepath=" << dataBasePath << "\n";
  // Optional keys are written only when they differ from the values Load starts with.
  if (publishThreads > 0) out << "publishthreads=" << publishThreads << "\n";
  if (uploadLimitKb > 0) out << "uploadlimit=" << uploadLimitKb << "\n";
  if (allowPrivateFetch) out << "allowprivatefetch=1\n";
  if (!sessions.empty()) out << "sessions=" << sessions << "\n";
  if (pageLimit > 0) out << "pagelimit=" << pageLimit << "\n";
  if (!trustedProxy.empty()) out << "trustedproxy=" << trustedProxy << "\n";
  const std::string path = FilePath(siteDir);
  // A failed write raises before the rename, so the existing host.conf stays in place.
  const std::string temp = path + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.close();
    if (!f) Raise(75, "SiteConfig.Save()", "Cannot write " + temp);
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) Raise(75, "SiteConfig.Save()", "Cannot write " + path + ": " + ec.message());
}

// An explicit setting wins; otherwise the file database keeps sessions in memory and any other
// engine keeps them in the database.
std::string SiteConfig::SessionStore() const {
  if (sessions == "database" || sessions == "memory") return sessions;
  return IsSqlite(connectionString) ? "memory" : "database";
}

std::unique_ptr<Connection> SiteConfig::Open() const { return Connection::Open(connectionString); }

std::unique_ptr<Connection> OpenSite(const std::string& siteDir) {
  return SiteConfig::Load(siteDir).Open();
}

}  // namespace tavro
