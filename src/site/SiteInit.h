#pragma once
// Making a new site: its folders, database, schema, first rows and host settings.

#include <string>

namespace tavro {

struct SiteInitOptions {
  std::string site;              // the web root; made when missing
  std::string connectionString;  // empty: the file database SITE/data/site.db; or
                                 // "postgresql:..." naming an existing, empty database
  std::string adminName = "admin";
  std::string password;  // empty: a generated one
  std::string codePage = "GB2312";
  std::string listen = "127.0.0.1:8080";
};

// Makes the site and answers the administrator's password (the generated one when none was
// given). A site that already has a database (host.conf, site.db, or tables in the server
// database) is refused with error 8000 and left as it was; on any other failure nothing of
// the new database stays behind.
std::string InitSite(const SiteInitOptions& options);

// A password of 12 letters and digits from the system's random source.
std::string GeneratePassword();

}  // namespace tavro
