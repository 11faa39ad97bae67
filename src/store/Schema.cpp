/*
 * Builds the content-management schema on either engine from one in-code list of tables and column
 * kinds, each kind turned into that engine's SQL by TypeSql. Create walks that list to issue the
 * create table statements, then the numbered lookup indexes, a unique name index, the server
 * datediff function, the host tables and finally the version record. InsertInitialData fills the
 * configuration row, the first FtpSite row and the first administrator, and needs that FtpSite row
 * to get key 1. CanonicalName maps a table or column name in any letter case to its declared
 * spelling. Each public step runs inside Chained under its own label.
 */
#include "store/Schema.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "store/Upgrade.h"

namespace tavro::Schema {

namespace {

// Column kinds: each maps to one SQL type per engine in TypeSql, which fixes the default, whether
// null is allowed and how text compares.
enum class Type {
  Key,        // auto-number key
  Int,        // 32-bit, 0 when not given
  IntNull,    // 32-bit, null when not given
  Short,      // 16-bit, 0 when not given
  ShortNull,  // 16-bit, null when not given
  Bool,       // 0/1, 0 when not given
  Text,       // compared without regard to letter case
  LongText,   // the same, for long texts
  ExactText,  // compared exactly (password hashes)
  Date,       // null when not given
  DateNow,    // the current date and time when not given
};

// name is never owned: it points at a literal or at a string kept alive by the static vector in
// PickColumns.
struct Column {
  const char* name;
  Type type;
};

// The column order here is the order of the columns in the generated create table statement.
struct Table {
  const char* name;
  std::vector<Column> columns;
};

// Builds the PickList columns: seven fixed ones, then four per field name, then five extras. For
// "Index" the loop gives IndexStart (Text), IndexStartIsRegExp (Bool), IndexEnd (Text) and
// IndexEndIsRegExp (Bool). Eight names give 32 generated columns, so there are 44 in all.
std::vector<Column> PickColumns() {
  std::vector<Column> c = {
      {"PickID", Type::Key},           {"SiteName", Type::Text}, {"SiteUrl", Type::Text},
      {"PickUrl", Type::Text},         {"ChannelID", Type::Int}, {"IsEnable", Type::Bool},
      {"StateAfterPick", Type::Short},
  };
  static const char* const kFields[] = {"Index",  "Item",   "Title",   "Time",
                                        "Source", "Author", "Content", "NextUrl"};
  // Column keeps only a char pointer, so the generated strings must outlive the table list. The
  // vector is filled on the first call only and then reused.
  static std::vector<std::string> names;  // keeps the generated names alive
  if (names.empty()) {
    for (const char* f : kFields) {
      for (const char* part : {"Start", "End"}) {
        names.push_back(std::string(f) + part);
        names.push_back(std::string(f) + part + "IsRegExp");
      }
    }
  }
  // Each inner step above pushes a name and then its flag, so even positions are Text and odd ones
  // are Bool. Position 0 is IndexStart and position 1 is IndexStartIsRegExp.
  for (size_t i = 0; i < names.size(); ++i) {
    c.push_back({names[i].c_str(), i % 2 == 0 ? Type::Text : Type::Bool});
  }
  for (Column extra : std::initializer_list<Column>{{"ItemUrlFront", Type::Text},
                                                    {"ItemUrlBack", Type::Text},
                                                    {"OldContent", Type::Text},
                                                    {"OldContentIsRegExp", Type::Bool},
                                                    {"NewContent", Type::Text}}) {
    c.push_back(extra);
  }
  return c;
}

// Built once on the first call and shared by Create, TableNames and CanonicalName. SystemConfig,
// ConditionGuest, SynchroInfo and the relation tables have no Key column.
const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"SystemConfig",
       {{"indexName", Type::Text},
        {"indexPath", Type::Text},
        {"indexTemplatePath", Type::Text},
        {"isPublicBy", Type::Bool},
        {"waitTime", Type::Short},
        {"BreviaryWidth", Type::Short},
        {"watermarkText", Type::Text},
        {"watermarkTextFont", Type::Text},
        {"watermarkTextColor", Type::Text},
        {"watermarkImagePath", Type::Text},
        {"IsOpenContentSynchro", Type::Bool},
        {"FtpLostTimes", Type::Short},
        {"ListViewNum", Type::Short},
        {"AllowImgTypes", Type::Text},
        {"AllowTemplateTypes", Type::Text},
        {"AllowFlashTypes", Type::Text},
        {"AllowFileTypes", Type::Text},
        {"AllowMediaTypes", Type::Text},
        {"MinPasswordLength", Type::Short}}},
      {"Channel", {{"ChannelID", Type::Key},       {"ChannelName", Type::Text},
                   {"ParentID", Type::Int},        {"Order_", Type::Short},
                   {"ChannelPath", Type::Text},    {"ImagePath", Type::Text},
                   {"NamedRule", Type::Int},       {"FileExpend", Type::Text},
                   {"TitleListNum", Type::Short},  {"IndexPage", Type::Text},
                   {"IndexTemplate", Type::Text},  {"DetailTemplate", Type::Text},
                   {"IsClose", Type::Bool},        {"HideFields", Type::Text},
                   {"ArchiveDay", Type::Short},    {"ArchiveNum", Type::Short},
                   {"HasChild", Type::Bool},       {"AncestorIDs", Type::Text},
                   {"StateAfterAdd", Type::Short}, {"IndexCount", Type::Short},
                   {"IsPublicBy", Type::Bool}}},
      {"Article",
       {{"ArticleID", Type::Key},
        {"ChannelID", Type::Int},
        {"Title", Type::Text},
        {"Source", Type::Text},
        {"SourcePath", Type::Text},
        {"Author", Type::Text},
        {"Keywords", Type::Text},
        {"Summary", Type::LongText},
        {"Content", Type::LongText},
        {"ImagePath", Type::Text},
        {"IsIndexShow", Type::Bool},
        {"IsTop", Type::Bool},
        {"IsCommend", Type::Bool},
        {"IsRelease", Type::Bool},
        {"ArticlePath", Type::Text},
        {"AddTime", Type::DateNow},
        {"Clicks", Type::Short},
        {"PublicTime", Type::Date},
        {"UploadPath", Type::Text},
        {"InsertManID", Type::ShortNull},
        {"UpdateManID", Type::ShortNull},
        {"PublicManID", Type::ShortNull},
        {"CorrelationIDs", Type::Text}}},
      {"Additive",
       {{"AdditiveID", Type::Key},
        {"AdditiveName", Type::Text},
        {"ChannelID", Type::Int},
        {"AdditiveTemplate", Type::Text},
        {"FileName", Type::Text},
        {"IsPublicBy", Type::Bool}}},
      {"CustomField",
       {{"FieldID", Type::Key},
        {"ChannelID", Type::Int},
        {"FieldName", Type::Text},
        {"FieldType", Type::Short},
        {"Attribute", Type::Text},
        {"FieldViewName", Type::Text}}},
      {"FieldContent",
       {{"PKid", Type::Key},
        {"FieldID", Type::Int},
        {"ArticleID", Type::Int},
        {"Content", Type::LongText}}},
      {"Admin",
       {{"AdminID", Type::Key},
        {"AdminName", Type::Text},
        {"Password", Type::ExactText},
        {"IsAdmin", Type::Bool},
        {"Description", Type::Text}}},
      {"Team", {{"TeamID", Type::Key}, {"TeamName", Type::Text}, {"Description", Type::Text}}},
      {"AdminTeamR", {{"AdminID", Type::Short}, {"TeamID", Type::Short}}},
      {"ChannelAdminR",
       {{"ChannelID", Type::Int}, {"AdminID", Type::Short}, {"PCode", Type::Text}}},
      {"ChannelTeamR", {{"ChannelID", Type::Int}, {"TeamID", Type::Short}, {"PCode", Type::Text}}},
      {"Log",
       {{"LogID", Type::Key},
        {"AdminID", Type::Short},
        {"LogOpr", Type::Text},
        {"LogTime", Type::DateNow},
        {"Description", Type::Text}}},
      {"Message",
       {{"MessageID", Type::Key},
        {"MessageTitle", Type::Text},
        {"MessageContent", Type::LongText},
        {"MessageSendID", Type::Int},
        {"MessageReceiveID", Type::Int},
        {"MessageHoldID", Type::Int},
        {"MessageType", Type::Int},
        {"MessageState", Type::Short},
        {"MessageSendTime", Type::DateNow}}},
      {"ConditionMaster",
       {{"CMasterID", Type::Key},
        {"CMasterChannelID", Type::Int},
        {"CMasterName", Type::Text},
        {"CMasterDescription", Type::Text},
        {"CMasterSQL", Type::LongText}}},
      {"ConditionGuest",
       {{"CMasterID", Type::Int},
        {"CGuestFieldName", Type::Text},
        {"CGuestBeforeValue", Type::Text},
        {"CGuestAfterValue", Type::Text},
        {"CGuestFieldType", Type::Short},
        {"CGuestSource", Type::Short},
        {"CGuestSQLType", Type::Text}}},
      {"PickList", PickColumns()},
      {"FtpSite",
       {{"FtpID", Type::Key},
        {"HostName", Type::Text},
        {"Username", Type::Text},
        {"Password", Type::ExactText},
        {"Port", Type::Int},
        {"IsPassive", Type::Bool},
        {"RemoteDataPath", Type::Text},
        {"RemoteDataHttpPath", Type::Text}}},
      {"FtpList",
       {{"ListID", Type::Key},
        {"FtpID", Type::Short},
        {"ListName", Type::Text},
        {"LocalPath", Type::Text},
        {"RemotePath", Type::Text},
        {"ListType", Type::Short},
        {"UpdateTime", Type::Date}}},
      {"SynchroList",
       {{"ListID", Type::Key},
        {"ListName", Type::Text},
        {"FtpID", Type::Short},
        {"ChannelID", Type::Int},
        {"UpdateTime", Type::Date}}},
      {"SynchroInfo",
       {{"SynchroType", Type::Short},
        {"ArticleID", Type::IntNull},
        {"ChannelID", Type::Int},
        {"IsFirst", Type::Bool},
        {"Description", Type::Text},
        {"SynchroTime", Type::DateNow}}},
  };
  return tables;
}

// Lookups by channel, parent, article and name.
struct Index {
  // The table must be one of those listed in Tables(), or create index fails.
  const char* table;
  // A comma-separated column list, pasted verbatim between the parentheses of create index.
  const char* columns;
};
// Create numbers these entries by position across the whole array, so the names run ix_Channel_1,
// ix_Article_2, ix_Article_3 and so on. Inserting or reordering entries changes the names a new
// database gets.
constexpr Index kIndexes[] = {
    {"Channel", "ParentID"},
    {"Article", "ChannelID, IsRelease"},
    {"Article", "AddTime"},
    {"Article", "PublicTime"},
    {"Article", "ArticlePath"},
    {"Article", "ChannelID, ArticleID"},
    {"Additive", "ChannelID"},
    {"CustomField", "ChannelID"},
    {"FieldContent", "ArticleID"},
    {"FieldContent", "FieldID"},
    {"Admin", "AdminName"},
    {"Team", "TeamName"},
    {"AdminTeamR", "AdminID"},
    {"AdminTeamR", "TeamID"},
    {"ChannelAdminR", "AdminID"},
    {"ChannelAdminR", "ChannelID"},
    {"ChannelTeamR", "TeamID"},
    {"ChannelTeamR", "ChannelID"},
    {"Log", "LogTime"},
    {"Message", "MessageHoldID"},
    {"ConditionMaster", "CMasterName"},
    {"ConditionGuest", "CMasterID"},
    {"PickList", "ChannelID"},
    {"FtpList", "FtpID"},
    {"SynchroList", "FtpID"},
    {"SynchroInfo", "ArticleID"},
    {"SynchroInfo", "ChannelID"},
    {"SynchroInfo", "SynchroTime"},
};

// Short and Bool give the same SQL, as do Text and LongText, so those kinds differ only in how
// this file describes them.
std::string TypeSql(Type type, DbKind kind) {
  const bool lite = kind == DbKind::Sqlite;
  switch (type) {
    case Type::Key:
      // In SQLite, AUTOINCREMENT keeps a deleted key from being handed out again. On the server,
      // serial draws keys from a sequence.
      return lite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "serial primary key";
    case Type::Int:
      return lite ? "INTEGER DEFAULT 0" : "integer default 0";
    case Type::IntNull:
      return lite ? "INTEGER" : "integer";
    case Type::Short:
    case Type::Bool:
      return lite ? "SMALLINT DEFAULT 0" : "smallint default 0";
    case Type::ShortNull:
      return lite ? "SMALLINT" : "smallint";
    case Type::Text:
    case Type::LongText:
      // NOCASE folds ASCII letters only; citext folds every letter.
      return lite ? "TEXT COLLATE NOCASE" : "citext";
    case Type::ExactText:
      return lite ? "TEXT" : "text";
    case Type::Date:
      // The declared type tells the reader that the column holds dates.
      return lite ? "TIMESTAMP" : "timestamp(0)";
    case Type::DateNow:
      // Both engines fill this in from the local clock, not UTC, in line with Now() becoming the
      // current local time in Adapt.
      return lite ? "TIMESTAMP DEFAULT (datetime('now','localtime'))"
                  : "timestamp(0) default localtimestamp(0)";
  }
  // Reached only for a value outside the enumerators; the column then gets no type text.
  return {};
}

// datediff(unit, a, b) on the server database: the boundaries of the unit crossed from a to b.
constexpr const char* kPgDateDiff =
    R"(create or replace function datediff(unit text, a timestamp, b timestamp)
returns integer language sql immutable as $body$
select cast(case lower(unit)
  when 'yyyy' then extract(year from b) - extract(year from a)
  when 'q' then (extract(year from b) - extract(year from a)) * 4 + extract(quarter from b) - extract(quarter from a)
  when 'm' then (extract(year from b) - extract(year from a)) * 12 + extract(month from b) - extract(month from a)
  when 'd' then cast(b as date) - cast(a as date)
  when 'ww' then floor((cast(b as date) - date '1970-01-01' + 4) / 7.0) - floor((cast(a as date) - date '1970-01-01' + 4) / 7.0)
  when 'h' then floor(extract(epoch from b) / 3600) - floor(extract(epoch from a) / 3600)
  when 'n' then floor(extract(epoch from b) / 60) - floor(extract(epoch from a) / 60)
  when 's' then floor(extract(epoch from b)) - floor(extract(epoch from a))
end as integer)
$body$)";

}  // namespace

// The order of steps matters. The citext extension must exist before any citext column, tables
// must come before their indexes, and the version is written only after every other statement has
// run.
void Create(Connection& conn) {
  Chained("Schema.Create()", [&] {
    const DbKind kind = conn.Kind();
    // Text and LongText columns use citext on the server, so without this every create table with
    // text columns would fail.
    if (kind == DbKind::Postgres) conn.ExecuteDirect("create extension if not exists citext");
    for (const Table& t : Tables()) {
      std::string sql = "create table " + std::string(t.name) + " (";
      for (size_t i = 0; i < t.columns.size(); ++i) {
        // Puts a separator before every column except the first.
        if (i) sql += ", ";
        sql += std::string(t.columns[i].name) + " " + TypeSql(t.columns[i].type, kind);
      }
      sql += ")";
      conn.ExecuteDirect(sql);
    }
    int n = 0;
    for (const Index& ix : kIndexes) {
      // ++n gives the first index the number 1, and the count runs on across tables rather than
      // restarting for each table.
      std::string name = "ix_" + std::string(ix.table) + "_" + std::to_string(++n);
      conn.ExecuteDirect("create index " + name + " on " + ix.table + " (" + ix.columns + ")");
    }
    // One account per name, whatever the letter case (the column compares without it).
    conn.ExecuteDirect("create unique index ux_Admin_AdminName on Admin (AdminName)");
    // The server engine has no datediff, and Adapt rewrites DateDiff into a call to this function.
    // With unit 'm', going from 2006-01-31 to 2006-02-01 gives 0*12 + 2 - 1 = 1: one month
    // boundary is crossed, although the dates are only a day apart.
    if (kind == DbKind::Postgres) conn.ExecuteDirect(kPgDateDiff);
    // A new database gets the host tables in the same step, before the version is written.
    CreateHostTables(conn);
    WriteVersion(conn, CurrentVersion());
  });
}

// Creates the session and sign-in failure tables, with times held as integers rather than
// timestamps. On the server, the keys are limited to 64 characters by varchar(64); SQLite does not
// enforce that length.
void CreateHostTables(Connection& conn) {
  Chained("Schema.CreateHostTables()", [&] {
    const bool lite = conn.Kind() == DbKind::Sqlite;
    conn.ExecuteDirect(lite ? "create table HostSession (SessionKey TEXT PRIMARY KEY, Items TEXT, "
                              "ExpiresAt INTEGER DEFAULT 0)"
                            : "create table HostSession (SessionKey varchar(64) primary key, "
                              "Items text, ExpiresAt bigint default 0)");
    conn.ExecuteDirect("create index ix_HostSession_ExpiresAt on HostSession (ExpiresAt)");
    // SignInFailure has no key, so one FailureKey may have many rows. It is indexed both by key
    // with time and by time alone.
    conn.ExecuteDirect(lite ? "create table SignInFailure (FailureKey TEXT NOT NULL, FailedAt "
                              "INTEGER NOT NULL)"
                            : "create table SignInFailure (FailureKey varchar(64) not null, "
                              "FailedAt bigint not null)");
    conn.ExecuteDirect("create index ix_SignInFailure_Key on SignInFailure (FailureKey, FailedAt)");
    conn.ExecuteDirect("create index ix_SignInFailure_FailedAt on SignInFailure (FailedAt)");
  });
}

// Creates a reduced Channel and Article pair whose type names both engines accept. INTEGER PRIMARY
// KEY without AUTOINCREMENT lets the caller supply the ids. Text here has no NOCASE or citext, so
// comparisons follow each engine's plain text rules. Article has a PublicPath column that the main
// schema lacks.
void CreateRemote(Connection& conn) {
  Chained("Schema.CreateRemote()", [&] {
    conn.ExecuteDirect(
        "create table Channel (ChannelID INTEGER PRIMARY KEY, ChannelName TEXT, ParentID INTEGER "
        "DEFAULT 0, AncestorIDs TEXT, HasChild SMALLINT DEFAULT 0, ChannelPath TEXT)");
    conn.ExecuteDirect(
        "create table Article (ArticleID INTEGER PRIMARY KEY, ChannelID INTEGER DEFAULT 0, "
        "Title TEXT, Keywords TEXT, Content TEXT, PublicPath TEXT, UploadPath TEXT, AddTime "
        "TIMESTAMP)");
    conn.ExecuteDirect("create index ix_Article_ChannelID on Article (ChannelID)");
  });
}

void InsertInitialData(Connection& conn, const std::string& adminName,
                       const std::string& passwordDigest) {
  Chained("Schema.InsertInitialData()", [&] {
    // Uses Execute, not ExecuteDirect, so the statement passes through the dialect's adaptation
    // and numbered placeholders. The 19 values must stay in the order of the 19 named columns.
    conn.Execute(
        "insert into SystemConfig (indexName, indexPath, indexTemplatePath, isPublicBy, "
        "waitTime, BreviaryWidth, watermarkText, watermarkTextFont, watermarkTextColor, "
        "watermarkImagePath, IsOpenContentSynchro, FtpLostTimes, ListViewNum, AllowImgTypes, "
        "AllowTemplateTypes, AllowFlashTypes, AllowFileTypes, AllowMediaTypes, "
        "MinPasswordLength) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Variant("index.html"), Variant("/"), Variant("/templates/index.html"), Variant(1),
         Variant(3), Variant(120), Variant("TavroCMS"), Variant(""), Variant("#000000"),
         Variant(""), Variant(0), Variant(3), Variant(20), Variant("gif,jpg,jpeg,png,bmp"),
         Variant("html,htm,shtml,js,css,txt"), Variant("swf"), Variant("rar,zip,doc,xls,pdf,txt"),
         Variant("mp3,mp4,avi,wmv,rm,rmvb,mid"), Variant(kDefaultMinPasswordLength)});
    // Insert answers the new value of the FtpID key.
    const int64_t ftpId = conn.Insert("FtpSite", "FtpID",
                                      {{"HostName", Variant("")},
                                       {"Username", Variant("")},
                                       {"Password", Variant("")},
                                       {"Port", Variant(21)},
                                       {"IsPassive", Variant(1)},
                                       {"RemoteDataPath", Variant("")},
                                       {"RemoteDataHttpPath", Variant("")}});
    // Only a key of 1 is accepted. If the table already held rows, or the key counter had moved
    // past 1, this raises Missing with the key that was actually returned.
    if (ftpId != 1) {
      Raise(ErrNo::Missing, "Schema.InsertInitialData()",
            "FtpSite row 1 expected, got " + std::to_string(ftpId));
    }
    // The digest goes into an ExactText column, so it compares exactly. The name goes into a
    // case-insensitive column covered by the unique index made in Create.
    conn.Insert("Admin", "AdminID",
                {{"AdminName", Variant(adminName)},
                 {"Password", Variant(passwordDigest)},
                 {"IsAdmin", Variant(1)},
                 {"Description", Variant("")}});
  });
}

// Names come in the order of Tables(). The host tables and the remote tables are not included,
// since only Tables() is walked.
std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const Table& t : Tables()) names.emplace_back(t.name);
  return names;
}

// Tables and columns share one map from the lowered name to the declared spelling. The answer
// points into a static map and stays valid for the life of the program. Names not in Tables(),
// such as HostSession, give nullptr.
const std::string* CanonicalName(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> names = [] {
    std::map<std::string, std::string, std::less<>> m;
    // SystemConfig last: its isPublicBy yields to the IsPublicBy of the content tables.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Table& t : Tables()) {
        // Pass 0 takes every table except SystemConfig, and pass 1 takes only SystemConfig.
        // emplace keeps the first entry for each lowered key, so "ispublicby" maps to Channel's
        // IsPublicBy and never to SystemConfig's isPublicBy. The same first-entry rule settles a
        // column name shared by several content tables.
        if ((std::string_view(t.name) == "SystemConfig") != (pass == 1)) continue;
        m.emplace(Ascii::Lower(t.name), t.name);
        for (const Column& c : t.columns) m.emplace(Ascii::Lower(c.name), c.name);
      }
    }
    return m;
  }();
  // The key is lowered the same way as when the map was built, so any letter case of the argument
  // finds the entry.
  auto it = names.find(Ascii::Lower(name));
  return it == names.end() ? nullptr : &it->second;
}

}  // namespace tavro::Schema
