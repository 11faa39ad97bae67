/*
 * Implements the store's connection and record set for both engines on top of the access library.
 * Connection::Open chooses the engine from the connection string's prefix and wraps a shared
 * State. State maps statement text to its dialect-adapted, numbered form and keeps idle prepared
 * statements, keyed by that text, by query or execute, and by the kinds of the bound values. Query
 * takes a statement from State, runs it and hands it to a RecordSet, whose Impl gives it back when
 * destroyed, while Execute gives it back at once. Between BeginReadCache and EndReadCache, query
 * results are copied into a per-connection cache, and a write drops every entry that names its
 * table. Every engine error is rethrown as CmsError through RaiseDbError.
 */
#include "store/Store.h"

// The access library's configuration names optional Boost support that this build does not
// use (and whose headers need not be installed).
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <unordered_map>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Dialect.h"
#include "store/Schema.h"
#include "store/SqliteNative.h"

namespace tavro {

namespace {

// ADO's numbers for a failing command and for a failing connection.
constexpr int kCommandError = -2147217900;
constexpr int kProviderError = -2147467259;

// Bounds the idle statements across all keys: reaching it empties the whole pool in Give, and four
// times this value bounds the text map in Text.
constexpr size_t kMaxIdleStatements = 256;

const char* SourceName(DbKind kind) { return kind == DbKind::Sqlite ? "SQLite" : "PostgreSQL"; }

// The server's own message without the access library's wrapping: "ERROR:  ..." first line.
std::string ServerMessage(const std::string& message) {
  // Example: for "...ERROR:  bad value\nLINE 1: ...", the six characters of "ERROR:" are skipped,
  // the rest is cut at the first newline and trimmed, which gives "bad value".
  std::string m = message;
  size_t e = m.find("ERROR:");
  if (e != std::string::npos) {
    m = m.substr(e + 6);
    size_t nl = m.find('\n');
    if (nl != std::string::npos) m = m.substr(0, nl);
    return std::string(Ascii::TrimBlanks(m));
  }
  // Other messages (a failed connection) keep every line, joined into one.
  std::string joined;
  std::istringstream lines(m);
  for (std::string line; std::getline(lines, line);) {
    line = Ascii::TrimBlanks(line);
    if (line.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  return joined;
}

// Converts what is in flight (inside a catch block) into the store's error record.
[[noreturn]] void RaiseDbError(DbKind kind, std::string_view sql) {
  // The failing SQL is appended to every message. An empty sql, as passed while opening a
  // connection, adds nothing.
  std::string suffix = sql.empty() ? std::string() : " (SQL: " + std::string(sql) + ")";
  try {
    // Rethrows the active exception so it can be sorted by type. This only works inside a catch
    // block, because a bare throw with no active exception calls std::terminate.
    throw;
  } catch (const CmsError&) {
    // A CmsError that the store has already raised passes through unchanged.
    throw;
  } catch (const soci::sqlite3_soci_error& e) {
    Raise(e.result(), SourceName(kind), e.get_error_message() + suffix);
  } catch (const soci::postgresql_soci_error& e) {
    const std::string state = e.sqlstate();
    int number = kCommandError;
    // A five-digit SQLSTATE such as 23505 becomes the error number. States containing letters,
    // such as 42P01, keep kCommandError, but the state still appears in brackets in the message.
    if (state.size() == 5 && std::all_of(state.begin(), state.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      number = std::stoi(state);
    }
    Raise(number, SourceName(kind),
          ServerMessage(e.get_error_message()) + " [" + state + "]" + suffix);
  } catch (const soci::soci_error& e) {
    Raise(kCommandError, SourceName(kind), ServerMessage(e.get_error_message()) + suffix);
  } catch (const std::exception& e) {
    Raise(kCommandError, SourceName(kind), e.what() + suffix);
  }
}

// One bound value's storage; the statement reads it at each execution.
struct Slot {
  std::string text;
  long long integer = 0;
  double real = 0;
  soci::indicator ind = soci::i_ok;
};

// Bools bind as integers. Dates, text, null and empty all bind as text ('s').
char SlotKind(const Variant& v) {
  if (v.IsBool() || v.IsInt()) return 'i';
  if (v.IsDouble()) return 'd';
  return 's';
}

// Only the field matching the slot's bound kind is written. That kind always agrees, because the
// statement key includes SlotKind of every value. A null sets the indicator, so the bound field is
// ignored, and dates are sent as ISO text.
void Fill(Slot& slot, const Variant& v) {
  slot.ind = soci::i_ok;
  if (v.IsEmpty() || v.IsNull()) {
    slot.ind = soci::i_null;
    slot.text.clear();
    slot.integer = 0;
    slot.real = 0;
  } else if (v.IsBool()) {
    slot.integer = v.ToBool() ? 1 : 0;
  } else if (v.IsInt()) {
    slot.integer = v.ToInt64();
  } else if (v.IsDouble()) {
    slot.real = v.ToDouble();
  } else if (v.IsDate()) {
    slot.text = v.ToDate().ToIso();
  } else {
    slot.text = v.ToText();
  }
}

// A prepared statement with its bound storage; reused for the same text and value kinds.
struct Prepared {
  explicit Prepared(soci::session& s) : st(s) {}
  std::string key;
  soci::statement st;
  std::vector<Slot> slots;
  soci::row row;            // server database: the current row
  std::string firstColumn;  // file database: drives the fetching; values are read directly
  soci::indicator firstInd = soci::i_ok;
};

// Held by the connection and by each record set it opened, so a record set can outlive its
// connection and still return its statement to the pool.
struct State {
  DbKind kind;
  soci::session session;
  // Tracked here rather than asked of the server. Commit and Rollback do nothing while it is
  // false.
  bool inTransaction = false;
  // Statement text as given -> as run (adapted, placeholders numbered) and placeholder count.
  std::unordered_map<std::string, std::pair<std::string, int>> texts;
  // Several statements may share a key when the same statement is open in more than one record set
  // at once.
  std::unordered_map<std::string, std::vector<std::unique_ptr<Prepared>>> idle;
  // A total over all the lists, since idle.size() counts keys, not statements.
  size_t idleCount = 0;

  void* SqliteHandle() {
    // Reaches into the library's file-database backend for the raw handle. Meaningful only when
    // kind is Sqlite.
    return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  }

  const std::pair<std::string, int>& Text(std::string_view sql) {
    // Adaptation and numbering run once per distinct text. Once more than 1024 texts are held, the
    // whole map is cleared rather than single entries being evicted.
    auto it = texts.find(std::string(sql));
    if (it != texts.end()) return it->second;
    if (texts.size() > 4 * kMaxIdleStatements) texts.clear();
    int count = 0;
    // count receives the number of placeholders found, which Take then compares with the number of
    // values given.
    std::string run = NumberPlaceholders(DialectFor(kind).Adapt(sql), count);
    return texts.emplace(std::string(sql), std::make_pair(std::move(run), count)).first->second;
  }

  // A statement for sql with params bound, taken from the idle ones or prepared anew.
  std::unique_ptr<Prepared> Take(std::string_view sql, const Params& params, bool query) {
    const auto& [run, count] = Text(sql);
    // A mismatch is refused before any statement is prepared or bound.
    if (static_cast<size_t>(count) != params.size()) {
      Raise(ErrNo::InvalidArgument, SourceName(kind),
            "The statement has " + std::to_string(count) + " parameters but " +
                std::to_string(params.size()) + " values were given (SQL: " + std::string(sql) +
                ")");
    }
    // Example: the adapted text, a 0x01 byte, 'Q', then "is" for an int and a text value. A
    // statement prepared for an int argument is not reused when that argument is a double.
    std::string key = run;
    key += '\x01';
    key += query ? 'Q' : 'E';
    for (const Variant& v : params) key += SlotKind(v);

    std::unique_ptr<Prepared> p;
    auto it = idle.find(key);
    if (it != idle.end() && !it->second.empty()) {
      p = std::move(it->second.back());
      it->second.pop_back();
      --idleCount;
    } else {
      // For a new statement, the slots are sized first, then the into and use bindings point at
      // their fields, then the text is prepared once. These bindings last for the statement's
      // life, and only Fill changes the values.
      p = std::make_unique<Prepared>(session);
      p->key = key;
      p->slots.resize(params.size());
      if (query) {
        // The file database binds just the first column, to drive fetching. The server binds a
        // dynamic row that describes every column.
        if (kind == DbKind::Sqlite) {
          p->st.exchange(soci::into(p->firstColumn, p->firstInd));
        } else {
          p->st.exchange(soci::into(p->row));
        }
      }
      for (size_t i = 0; i < params.size(); ++i) {
        Slot& s = p->slots[i];
        switch (SlotKind(params[i])) {
          case 'i':
            p->st.exchange(soci::use(s.integer, s.ind));
            break;
          case 'd':
            p->st.exchange(soci::use(s.real, s.ind));
            break;
          default:
            p->st.exchange(soci::use(s.text, s.ind));
            break;
        }
      }
      // The library's statement steps, in order: allocate the backend statement, prepare the
      // adapted text, then attach the bindings recorded above.
      p->st.alloc();
      p->st.prepare(run);
      p->st.define_and_bind();
    }
    // Values are copied into the slots on every take, whether the statement is new or reused, so
    // the statement runs with this call's values.
    for (size_t i = 0; i < params.size(); ++i) Fill(p->slots[i], params[i]);
    return p;
  }

  // When 256 statements are already idle, every idle statement is dropped before this one is
  // stored, so the pool starts again with one.
  void Give(std::unique_ptr<Prepared> p) {
    if (idleCount >= kMaxIdleStatements) {
      idle.clear();
      idleCount = 0;
    }
    std::string key = p->key;
    idle[key].push_back(std::move(p));
    ++idleCount;
  }

  // The raw engine statement behind a prepared statement. For the file database only.
  void* NativeStatement(Prepared& p) {
    return static_cast<soci::sqlite3_statement_backend*>(p.st.get_backend())->stmt_;
  }
};

[[noreturn]] void NoCurrentRecord() {
  Raise(ErrNo::NoCurrentRecord, "Recordset",
        "Either BOF or EOF is True, or the current record has been deleted. Requested "
        "operation requires a current record.");
}

[[noreturn]] void ItemNotFound(std::string_view item) {
  Raise(ErrNo::ItemNotFound, "Recordset",
        "Item cannot be found in the collection corresponding to the requested name or "
        "ordinal. (" +
            std::string(item) + ")");
}

// "set time zone" to the UTC offset this process's local time has now.
std::string LocalZoneStatement() {
  // tm_gmtoff is seconds east of UTC. For a zone three and a half hours behind UTC, -12600 s gives
  // -210 minutes, so the sign is '-' and the text is "-03:30". The offset is read once, when the
  // connection opens.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "set time zone interval '%c%02ld:%02ld' hour to minute", sign,
                offset / 60, offset % 60);
  return text;
}

}  // namespace

// ---- record set ----

// The rows of a statement kept by a connection's read cache.
struct CachedRows {
  // A full copy of one result: column names, every row's values, and the lowered statement text
  // that Written searches for table names.
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> rows;
  std::string lowerSql;
};

struct RecordSet::Impl {
  std::shared_ptr<State> state;
  std::unique_ptr<Prepared> prepared;
  std::string sql;
  // True before the first fetch, after the last row, and after a failed fetch.
  bool eof = true;
  std::vector<std::string> names;
  std::vector<std::string> lowerNames;
  // Set when the rows come from a read cache.
  std::shared_ptr<const CachedRows> cached;
  // Index into cached->rows. Used only for cached results.
  size_t row = 0;

  // A statement still on a row is reset first, so the file database releases its read lock, and is
  // then returned to the pool. A destructor must not throw, so failures are swallowed and the
  // statement is dropped.
  ~Impl() {
    if (!prepared) return;
    try {
      if (!eof && state->kind == DbKind::Sqlite) {
        SqliteNative::Reset(state->NativeStatement(*prepared));
      }
      state->Give(std::move(prepared));
    } catch (...) {
    }
  }

  // The first call executes the statement and fetches the first row; later calls fetch the next
  // row. For cached rows only the index moves.
  void Advance(bool first) {
    if (cached) {
      row = first ? 0 : row + 1;
      eof = row >= cached->rows.size();
      return;
    }
    try {
      eof = first ? !prepared->st.execute(true) : !prepared->st.fetch();
    } catch (...) {
      // Set before raising, so Eof is true afterwards and the destructor returns the statement
      // without resetting it.
      eof = true;
      RaiseDbError(state->kind, sql);
    }
  }

  // Runs after the first fetch, because the server's column list is read from the fetched row.
  void Describe() {
    if (cached) {
      names = cached->names;
    } else if (state->kind == DbKind::Sqlite) {
      void* stmt = state->NativeStatement(*prepared);
      const int n = SqliteNative::ColumnCount(stmt);
      for (int i = 0; i < n; ++i) names.push_back(SqliteNative::ColumnName(stmt, i));
    } else {
      // The server answers names in lower case. CanonicalName restores the schema's spelling, so
      // FieldName gives the same names on both engines.
      auto add = [&](const std::string& name) {
        const std::string* canonical = Schema::CanonicalName(name);
        names.push_back(canonical ? *canonical : name);
      };
      if (!eof) {
        for (size_t i = 0; i < prepared->row.size(); ++i) {
          add(prepared->row.get_properties(i).get_name());
        }
      } else {
        // Without a row the access library describes nothing; the server's result does.
        const PGresult* result =
            static_cast<soci::postgresql_statement_backend*>(prepared->st.get_backend())->result_;
        // A null result gives no columns.
        const int n = result ? PQnfields(result) : 0;
        for (int i = 0; i < n; ++i) add(PQfname(result, i));
      }
    }
    // The lowered copies let Position match names without regard to case.
    for (const std::string& n : names) lowerNames.push_back(Ascii::Lower(n));
  }

  // A linear search. With duplicate names the first column wins, and an unknown name gives -1.
  int Position(std::string_view name) const {
    const std::string lower = Ascii::Lower(name);
    for (size_t i = 0; i < lowerNames.size(); ++i) {
      if (lowerNames[i] == lower) return static_cast<int>(i);
    }
    return -1;
  }

  // Reading without a current row raises NoCurrentRecord before the position is even checked.
  Variant Value(int position) const {
    if (eof) NoCurrentRecord();
    if (position < 0 || position >= static_cast<int>(names.size())) {
      ItemNotFound(std::to_string(position));
    }
    if (cached) return cached->rows[row][static_cast<size_t>(position)];
    if (state->kind == DbKind::Sqlite) {
      return SqliteNative::ColumnValue(state->NativeStatement(*prepared), position);
    }
    const soci::row& r = prepared->row;
    const size_t i = static_cast<size_t>(position);
    // Nulls are caught through the indicator before the typed get runs.
    if (r.get_indicator(i) == soci::i_null) return Variant::MakeNull();
    try {
      switch (r.get_properties(i).get_data_type()) {
        case soci::dt_integer:
          return Variant(static_cast<int64_t>(r.get<int>(i)));
        case soci::dt_long_long:
          return Variant(static_cast<int64_t>(r.get<long long>(i)));
        case soci::dt_unsigned_long_long:
          return Variant(static_cast<int64_t>(r.get<unsigned long long>(i)));
        case soci::dt_double:
          return Variant(r.get<double>(i));
        case soci::dt_date:
          return Variant(DateTime::FromTm(r.get<std::tm>(i)));
        default:
          // Every other data type is read as text.
          return Variant(r.get<std::string>(i));
      }
    } catch (...) {
      RaiseDbError(state->kind, sql);
    }
  }
};

RecordSet::RecordSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RecordSet::RecordSet(RecordSet&&) noexcept = default;
RecordSet& RecordSet::operator=(RecordSet&&) noexcept = default;
RecordSet::~RecordSet() = default;

// A moved-from RecordSet, which has no impl, reads as being at its end.
bool RecordSet::Eof() const { return !impl_ || impl_->eof; }

// MoveNext at the end raises an error rather than doing nothing.
void RecordSet::MoveNext() {
  if (Eof()) NoCurrentRecord();
  impl_->Advance(false);
}

int RecordSet::FieldCount() const { return impl_ ? static_cast<int>(impl_->names.size()) : 0; }

std::string RecordSet::FieldName(int position) const {
  if (!impl_ || position < 0 || position >= FieldCount()) ItemNotFound(std::to_string(position));
  return impl_->names[static_cast<size_t>(position)];
}

Variant RecordSet::Field(std::string_view name) const {
  if (!impl_) NoCurrentRecord();
  const int position = impl_->Position(name);
  if (position < 0) ItemNotFound(name);
  return impl_->Value(position);
}

Variant RecordSet::Field(int position) const {
  if (!impl_) NoCurrentRecord();
  return impl_->Value(position);
}

std::string RecordSet::Text(std::string_view name) const { return Field(name).ToText(); }
std::string RecordSet::Text(int position) const { return Field(position).ToText(); }

// Null and empty read as 0, and in Bool below as false, instead of raising.
int64_t RecordSet::Int(std::string_view name) const {
  Variant v = Field(name);
  return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt64();
}

int64_t RecordSet::Int(int position) const {
  Variant v = Field(position);
  return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt64();
}

bool RecordSet::Bool(std::string_view name) const {
  Variant v = Field(name);
  return v.IsNull() || v.IsEmpty() ? false : v.ToBool();
}

bool RecordSet::Bool(int position) const {
  Variant v = Field(position);
  return v.IsNull() || v.IsEmpty() ? false : v.ToBool();
}

// ---- connection ----

namespace {

class SociConnection final : public Connection {
 public:
  explicit SociConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // A transaction still open when the connection goes away is rolled back. Errors are dropped
  // here, because a destructor must not throw.
  ~SociConnection() override {
    if (state_->inTransaction) {
      try {
        Rollback();
      } catch (...) {
      }
    }
  }

  DbKind Kind() const override { return state_->kind; }
  const Dialect& GetDialect() const override { return DialectFor(state_->kind); }

  // Cache entries naming the table are dropped before the statement runs, so even a failed write
  // invalidates them.
  int64_t Execute(std::string_view sql, const Params& params) override {
    Written(sql);
    std::unique_ptr<Prepared> p;
    try {
      p = state_->Take(sql, params, false);
      p->st.execute(true);
      const int64_t changed = p->st.get_affected_rows();
      state_->Give(std::move(p));
      return changed;
    } catch (...) {
      Keep(std::move(p));
      RaiseDbError(state_->kind, sql);
    }
  }

  // Sends the text exactly as given: no dialect adaptation, no placeholders and no statement pool.
  void ExecuteDirect(std::string_view sql) override {
    Written(sql);
    Direct(sql);
  }

  // The first row is fetched before Describe, because on the server Describe needs a row.
  RecordSet Query(std::string_view sql, const Params& params) override {
    auto impl = std::make_unique<RecordSet::Impl>();
    impl->state = state_;
    impl->sql = std::string(sql);
    try {
      impl->prepared = state_->Take(sql, params, true);
    } catch (...) {
      RaiseDbError(state_->kind, sql);
    }
    impl->Advance(true);
    impl->Describe();
    return RecordSet(std::move(impl));
  }

  // Gives an empty Variant, not null, when there are no rows or no columns. A null first column
  // comes back as null.
  Variant Scalar(std::string_view sql, const Params& params) override {
    RecordSet rs = Query(sql, params);
    if (rs.Eof() || rs.FieldCount() == 0) return Variant();
    return rs.Field(0);
  }

  // Every name goes through PlainName, so only the values are parameters, and no columns gives
  // "default values". On the server the key comes back through "returning". The file database does
  // not use keyColumn and reads the connection's last inserted rowid instead.
  int64_t Insert(std::string_view table, std::string_view keyColumn,
                 const std::vector<std::pair<std::string, Variant>>& columns) override {
    const std::string tableName = PlainName(table);
    const std::string key = PlainName(keyColumn);
    std::string names, marks;
    Params params;
    for (const auto& [name, value] : columns) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += PlainName(name);
      marks += "?";
      params.push_back(value);
    }
    std::string sql = "insert into " + tableName +
                      (names.empty() ? std::string(" default values")
                                     : " (" + names + ") values (" + marks + ")");
    if (state_->kind == DbKind::Postgres) {
      // Called here because Scalar goes through Query, which does not invalidate the cache.
      Written(sql);
      Variant id = Scalar(sql + " returning " + key, params);
      return id.ToInt64();
    }
    Execute(sql, params);
    return SqliteNative::LastInsertRowid(state_->SqliteHandle());
  }

  // "begin immediate" takes the file database's write lock at once. BeginRead uses a plain begin
  // instead.
  void Begin() override { Start(state_->kind == DbKind::Sqlite ? "begin immediate" : "begin"); }

  void BeginRead() override { Start("begin"); }

  // The flag is cleared only after the commit succeeds, so a failed commit stays open for
  // Rollback. Rollback clears the flag first, so the destructor does not retry a rollback that
  // failed.
  void Commit() override {
    if (!state_->inTransaction) return;
    Direct("commit");
    state_->inTransaction = false;
  }

  void Rollback() override {
    if (!state_->inTransaction) return;
    state_->inTransaction = false;
    Direct("rollback");
  }

  bool InTransaction() const override { return state_->inTransaction; }

  // Outside a cache scope this is a plain Query. The key joins sql with each parameter's kind and
  // text, each after a 0x01 byte, and a null adds only 'n'. For example, an int 5 adds "\x01i5".
  RecordSet CachedQuery(std::string_view sql, const Params& params) override {
    if (cacheDepth_ == 0) return Query(sql, params);
    std::string key(sql);
    for (const Variant& v : params) {
      key += '\x01';
      key += v.IsNull() ? 'n' : SlotKind(v);
      if (!v.IsNull()) key += v.ToText();
    }
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      auto rows = std::make_shared<CachedRows>();
      RecordSet rs = Query(sql, params);
      // The whole result is read into memory up front, so later readers share it without touching
      // the database.
      for (int i = 0; i < rs.FieldCount(); ++i) rows->names.push_back(rs.FieldName(i));
      for (; !rs.Eof(); rs.MoveNext()) {
        std::vector<Variant> row;
        row.reserve(rows->names.size());
        for (int i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Field(i));
        rows->rows.push_back(std::move(row));
      }
      rows->lowerSql = Ascii::Lower(sql);
      // At 4096 entries the whole cache is cleared instead of evicting single entries.
      if (cache_.size() >= kMaxCachedStatements) cache_.clear();
      it = cache_.emplace(std::move(key), std::move(rows)).first;
    }
    auto impl = std::make_unique<RecordSet::Impl>();
    impl->state = state_;
    impl->sql = std::string(sql);
    // Shared ownership keeps the rows alive for open record sets even after the cache is cleared.
    impl->cached = it->second;
    impl->Advance(true);
    impl->Describe();
    return RecordSet(std::move(impl));
  }

  void BeginReadCache() override { ++cacheDepth_; }

  // Scopes nest, and the cache lasts until the outermost EndReadCache empties it. Calls made at
  // depth 0 do nothing.
  void EndReadCache() override {
    if (cacheDepth_ > 0 && --cacheDepth_ == 0) cache_.clear();
  }

  void EndReadCacheAll() override {
    cacheDepth_ = 0;
    cache_.clear();
  }

 private:
  static constexpr size_t kMaxCachedStatements = 4096;

  void Direct(std::string_view sql) {
    try {
      state_->session << std::string(sql);
    } catch (...) {
      RaiseDbError(state_->kind, sql);
    }
  }

  // Nested transactions are refused. The flag is set only after the begin succeeds.
  void Start(std::string_view begin) {
    if (state_->inTransaction) {
      Raise(kCommandError, SourceName(state_->kind), "A transaction is already open.");
    }
    Direct(begin);
    state_->inTransaction = true;
  }

  // Drops the cached statements that name the table a write statement changes (all of them
  // when the table cannot be told).
  void Written(std::string_view sql) {
    // Returning early skips parsing on every write made while the cache is empty.
    if (cache_.empty()) return;
    const std::string table = WrittenTable(sql);
    // A write the parser cannot read, such as one with a qualified or quoted name, clears the
    // whole cache.
    if (table.empty()) {
      cache_.clear();
      return;
    }
    // An entry is dropped when its statement names the table as a whole word anywhere, even inside
    // a literal. Removing too much only costs a re-read.
    std::erase_if(cache_,
                  [&](const auto& entry) { return NamesWord(entry.second->lowerSql, table); });
  }

  // "update T ...", "insert into T ...", "delete from T ...": T in lower case; else empty.
  static std::string WrittenTable(std::string_view sql) {
    // Splits off up to three words at blanks or '(', so "insert into T(a,b)" gives T as the third
    // word.
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < 3 && i < sql.size()) {
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      size_t start = i;
      while (i < sql.size() && !std::isspace(static_cast<unsigned char>(sql[i])) && sql[i] != '(')
        ++i;
      if (i == start) break;
      words.push_back(Ascii::Lower(sql.substr(start, i - start)));
    }
    auto plain = [](std::string w) {
      // One pair of brackets is stripped. A word with any character other than a letter, a digit
      // or an underscore gives an empty result.
      if (w.size() >= 2 && w.front() == '[' && w.back() == ']') w = w.substr(1, w.size() - 2);
      for (char c : w) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::string();
      }
      return w;
    };
    if (words.size() >= 2 && words[0] == "update") return plain(words[1]);
    if (words.size() >= 3 && (words[0] == "insert" || words[0] == "delete") &&
        (words[1] == "into" || words[1] == "from")) {
      return plain(words[2]);
    }
    return {};
  }

  // A whole-word search: "article" matches in "from article where" but not in "articlecategory" or
  // "my_article", because underscores count as name characters.
  static bool NamesWord(const std::string& lowerSql, const std::string& word) {
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t p = lowerSql.find(word); p != std::string::npos; p = lowerSql.find(word, p + 1)) {
      const bool before = p == 0 || !isName(lowerSql[p - 1]);
      const size_t end = p + word.size();
      if (before && (end == lowerSql.size() || !isName(lowerSql[end]))) return true;
    }
    return false;
  }

  int cacheDepth_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const CachedRows>> cache_;

  // A table or column name as given by the code (brackets allowed); anything else is refused.
  std::string PlainName(std::string_view name) const {
    std::string_view n = name;
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') n = n.substr(1, n.size() - 2);
    bool ok = !n.empty() && !std::isdigit(static_cast<unsigned char>(n[0]));
    for (char c : n) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) Raise(ErrNo::InvalidArgument, "Connection.Insert()", "Bad name: " + std::string(name));
    return std::string(n);
  }

  // A statement that failed while running stays prepared and usable; one that failed while
  // being prepared is dropped.
  void Keep(std::unique_ptr<Prepared> p) {
    if (!p) return;
    try {
      state_->Give(std::move(p));
    } catch (...) {
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

// Only the "sqlite:" and "postgresql:" prefixes are known. A rejected string is redacted before it
// goes into the message.
std::unique_ptr<Connection> Connection::Open(const std::string& connectionString) {
  DbKind kind;
  std::string rest;
  if (connectionString.rfind("sqlite:", 0) == 0) {
    kind = DbKind::Sqlite;
    rest = connectionString.substr(7);
  } else if (connectionString.rfind("postgresql:", 0) == 0) {
    kind = DbKind::Postgres;
    rest = connectionString.substr(11);
  } else {
    Raise(kProviderError, "Connection.Open()",
          "Unknown connection string (expected sqlite:PATH or postgresql:CONNINFO): " +
              RedactedConnectionString(connectionString));
  }
  auto state = std::make_shared<State>();
  state->kind = kind;
  try {
    if (kind == DbKind::Sqlite) {
      // A missing file is refused here, rather than letting the engine create a new empty
      // database.
      if (rest.empty() || !std::filesystem::is_regular_file(rest)) {
        Raise(kProviderError, "SQLite", "Could not find file '" + rest + "'.");
      }
      // A path with blanks is quoted for the library's key=value parser.
      std::string quoted = "db=\"" + rest + "\"";
      SqliteNative::BeforeFirstOpen();
      // A path containing a double quote cannot be quoted this way, so it is passed bare.
      state->session.open(soci::sqlite3, rest.find('"') == std::string::npos ? quoted : rest);
      SqliteNative::Configure(state->SqliteHandle());
    } else {
      state->session.open(soci::postgresql, rest);
      state->session << "set client_encoding to 'UTF8'";
      state->session << "set client_min_messages to warning";
      // The server's "now" follows this process's local time, as the file database's does.
      state->session << LocalZoneStatement();
    }
  } catch (const CmsError&) {
    throw;
  } catch (const soci::soci_error& e) {
    Raise(kProviderError, SourceName(kind), ServerMessage(e.get_error_message()));
  } catch (...) {
    RaiseDbError(kind, "");
  }
  return std::make_unique<SociConnection>(std::move(state));
}

// Every "password" followed by optional blanks and '=' has its value replaced. A quoted value is
// replaced up to its closing quote, skipping backslash escapes; any other value is replaced up to
// the next blank. Example: "password = 'a b'" becomes "password = ***".
std::string RedactedConnectionString(std::string_view connectionString) {
  std::string out(connectionString);
  std::string lower = Ascii::Lower(out);
  size_t at = 0;
  while ((at = lower.find("password", at)) != std::string::npos) {
    size_t eq = at + 8;
    while (eq < out.size() && out[eq] == ' ') ++eq;
    // A "password" with no '=' after it is skipped, and the search goes on past it.
    if (eq >= out.size() || out[eq] != '=') {
      at += 8;
      continue;
    }
    size_t v = eq + 1;
    while (v < out.size() && out[v] == ' ') ++v;
    size_t end = v;
    if (end < out.size() && out[end] == '\'') {
      ++end;
      while (end < out.size() && out[end] != '\'') end += (out[end] == '\\') ? 2 : 1;
      end = std::min(end + 1, out.size());
    } else {
      while (end < out.size() && out[end] != ' ') ++end;
    }
    out.replace(v, end - v, "***");
    // The lowered copy is rebuilt because the lengths changed. The search resumes just after the
    // "***".
    lower = Ascii::Lower(out);
    at = v + 3;
  }
  return out;
}

// Every value is followed by a comma, the last one included: rows 1 and 2 give "1,2,", and no rows
// give an empty string.
std::string Connection::CommaList(std::string_view sql, const Params& params) {
  std::string list;
  for (RecordSet rs = Query(sql, params); !rs.Eof(); rs.MoveNext()) {
    list += rs.Text(0);
    list += ',';
  }
  return list;
}

// ---- transaction guard ----

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.Begin(); }

// A guard that was never committed rolls back when destroyed, and any error from the rollback is
// swallowed.
Transaction::~Transaction() {
  if (done_) return;
  try {
    conn_.Rollback();
  } catch (...) {
  }
}

// done_ is set only after Commit returns, so a commit that throws is rolled back by the
// destructor.
void Transaction::Commit() {
  conn_.Commit();
  done_ = true;
}

}  // namespace tavro
