#pragma once
// The two engines' dialects and the rewriting of SQL written in the older forms.
//
// Adapt() understands, outside quoted literals and comments:
//   select top N ...            -> select ... limit N   (also "select distinct top N"; a top-n
//                                  inside parentheses gets its limit before the closing one)
//   [Name]                      -> Name (a name that is a keyword of the engine is quoted)
//   #2006-5-12#, #2006-5-12 9:05#  -> '2006-05-12 00:00:00', '2006-05-12 09:05:00'
//   Now(), getdate()            -> the current local date and time
//   DateDiff(unit, a, b)        -> datediff('unit', a, b): unit written as "m", 'm' or m, or a
//                                  long name (year, quarter, month, day, week, hour, minute,
//                                  second) or its short form (yyyy yy q m mm d dd ww h hh n mi s
//                                  ss); the function counts the boundaries crossed from a to b
//   'text' + expr, expr + 'text'   -> || (string concatenation next to a quoted literal; "+"
//                                  between two columns cannot be told from addition and stays)
//   like                        -> ilike on the server database, so matching ignores letter
//                                  case as it does on the file database
// Every statement a Connection runs passes through Adapt first, so both forms may be used.

#include <string>
#include <string_view>

#include "store/Store.h"

namespace tavro {

class SqliteDialect final : public Dialect {
 public:
  DbKind Kind() const override { return DbKind::Sqlite; }
  std::string DatabaseType() const override { return "ACCESS"; }
  std::string MonthDiffLessThanOne(std::string_view column) const override;
  std::string DateLiteral(std::string_view date) const override;
  std::string EndOfDayPrecise(std::string_view date) const override;
  std::string EndOfDay(std::string_view date) const override;
  std::string Top(std::string_view selectWithoutSelectKeyword, int n) const override;
  std::string QuoteIdentifier(std::string_view name) const override;
  std::string Adapt(std::string_view sql) const override;
};

class PostgresDialect final : public Dialect {
 public:
  DbKind Kind() const override { return DbKind::Postgres; }
  std::string DatabaseType() const override { return "MSSQL"; }
  std::string MonthDiffLessThanOne(std::string_view column) const override;
  std::string DateLiteral(std::string_view date) const override;
  std::string EndOfDayPrecise(std::string_view date) const override;
  std::string EndOfDay(std::string_view date) const override;
  std::string Top(std::string_view selectWithoutSelectKeyword, int n) const override;
  std::string QuoteIdentifier(std::string_view name) const override;
  std::string Adapt(std::string_view sql) const override;
};

const Dialect& DialectFor(DbKind kind);

// Turns each "?" placeholder outside quoted literals, quoted names and comments into ":p1",
// ":p2", ...; answers the number of placeholders in count.
std::string NumberPlaceholders(std::string_view sql, int& count);

// The difference of two dates in a DateDiff unit ("yyyy", "q", "m", "d", "ww", "h", "n", "s"),
// counted as boundaries crossed from a to b. False for an unknown unit.
bool DateDiffUnits(std::string_view unit, const DateTime& a, const DateTime& b, int64_t& result);

// A DateDiff unit as written ("m", month, mm ...) in the short form above; empty when unknown.
std::string NormaliseDateDiffUnit(std::string_view unit);

}  // namespace tavro
