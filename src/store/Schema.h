#pragma once
// The site database's tables, indexes and functions for both engines, and its first rows.

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class Connection;

namespace Schema {

// The shortest password an account may be given, until the site's settings say otherwise
// (SystemConfig.MinPasswordLength).
inline constexpr int kDefaultMinPasswordLength = 8;

// Creates every table, index and function on an empty database and writes the current schema
// version (store/Upgrade.h).
void Create(Connection& conn);

// The host's own tables, which hold no content (Create makes them too): HostSession, the
// visitor sessions that several `tavro serve` processes on one database share, and
// SignInFailure, the failed sign-ins they count together.
void CreateHostTables(Connection& conn);

// The tables of a remote site's content database (Channel and Article of the remote layout), on
// an empty database: what content synchronisation fills.
void CreateRemote(Connection& conn);

// The one SystemConfig row, FtpSite row 1, and the first super administrator with the given
// name and password digest.
void InsertInitialData(Connection& conn, const std::string& adminName,
                       const std::string& passwordDigest);

// Names of the site's tables, as written in the schema.
std::vector<std::string> TableNames();

// A table or column name as written in the schema, looked up without regard to case (the
// server database answers names in lower case); nullptr for names it does not define.
const std::string* CanonicalName(std::string_view name);

}  // namespace Schema
}  // namespace tavro
