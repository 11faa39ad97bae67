/*
 * Rewrites SQL in the site's older dialect for SQLite or PostgreSQL and supplies per-engine pieces
 * of SQL text. AdaptSql walks a statement once. It copies literals, quoted names and comments
 * untouched and rewrites bracketed names, #date# literals, top n, now() and getdate(), datediff
 * units, "+" beside text and, on PostgreSQL, like. Each top n waits on a stack keyed by
 * parenthesis depth and is written as a trailing limit when its level closes. NumberPlaceholders
 * renames "?" markers, DateDiffUnits computes datediff counts in C++, and DialectFor hands out one
 * shared dialect object per engine.
 */
#include "store/Dialect.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

namespace {

// Bytes from 0x80 up count as letters, so names in a multi-byte code page read as words.
bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) {
  return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Index just past a literal or quoted name that starts at i (quote doubled inside).
size_t SkipQuoted(std::string_view sql, size_t i) {
  // A doubled quote stays inside: for 'it''s' the scan ends after the last quote. An unclosed
  // quote runs to the end of the text.
  const char q = sql[i];
  size_t j = i + 1;
  while (j < sql.size()) {
    if (sql[j] == q) {
      if (j + 1 < sql.size() && sql[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return sql.size();
}

// Index just past a comment starting at i, or i when none starts there.
size_t SkipComment(std::string_view sql, size_t i) {
  if (i + 1 >= sql.size()) return i;
  if (sql[i] == '-' && sql[i + 1] == '-') {
    size_t e = sql.find('\n', i);
    return e == std::string_view::npos ? sql.size() : e + 1;
  }
  if (sql[i] == '/' && sql[i + 1] == '*') {
    size_t e = sql.find("*/", i + 2);
    return e == std::string_view::npos ? sql.size() : e + 2;
  }
  return i;
}

size_t SkipSpaces(std::string_view sql, size_t i) {
  while (i < sql.size() && IsSpace(sql[i])) ++i;
  return i;
}

size_t WordEnd(std::string_view sql, size_t i) {
  while (i < sql.size() && IsWordChar(sql[i])) ++i;
  return i;
}

// Names that must be quoted to be used as column or table names in either engine.
bool IsKeyword(std::string_view lowerName) {
  static constexpr std::string_view kWords[] = {
      "all",          "analyse",
      "analyze",      "and",
      "any",          "array",
      "as",           "asc",
      "asymmetric",   "authorization",
      "between",      "binary",
      "both",         "by",
      "case",         "cast",
      "check",        "collate",
      "collation",    "column",
      "concurrently", "constraint",
      "create",       "cross",
      "current_date", "current_role",
      "current_time", "current_timestamp",
      "current_user", "default",
      "deferrable",   "delete",
      "desc",         "distinct",
      "do",           "drop",
      "else",         "end",
      "except",       "exists",
      "false",        "fetch",
      "for",          "foreign",
      "freeze",       "from",
      "full",         "grant",
      "group",        "having",
      "ilike",        "in",
      "index",        "initially",
      "inner",        "insert",
      "intersect",    "into",
      "is",           "isnull",
      "join",         "lateral",
      "leading",      "left",
      "like",         "limit",
      "natural",      "not",
      "notnull",      "null",
      "offset",       "on",
      "only",         "or",
      "order",        "outer",
      "primary",      "references",
      "returning",    "right",
      "select",       "table",
      "then",         "to",
      "union",        "unique",
      "user",         "where",
  };
  // Searched linearly with the lower-cased name.
  return std::find(std::begin(kWords), std::end(kWords), lowerName) != std::end(kWords);
}

// A name of word characters starting with a letter, "_" or a high byte, and not a keyword, stays
// bare; anything else is quoted by the dialect. So [Order] becomes "Order" on SQLite and "order"
// on PostgreSQL, and [my name] is quoted on both.
std::string BracketName(std::string_view name, DbKind kind) {
  bool plain = !name.empty() && IsWordStart(name[0]);
  for (char c : name) plain = plain && IsWordChar(c);
  if (plain && !IsKeyword(Ascii::Lower(name))) return std::string(name);
  return DialectFor(kind).QuoteIdentifier(name);
}

std::string NowExpression(DbKind kind) {
  // PostgreSQL's localtimestamp(0) drops fractional seconds.
  return kind == DbKind::Sqlite ? "datetime('now','localtime')" : "localtimestamp(0)";
}

std::string QuotedIso(const DateTime& d) { return "'" + d.ToIso() + "'"; }

DateTime ParseDateOrRaise(std::string_view date, const char* where) {
  std::optional<DateTime> d = DateTime::Parse(date);
  if (!d) {
    Raise(ErrNo::TypeMismatch, where, "Type mismatch: '" + std::string(date) + "'");
  }
  return *d;
}

// For "2006-05-01" this gives the quoted ISO form of 2006-05-01 23:59:59, with ".999" added when
// precise.
std::string DayEnd(std::string_view date, const char* where, bool precise) {
  DateTime d = ParseDateOrRaise(date, where);
  d.hour = 23;
  d.minute = 59;
  d.second = 59;
  d.millisecond = 0;
  std::string iso = d.ToIso();
  if (precise) iso += ".999";
  return "'" + iso + "'";
}

// Rounds toward minus infinity, unlike "/": FloorDiv(-1, 7) is -1 where -1 / 7 is 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string AdaptSql(std::string_view sql, DbKind kind) {
  // A top n waiting for the end of its select: the parenthesis depth it was met at, and the count
  // as text.
  struct PendingLimit {
    int depth;
    std::string count;
  };
  std::vector<PendingLimit> pending;
  std::string out;
  out.reserve(sql.size() + 16);
  int depth = 0;

  // Writes every pending limit opened at atDepth or deeper, innermost first, after trimming
  // trailing blanks. For "select top 5 * from t", the end of the text gives "select * from t limit
  // 5".
  auto flush = [&](int atDepth) {
    while (!pending.empty() && pending.back().depth >= atDepth) {
      while (!out.empty() && IsSpace(out.back())) out.pop_back();
      out += " limit " + pending.back().count;
      pending.pop_back();
    }
  };

  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    // Literals and double-quoted names are copied unchanged, so nothing inside them is rewritten.
    if (c == '\'') {
      size_t j = SkipQuoted(sql, i);
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '"') {
      size_t j = SkipQuoted(sql, i);
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (size_t j = SkipComment(sql, i); j != i) {
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsSpace(c)) {
      out += c;
      ++i;
      continue;
    }
    // A "[" without a closing "]" is copied as an ordinary character.
    if (c == '[') {
      size_t e = sql.find(']', i + 1);
      if (e != std::string_view::npos) {
        out += BracketName(sql.substr(i + 1, e - i - 1), kind);
        i = e + 1;
        continue;
      }
    }
    if (c == '#') {
      size_t e = sql.find('#', i + 1);
      // A #...# span becomes a date only when it is at most 40 characters long and DateTime::Parse
      // accepts it; otherwise the "#" is copied.
      if (e != std::string_view::npos && e - i <= 40) {
        if (std::optional<DateTime> d = DateTime::Parse(sql.substr(i + 1, e - i - 1))) {
          out += QuotedIso(*d);
          i = e + 1;
          continue;
        }
      }
    }
    if (c == '(') {
      ++depth;
      out += c;
      ++i;
      continue;
    }
    // A closing parenthesis first ends the top of its subquery: "in (select top 1 id from u)"
    // becomes "in (select id from u limit 1)".
    if (c == ')') {
      flush(depth);
      // An unbalanced ")" never takes depth below 0.
      if (depth > 0) --depth;
      out += c;
      ++i;
      continue;
    }
    // A ";" writes every pending limit at this level and deeper before the next statement starts.
    if (c == ';') {
      flush(depth);
      out += c;
      ++i;
      continue;
    }
    if (c == '+') {
      // A text literal just before (over blanks) or just after makes "+" a concatenation.
      size_t s = i;
      while (s > 0 && IsSpace(sql[s - 1])) --s;
      bool before = s > 0 && sql[s - 1] == '\'';
      size_t a = SkipSpaces(sql, i + 1);
      bool after = a < n && sql[a] == '\'';
      // Only the source text is looked at: "'a' + b" and "b + 'a'" give "||", while "x + 1" keeps
      // "+".
      out += (before || after) ? "||" : "+";
      ++i;
      continue;
    }
    if (IsWordStart(c)) {
      size_t e = WordEnd(sql, i);
      std::string_view word = sql.substr(i, e - i);
      std::string lower = Ascii::Lower(word);
      if (lower == "select") {
        size_t p = SkipSpaces(sql, e);
        size_t pe = WordEnd(sql, p);
        std::string modifier;
        std::string next = Ascii::Lower(sql.substr(p, pe - p));
        // A distinct or all between select and top is kept and written after select.
        if (next == "distinct" || next == "all") {
          modifier = std::string(sql.substr(p, pe - p));
          p = SkipSpaces(sql, pe);
          pe = WordEnd(sql, p);
          next = Ascii::Lower(sql.substr(p, pe - p));
        }
        if (next == "top") {
          size_t q = SkipSpaces(sql, pe);
          bool paren = q < n && sql[q] == '(';
          if (paren) q = SkipSpaces(sql, q + 1);
          size_t d = q;
          while (d < n && std::isdigit(static_cast<unsigned char>(sql[d]))) ++d;
          size_t after = d;
          if (paren) {
            after = SkipSpaces(sql, d);
            after = (after < n && sql[after] == ')') ? after + 1 : std::string_view::npos;
          }
          // Needs digits (closed by ")" when opened with "(") and no word character right after,
          // so "top 5x" is left alone; on a match select is written and the top clause dropped.
          if (d > q && after != std::string_view::npos && (after >= n || !IsWordChar(sql[after]))) {
            out.append(word);
            if (!modifier.empty()) out += " " + modifier;
            // Recorded at the current depth, so the ")" or ";" closing that level, or the end of
            // the text, writes the limit.
            pending.push_back({depth, std::string(sql.substr(q, d - q))});
            i = after;
            continue;
          }
        }
        out.append(word);
        i = e;
        continue;
      }
      // Only with an empty argument list; a bare now stays an ordinary word.
      if (lower == "now" || lower == "getdate") {
        size_t p = SkipSpaces(sql, e);
        if (p < n && sql[p] == '(') {
          size_t q = SkipSpaces(sql, p + 1);
          if (q < n && sql[q] == ')') {
            out += NowExpression(kind);
            i = q + 1;
            continue;
          }
        }
      }
      if (lower == "datediff") {
        size_t p = SkipSpaces(sql, e);
        if (p < n && sql[p] == '(') {
          size_t q = SkipSpaces(sql, p + 1);
          size_t ue;
          std::string_view unit;
          // The unit may be bare or in either quote; for datediff(dd, a, b) the output begins
          // "datediff('d',".
          if (q < n && (sql[q] == '"' || sql[q] == '\'')) {
            ue = SkipQuoted(sql, q);
            unit = sql.substr(q + 1, ue - q - 2);
          } else {
            ue = WordEnd(sql, q);
            unit = sql.substr(q, ue - q);
          }
          size_t comma = SkipSpaces(sql, ue);
          std::string canonical = NormaliseDateDiffUnit(unit);
          if (!canonical.empty() && comma < n && sql[comma] == ',') {
            out += "datediff('" + canonical + "',";
            // The "(" went into the output text, so depth is raised here to match the ")" that
            // closes the call.
            ++depth;
            i = comma + 1;
            continue;
          }
        }
      }
      // PostgreSQL's ilike compares without letter case.
      if (lower == "like" && kind == DbKind::Postgres) {
        out += "ilike";
        i = e;
        continue;
      }
      out.append(word);
      i = e;
      continue;
    }
    // A number is copied whole with its letters and dots, so "1e5" or "2top" never starts a word
    // match.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t e = i;
      while (e < n && (std::isalnum(static_cast<unsigned char>(sql[e])) || sql[e] == '.')) ++e;
      out.append(sql.substr(i, e - i));
      i = e;
      continue;
    }
    out += c;
    ++i;
  }
  // Limits still pending at the end are written after the whole text.
  flush(0);
  return out;
}

}  // namespace

// Maps the accepted spellings to one code, or empty for an unknown unit; the day-of-year spellings
// count as days.
std::string NormaliseDateDiffUnit(std::string_view unit) {
  const std::string u = Ascii::Lower(unit);
  if (u == "yyyy" || u == "yy" || u == "year") return "yyyy";
  if (u == "q" || u == "qq" || u == "quarter") return "q";
  if (u == "m" || u == "mm" || u == "month") return "m";
  if (u == "d" || u == "dd" || u == "day" || u == "y" || u == "dy" || u == "dayofyear") return "d";
  if (u == "ww" || u == "wk" || u == "week") return "ww";
  if (u == "h" || u == "hh" || u == "hour") return "h";
  if (u == "n" || u == "mi" || u == "minute") return "n";
  if (u == "s" || u == "ss" || u == "second") return "s";
  return {};
}

// Counts boundaries crossed, not whole spans: month gives 1 from 2006-01-31 to 2006-02-01, and
// quarter compares (month - 1) / 3, so March to April is 1 - 0 = 1. An unknown unit answers false
// and leaves result unchanged.
bool DateDiffUnits(std::string_view unit, const DateTime& a, const DateTime& b, int64_t& result) {
  const std::string u = NormaliseDateDiffUnit(unit);
  if (u == "yyyy") {
    result = b.year - a.year;
  } else if (u == "q") {
    result = (b.year - a.year) * 4 + (b.month - 1) / 3 - (a.month - 1) / 3;
  } else if (u == "m") {
    result = (b.year - a.year) * 12 + b.month - a.month;
  } else if (u == "d") {
    result = b.DaysSinceEpoch() - a.DaysSinceEpoch();
  } else if (u == "ww") {
    // 1970-01-01 was a Thursday; weeks begin on Sunday.
    result = FloorDiv(b.DaysSinceEpoch() + 4, 7) - FloorDiv(a.DaysSinceEpoch() + 4, 7);
  } else if (u == "h") {
    // Flooring epoch seconds counts hour boundaries, also before 1970: 10:59:59 to 11:00:00 gives
    // 1.
    result = FloorDiv(b.EpochSeconds(), 3600) - FloorDiv(a.EpochSeconds(), 3600);
  } else if (u == "n") {
    result = FloorDiv(b.EpochSeconds(), 60) - FloorDiv(a.EpochSeconds(), 60);
  } else if (u == "s") {
    result = b.EpochSeconds() - a.EpochSeconds();
  } else {
    return false;
  }
  return true;
}

// Each "?" outside literals, quoted names and comments becomes :p1, :p2 and so on in order; count
// ends as their number, 2 for "a = ? and b = '?' or c = ?".
std::string NumberPlaceholders(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 8);
  count = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t j = SkipQuoted(sql, i);
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (size_t j = SkipComment(sql, i); j != i) {
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '?') {
      out += ":p" + std::to_string(++count);
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// One instance per engine lives for the whole program; any kind but Sqlite gets the PostgreSQL
// dialect.
const Dialect& DialectFor(DbKind kind) {
  static const SqliteDialect sqlite;
  static const PostgresDialect postgres;
  if (kind == DbKind::Sqlite) return sqlite;
  return postgres;
}

// ---- file database ----

std::string SqliteDialect::MonthDiffLessThanOne(std::string_view column) const {
  // True when the calendar months from the column value to now number fewer than one, that is,
  // when the value lies in the current month or later.
  const std::string c(column);
  return "((cast(strftime('%Y','now','localtime') as integer) - cast(strftime('%Y'," + c +
         ") as integer)) * 12 + cast(strftime('%m','now','localtime') as integer) - "
         "cast(strftime('%m'," +
         c + ") as integer)) < 1";
}

std::string SqliteDialect::DateLiteral(std::string_view date) const {
  return QuotedIso(ParseDateOrRaise(date, "Dialect.DateLiteral()"));
}

std::string SqliteDialect::EndOfDayPrecise(std::string_view date) const {
  // On SQLite this gives the same text as EndOfDay, with no ".999".
  return DayEnd(date, "Dialect.EndOfDayPrecise()", false);
}

std::string SqliteDialect::EndOfDay(std::string_view date) const {
  return DayEnd(date, "Dialect.EndOfDay()", false);
}

std::string SqliteDialect::Top(std::string_view selectWithoutSelectKeyword, int n) const {
  return "select " + std::string(selectWithoutSelectKeyword) + " limit " + std::to_string(n);
}

// Doubles each embedded quote, so a"b becomes "a""b".
std::string SqliteDialect::QuoteIdentifier(std::string_view name) const {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string SqliteDialect::Adapt(std::string_view sql) const {
  return AdaptSql(sql, DbKind::Sqlite);
}

// ---- server database ----

std::string PostgresDialect::MonthDiffLessThanOne(std::string_view column) const {
  const std::string c(column);
  return "((extract(year from localtimestamp) - extract(year from " + c +
         ")) * 12 + extract(month from localtimestamp) - extract(month from " + c + ")) < 1";
}

std::string PostgresDialect::DateLiteral(std::string_view date) const {
  return QuotedIso(ParseDateOrRaise(date, "Dialect.DateLiteral()"));
}

std::string PostgresDialect::EndOfDayPrecise(std::string_view date) const {
  // On the server the precise form adds ".999" to the last second.
  return DayEnd(date, "Dialect.EndOfDayPrecise()", true);
}

std::string PostgresDialect::EndOfDay(std::string_view date) const {
  return DayEnd(date, "Dialect.EndOfDay()", false);
}

std::string PostgresDialect::Top(std::string_view selectWithoutSelectKeyword, int n) const {
  return "select " + std::string(selectWithoutSelectKeyword) + " limit " + std::to_string(n);
}

std::string PostgresDialect::QuoteIdentifier(std::string_view name) const {
  // Tables and columns are created unquoted, so the server keeps their names in lower case.
  std::string r = "\"";
  for (char c : Ascii::Lower(name)) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string PostgresDialect::Adapt(std::string_view sql) const {
  return AdaptSql(sql, DbKind::Postgres);
}

}  // namespace tavro
