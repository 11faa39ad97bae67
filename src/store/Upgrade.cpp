#include "store/Upgrade.h"

#include <cstdio>
#include <map>
#include <utility>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace tavro::Schema {

namespace {

constexpr const char* kSource = "Schema.Upgrade()";

// ---- steps ----
// Each step works on the layout the step before it left (never on Schema.cpp's current
// layout), so that a later step still finds what it expects.

// FtpSite.Port was a 16-bit column on the server database; ports above 32767 did not fit.
void WidenFtpPortPostgres(Connection& conn) {
  conn.ExecuteDirect("alter table FtpSite alter column Port type integer");
}

// Text columns that keep exact comparisons: password hashes.
bool ComparedExactly(const std::string& column) { return Ascii::EqualsNoCase(column, "Password"); }

// Text columns compare without regard to letter case (COLLATE NOCASE). SQLite cannot change a
// column's collation in place, so every table with text columns is rebuilt: a new table with
// the same columns, the rows copied with their keys, the old table dropped, the new one renamed,
// the indexes made again and the auto-number position kept.
void NoCaseTextSqlite(Connection& conn) {
  const Dialect& d = conn.GetDialect();
  std::vector<std::pair<std::string, std::string>> tables;  // name, create statement
  for (RecordSet rs =
           conn.Query("select name, sql from sqlite_master where type = 'table' and name not like "
                      "'sqlite%' order by name");
       !rs.Eof(); rs.MoveNext()) {
    tables.emplace_back(rs.Text(0), rs.Text(1));
  }
  for (const auto& [table, createSql] : tables) {
    std::string columns, names;
    bool hasText = false;
    const bool autoNumber = Ascii::Lower(createSql).find("autoincrement") != std::string::npos;
    for (RecordSet rs =
             conn.Query("select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?)",
                        {Variant(table)});
         !rs.Eof(); rs.MoveNext()) {
      const std::string name = rs.Text(0);
      const std::string type = rs.Text(1);
      std::string column = d.QuoteIdentifier(name) + " " + type;
      if (rs.Int(4) == 1) {
        column += " PRIMARY KEY";
        if (autoNumber) column += " AUTOINCREMENT";
      }
      if (Ascii::EqualsNoCase(type, "TEXT") && !ComparedExactly(name)) {
        column += " COLLATE NOCASE";
        hasText = true;
      }
      if (rs.Int(2) != 0) column += " NOT NULL";
      if (!rs.Field(3).IsNull()) column += " DEFAULT (" + rs.Text(3) + ")";
      if (!columns.empty()) {
        columns += ", ";
        names += ", ";
      }
      columns += column;
      names += d.QuoteIdentifier(name);
    }
    if (!hasText) continue;

    std::vector<std::string> indexes;
    for (RecordSet rs = conn.Query(
             "select sql from sqlite_master where type = 'index' and tbl_name = ? and sql is not "
             "null",
             {Variant(table)});
         !rs.Eof(); rs.MoveNext()) {
      indexes.push_back(rs.Text(0));
    }
    const Variant seq =
        autoNumber ? conn.Scalar("select seq from sqlite_sequence where name = ?", {Variant(table)})
                   : Variant();

    const std::string quoted = d.QuoteIdentifier(table);
    const std::string fresh = d.QuoteIdentifier(table + "_upgrade");
    conn.ExecuteDirect("create table " + fresh + " (" + columns + ")");
    conn.ExecuteDirect("insert into " + fresh + " (" + names + ") select " + names + " from " +
                       quoted);
    conn.ExecuteDirect("drop table " + quoted);
    conn.ExecuteDirect("alter table " + fresh + " rename to " + quoted);
    for (const std::string& index : indexes) conn.ExecuteDirect(index);
    if (!seq.IsEmpty() && !seq.IsNull()) {
      conn.Execute("delete from sqlite_sequence where name = ?", {Variant(table)});
      conn.Execute("insert into sqlite_sequence (name, seq) values (?, ?)",
                   {Variant(table), Variant(seq.ToInt64())});
    }
  }
}

// Text columns compare without regard to letter case: the citext type, which keeps LIKE.
void NoCaseTextPostgres(Connection& conn) {
  conn.ExecuteDirect("create extension if not exists citext");
  std::map<std::string, std::vector<std::string>> columns;  // table -> text columns
  for (RecordSet rs = conn.Query(
           "select table_name, column_name from information_schema.columns where table_schema "
           "= current_schema() and data_type = 'text' order by table_name, ordinal_position");
       !rs.Eof(); rs.MoveNext()) {
    if (ComparedExactly(rs.Text(1))) continue;
    columns[rs.Text(0)].push_back(rs.Text(1));
  }
  const Dialect& d = conn.GetDialect();
  for (const auto& [table, names] : columns) {
    std::string sql = "alter table " + d.QuoteIdentifier(table);
    for (size_t i = 0; i < names.size(); ++i) {
      sql +=
          (i ? ", alter column " : " alter column ") + d.QuoteIdentifier(names[i]) + " type citext";
    }
    conn.ExecuteDirect(sql);
  }
}

// Visitor sessions that several `tavro serve` processes on one database share.
void HostSessionSqlite(Connection& conn) {
  conn.ExecuteDirect(
      "create table if not exists HostSession (SessionKey TEXT PRIMARY KEY, Items TEXT, "
      "ExpiresAt INTEGER DEFAULT 0)");
  conn.ExecuteDirect(
      "create index if not exists ix_HostSession_ExpiresAt on HostSession (ExpiresAt)");
}

void HostSessionPostgres(Connection& conn) {
  conn.ExecuteDirect(
      "create table if not exists HostSession (SessionKey varchar(64) primary key, Items text, "
      "ExpiresAt bigint default 0)");
  conn.ExecuteDirect(
      "create index if not exists ix_HostSession_ExpiresAt on HostSession (ExpiresAt)");
}

// Failed sign-ins that several `tavro serve` processes on one database count together: the
// SHA-256 of the throttle's key and the time in milliseconds since the epoch.
void SignInFailureSqlite(Connection& conn) {
  conn.ExecuteDirect(
      "create table if not exists SignInFailure (FailureKey TEXT NOT NULL, FailedAt INTEGER NOT "
      "NULL)");
  conn.ExecuteDirect(
      "create index if not exists ix_SignInFailure_Key on SignInFailure (FailureKey, FailedAt)");
  conn.ExecuteDirect(
      "create index if not exists ix_SignInFailure_FailedAt on SignInFailure (FailedAt)");
}

void SignInFailurePostgres(Connection& conn) {
  conn.ExecuteDirect(
      "create table if not exists SignInFailure (FailureKey varchar(64) not null, FailedAt "
      "bigint not null)");
  conn.ExecuteDirect(
      "create index if not exists ix_SignInFailure_Key on SignInFailure (FailureKey, FailedAt)");
  conn.ExecuteDirect(
      "create index if not exists ix_SignInFailure_FailedAt on SignInFailure (FailedAt)");
}

// The shortest password, a setting of the site's settings row.
bool HasColumn(Connection& conn, const std::string& table, const std::string& column) {
  if (conn.Kind() == DbKind::Sqlite) {
    return conn.Scalar("select count(*) from pragma_table_info(?) where lower(name) = lower(?)",
                       {Variant(table), Variant(column)})
               .ToInt64() > 0;
  }
  return conn.Scalar(
                 "select count(*) from information_schema.columns where table_schema = "
                 "current_schema() and table_name = lower(?) and column_name = lower(?)",
                 {Variant(table), Variant(column)})
             .ToInt64() > 0;
}

void MinPasswordLength(Connection& conn) {
  if (HasColumn(conn, "SystemConfig", "MinPasswordLength")) return;
  conn.ExecuteDirect("alter table SystemConfig add column MinPasswordLength smallint default " +
                     std::to_string(kDefaultMinPasswordLength));
  conn.Execute("update SystemConfig set MinPasswordLength = ?",
               {Variant(kDefaultMinPasswordLength)});
}

// One account per name, letter case aside. A database that already holds accounts sharing a
// name keeps them: the step names them in the operation log (and on the error stream) instead
// of failing, and the account commands refuse new duplicates; the index follows once they are
// renamed away by hand and the rows allow it.
void UniqueAccountNames(Connection& conn) {
  const std::vector<std::string> shared = DuplicateAccountNames(conn);
  if (shared.empty()) {
    conn.ExecuteDirect("create unique index if not exists ux_Admin_AdminName on Admin (AdminName)");
    return;
  }
  std::string text;
  for (const std::string& entry : shared) text += (text.empty() ? "" : "; ") + entry;
  conn.Execute("insert into Log (AdminID, LogOpr, Description) values (?, ?, ?)",
               {Variant(0), Variant("数据库升级"), Variant("重名的帐号（未加唯一约束）：" + text)});
  std::fprintf(stderr,
               "tavro: accounts share a name (letter case aside), so account names are not made "
               "unique in the database: %s\n",
               text.c_str());
}

// ---- the list of steps ----
// Step N brings a database of version N-1 to version N. To change the schema: change the
// layout for new sites in Schema.cpp, write the step's function for each engine (nullptr where
// an engine needs nothing) and append one line below with the next number. The program's
// version is the number of the last line; the upgrade test of each engine runs every step.
struct Step {
  int version;
  const char* description;
  void (*sqlite)(Connection&);
  void (*postgres)(Connection&);
};

constexpr Step kSteps[] = {
    {1, "FtpSite.Port holds 32-bit port numbers", nullptr, WidenFtpPortPostgres},
    {2, "text columns compare without regard to letter case", NoCaseTextSqlite, NoCaseTextPostgres},
    {3, "visitor sessions kept in the database (HostSession)", HostSessionSqlite,
     HostSessionPostgres},
    {4, "failed sign-ins counted by every server of a site (SignInFailure)", SignInFailureSqlite,
     SignInFailurePostgres},
    {5, "the shortest password a setting (SystemConfig.MinPasswordLength)", MinPasswordLength,
     MinPasswordLength},
    {6, "account names unique whatever the letter case (duplicates are reported)",
     UniqueAccountNames, UniqueAccountNames},
};

constexpr bool NumberedInOrder() {
  int n = 0;
  for (const Step& s : kSteps) {
    if (s.version != ++n) return false;
  }
  return true;
}
static_assert(NumberedInOrder(), "upgrade steps are numbered 1, 2, 3 ... in order");

constexpr int kCurrent = static_cast<int>(std::size(kSteps));

bool HasVersionTable(Connection& conn) {
  return conn.Scalar(
                 "select count(*) from information_schema.tables where table_schema = "
                 "current_schema() and table_name = 'schemaversion'")
             .ToInt64() > 0;
}

}  // namespace

int CurrentVersion() { return kCurrent; }

std::vector<std::string> DuplicateAccountNames(Connection& conn) {
  return Chained("Schema.DuplicateAccountNames()", [&] {
    std::vector<std::string> names;
    // Each shared name as the oldest of its accounts spells it.
    for (RecordSet rs = conn.Query(
             "select a.AdminName from Admin a where a.AdminID = (select min(b.AdminID) from Admin "
             "b where b.AdminName = a.AdminName) and exists (select 1 from Admin c where "
             "c.AdminName = a.AdminName and c.AdminID <> a.AdminID) order by a.AdminID");
         !rs.Eof(); rs.MoveNext()) {
      names.push_back(rs.Text(0));
    }
    std::vector<std::string> entries;
    for (const std::string& name : names) {
      entries.push_back(name + "（编号 " +
                        conn.CommaList("select AdminID from Admin where AdminName = ? order by "
                                       "AdminID",
                                       {Variant(name)}) +
                        "）");
      std::string& entry = entries.back();
      entry.erase(entry.rfind(",）"), 1);
    }
    return entries;
  });
}

std::vector<StepInfo> Steps() {
  std::vector<StepInfo> steps;
  for (const Step& s : kSteps) steps.push_back({s.version, s.description});
  return steps;
}

int ReadVersion(Connection& conn) {
  return Chained("Schema.ReadVersion()", [&] {
    if (conn.Kind() == DbKind::Sqlite) {
      return static_cast<int>(conn.Scalar("pragma user_version").ToInt64());
    }
    if (!HasVersionTable(conn)) return 0;
    const Variant v = conn.Scalar("select max(Version) from SchemaVersion");
    return v.IsNull() || v.IsEmpty() ? 0 : static_cast<int>(v.ToInt64());
  });
}

void WriteVersion(Connection& conn, int version) {
  Chained("Schema.WriteVersion()", [&] {
    if (conn.Kind() == DbKind::Sqlite) {
      conn.ExecuteDirect("pragma user_version = " + std::to_string(version));
      return;
    }
    conn.ExecuteDirect("create table if not exists SchemaVersion (Version integer not null)");
    conn.Execute("delete from SchemaVersion");
    conn.Execute("insert into SchemaVersion (Version) values (?)", {Variant(version)});
  });
}

void RefuseNewer(int version) {
  if (version <= kCurrent) return;
  Raise(ErrNo::Input, kSource,
        "The site database has schema version " + std::to_string(version) +
            ", newer than this program's " + std::to_string(kCurrent) +
            "; it was made or upgraded by a newer tavro. Use that version; nothing was changed");
}

int Upgrade(Connection& conn) {
  return Chained(kSource, [&] {
    Transaction tx(conn);
    if (conn.Kind() == DbKind::Postgres) {
      // One upgrading process at a time; the others wait here and then find nothing to do.
      conn.Scalar("select cast(pg_advisory_xact_lock(?) as text)",
                  {Variant(int64_t{0x7461'7672'6f00})});
    }
    const int from = ReadVersion(conn);
    RefuseNewer(from);
    if (from == kCurrent) return from;
    for (const Step& step : kSteps) {
      if (step.version <= from) continue;
      auto run = conn.Kind() == DbKind::Sqlite ? step.sqlite : step.postgres;
      ChainedOp("Schema.Step" + std::to_string(step.version), step.description, [&] {
        if (run) run(conn);
      });
    }
    WriteVersion(conn, kCurrent);
    tx.Commit();
    return from;
  });
}

}  // namespace tavro::Schema
