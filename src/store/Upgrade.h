#pragma once
// Schema versions: the version a site database carries (SQLite: PRAGMA user_version; PostgreSQL:
// the one row of SchemaVersion) and the numbered steps that bring an older database up to the
// layout this program creates. A database without a version is version 0.

#include <string>
#include <vector>

namespace tavro {

class Connection;

namespace Schema {

// The version of the layout Schema::Create makes: the number of the last upgrade step.
int CurrentVersion();

// The database's version; 0 when it carries none.
int ReadVersion(Connection& conn);

// Stores the version, inside the caller's transaction.
void WriteVersion(Connection& conn, int version);

// Number and description of every upgrade step, oldest first.
struct StepInfo {
  int version;
  std::string description;
};
std::vector<StepInfo> Steps();

// Brings the database up to CurrentVersion() in one transaction (nothing changes when a step
// fails) and answers the version it had. A database newer than this program is refused with
// 8000 and left as it is. Safe against another process upgrading the same database at once.
int Upgrade(Connection& conn);

// Accounts that share a name, compared as the column compares (without regard to letter case):
// one entry per name, "lina（编号 2,5）", oldest first. Empty when every name is unique.
std::vector<std::string> DuplicateAccountNames(Connection& conn);

// The refusal of a database newer than this program; nothing when it is not newer.
void RefuseNewer(int version);

}  // namespace Schema
}  // namespace tavro
