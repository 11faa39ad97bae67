/*
 * Builds paged and unpaged XML record lists from SQL. GetCount builds a where clause from a
 * condition and a PageFilter with bound parameters, stores the query's pieces in members, then
 * calls GetXMLCount. GetXMLCount counts the rows, clamps the page and reads only that page's rows.
 * GetCountBySql and GetAbs take ready SQL instead. Rows become records of CDATA fields, with flag
 * columns written as True/False. When a key column is set, PageQuery reads the page's keys first.
 * OutParam writes the filter back as hidden inputs so a later request can repeat it.
 */
#include "frame/D_PageCount.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "site/Site.h"

namespace tavro {

// Registers the class with the host.
TAVRO_REGISTER_CLASS(D_PageCount);

namespace {

// Error number raised when the page size is below 1.
constexpr int kDivisionByZero = 11;

// Each row ends with kRowSep, which already opens the next record, and kRecordsEnd closes the
// record left open, so every list ends with one record holding a single empty field.
constexpr std::string_view kRecordStart = "<record><field><![CDATA[";
constexpr std::string_view kFieldSep = "]]></field><field><![CDATA[";
constexpr std::string_view kRowSep = "]]></field></record><record><field><![CDATA[";
constexpr std::string_view kRecordsEnd = "]]></field></record></records>";

// Passes an error on with the procedure in front of its source and the step's text in front of
// its description.
template <class F>
decltype(auto) Step(std::string_view procedure, std::string_view operation, F&& body) {
  // Any exception, not only a CmsError, is turned into a CmsError by CurrentError and rethrown
  // with prefixes added. Nested steps stack their prefixes outermost first: an error from source
  // "X" inside CreateSQL called from GetCount reads "D_PageCount.GetCount() -
  // D_PageCount.CreateSQL() - X".
  try {
    return body();
  } catch (...) {
    CmsError e = CurrentError();
    e.SetSource(std::string(procedure) + " - " + e.Source());
    e.SetDescription(std::string(operation) + e.Description());
    throw e;
  }
}

// Columns that hold flags (stored as 0/1) and are written as True / False.
bool IsFlagColumn(std::string_view name) {
  static constexpr std::string_view kFlags[] = {
      "haschild",  "isadmin",    "isclose",     "iscommend",
      "isenable",  "isfirst",    "isindexshow", "isopencontentsynchro",
      "ispassive", "ispublicby", "isrelease",   "istop"};
  // The name is lowered and any table prefix up to the last dot is dropped, so "A.IsTop" matches
  // "istop". Any name ending in isregexp also counts as a flag.
  std::string lower = Ascii::Lower(name);
  if (const size_t dot = lower.rfind('.'); dot != std::string::npos) lower.erase(0, dot + 1);
  if (lower.size() >= 8 && lower.compare(lower.size() - 8, 8, "isregexp") == 0) return true;
  for (std::string_view f : kFlags) {
    if (f == lower) return true;
  }
  return false;
}

std::string FieldText(const RecordSet& rs, int position, bool flag) {
  Variant v = rs.Field(position);
  // Null and empty read as "". In a flag column only bool and integer values become True/False;
  // values of other kinds keep their text.
  if (v.IsNull() || v.IsEmpty()) return {};
  if (flag) {
    if (v.IsBool()) return v.ToBool() ? "True" : "False";
    if (v.IsInt()) return v.ToInt64() != 0 ? "True" : "False";
  }
  return v.ToText();
}

// Appends up to `limit` rows of rs (all when limit < 0), each followed by the row separator.
void AppendRows(std::string& out, RecordSet& rs, int64_t limit) {
  // The flag columns are worked out once per result set from the column names, not once per row.
  const int n = rs.FieldCount();
  std::vector<bool> flags(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) flags[static_cast<size_t>(i)] = IsFlagColumn(rs.FieldName(i));
  out += kRecordStart;
  // limit bounds the rows read even when the query returns more; rs is left on the first unread
  // row.
  for (int64_t row = 0; !rs.Eof() && (limit < 0 || row < limit); ++row, rs.MoveNext()) {
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += kFieldSep;
      out += D_PageCount::CData(FieldText(rs, i, flags[static_cast<size_t>(i)]));
    }
    out += kRowSep;
  }
  out += kRecordsEnd;
}

// Position of the last "order by" at the outermost level of sql (outside literals and
// parentheses); npos when there is none.
size_t TrailingOrderBy(std::string_view sql) {
  // Quoted literals and parenthesised parts are skipped, so an order by inside a subquery or a
  // string is ignored and the last outer one wins. A quote that is never closed ends the scan with
  // what was found before it.
  size_t found = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t close = sql.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && (c == 'o' || c == 'O') &&
               (i == 0 || std::isspace(static_cast<unsigned char>(sql[i - 1])))) {
      if (Ascii::Lower(sql.substr(i, 5)) == "order") {
        size_t j = i + 5;
        while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
        if (j > i + 5 && Ascii::Lower(sql.substr(j, 2)) == "by") found = i;
      }
    }
  }
  return found;
}

// A number typed into a filter: an integer when it has no fraction, else a double; anything
// that is no number fails with 13.
Variant NumberValue(const std::string& text) {
  const std::string t = std::string(Ascii::TrimBlanks(text));
  const Variant typed(t);
  const double d = typed.ToDouble();
  // Whole values below 9e15 in size become int64, since a double still holds each such integer
  // exactly; anything else is bound as a double. Example: " 12 " binds 12 as an integer, and
  // "12.5" binds 12.5.
  if (std::floor(d) == d && std::fabs(d) < 9.0e15) return Variant(static_cast<int64_t>(d));
  return Variant(d);
}

// The start of a day as a date value; text that is no date fails with 13.
Variant DayStart(const Dialect& dialect, const std::string& text) {
  std::string literal = dialect.DateLiteral(Ascii::TrimBlanks(text));
  // The dialect returns a quoted literal; one character is stripped from each end so the bare date
  // text can be bound as a parameter.
  return Variant(literal.substr(1, literal.size() - 2));
}

// The end-of-day bound of the lists ("23:59:59", on the server database "23:59:59.999").
Variant DayEnd(const Dialect& dialect, const std::string& text) {
  std::string literal = dialect.EndOfDayPrecise(Ascii::TrimBlanks(text));
  return Variant(literal.substr(1, literal.size() - 2));
}

}  // namespace

// Each "]]>" in the value is split across two sections: one ends after "]]" and the next begins
// with ">". Example: "a]]>b" becomes "a]]]]><![CDATA[>b", which reads back as "a]]>b" inside the
// surrounding section.
std::string D_PageCount::CData(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t start = 0;
  // "]]" ends this section, ">" starts the next one.
  for (size_t at = value.find("]]>"); at != std::string_view::npos; at = value.find("]]>", start)) {
    out.append(value.substr(start, at - start));
    out += "]]]]><![CDATA[>";
    start = at + 3;
  }
  out.append(value.substr(start));
  return out;
}

// Collapses each doubled single quote to one, scanning left to right. Example: "it''s" gives
// "it's", and three quotes in a row give two.
std::string D_PageCount::FormatDot(std::string_view str) {
  std::string out;
  out.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i) {
    out += str[i];
    if (str[i] == '\'' && i + 1 < str.size() && str[i + 1] == '\'') ++i;
  }
  return out;
}

std::string D_PageCount::GetCount(int32_t nowPage, int16_t everyCount, const std::string& fields,
                                  const std::string& tables, const std::string& condition,
                                  const std::string& orders, const PageFilter& filter) {
  // CreateSQL runs first and may raise before any member changes. All pieces are then stored for
  // PageQuery. They are joined with no separator added, so each piece must carry its own leading
  // keyword and blank.
  return Step("D_PageCount.GetCount()", "分页提取：获得分页结果－", [&] {
    Params params;
    const std::string where = CreateSQL(condition, filter, params);
    sql_ = fields + tables + where + orders;
    fields_ = fields;
    tables_ = tables;
    where_ = where;
    orders_ = orders;
    params_ = std::move(params);
    nowPage_ = nowPage;
    everyCount_ = everyCount;
    return GetXMLCount();
  });
}

std::string D_PageCount::GetCountBySql(const std::string& sql, int32_t nowPage, int16_t everyCount,
                                       const Params& params) {
  // With fields_ cleared, PageQuery takes the limit/offset path on sql_ as a whole; the other
  // stored pieces keep old values but are not read on that path.
  fields_.clear();
  sql_ = sql;
  params_ = params;
  nowPage_ = nowPage;
  everyCount_ = everyCount;
  return GetXMLCount();
}

// GetAbs does no count and no paging: every row of sql is written.
std::string D_PageCount::GetAbs(const std::string& sql, const Params& params) {
  sql_ = sql;
  params_ = params;
  return GetXMLAbs();
}

std::string D_PageCount::CreateSQL(const std::string& condition, const PageFilter& filter,
                                   Params& params) {
  return Step("D_PageCount.CreateSQL()", "分页提取：生成SQL－", [&] {
    // All six filter arrays must have the same length; a mismatch raises before any connection is
    // opened.
    const size_t n = filter.arrFields.size();
    if (filter.arrFieldType.size() != n || filter.arrBefore.size() != n ||
        filter.arrAfter.size() != n || filter.arrNull.size() != n || filter.arrSel.size() != n) {
      Raise(ErrNo::SubscriptOutOfRange, "PageFilter", "下标越界");
    }
    // The connection is opened only when a date filter first needs the dialect, and is held until
    // CreateSQL returns.
    Site::LentConnection conn;
    const Dialect* dialect = nullptr;
    auto getDialect = [&]() -> const Dialect& {
      if (!dialect) {
        conn = Site::Connect(connectionString_);
        dialect = &conn->GetDialect();
      }
      return *dialect;
    };

    // A non-blank condition is kept as it is and counts as an open clause, so it must carry its
    // own " where"; filter clauses are joined after it.
    std::string where = Ascii::TrimBlanks(condition).empty() ? std::string() : condition;
    bool hasClause = !where.empty();
    for (size_t i = 0; i < n; ++i) {
      const std::string& column = filter.arrFields[i];
      const std::string before = std::string(Ascii::TrimBlanks(filter.arrBefore[i]));
      const std::string after = std::string(Ascii::TrimBlanks(filter.arrAfter[i]));
      std::string clause;
      Params values;
      // "null" in arrNull overrides the type and any values.
      if (Ascii::TrimBlanks(filter.arrNull[i]) == "null") {
        clause = column + " is null";
      } else {
        // Types: 0 is text (equality, or a contains match when arrBefore says like), 1 is a date
        // range, 2 is numeric, 3 tests for zero or non-zero. Other types add nothing.
        switch (filter.arrFieldType[i]) {
          case 0:
            if (!after.empty()) {
              if (Ascii::Lower(before) == "like") {
                clause = column + " like ?";
                // Emptiness is tested on the trimmed value, but the untrimmed arrAfter is bound
                // inside %…%.
                values.push_back(Variant("%" + filter.arrAfter[i] + "%"));
              } else {
                clause = column + " = ?";
                values.push_back(Variant(filter.arrAfter[i]));
              }
            }
            break;
          case 1:
            // With both bounds the range runs from the start of the first day to the end of the
            // last; a single bound gives an open range.
            if (!before.empty() && !after.empty()) {
              clause = column + " between ? and ?";
              values.push_back(DayStart(getDialect(), before));
              values.push_back(DayEnd(getDialect(), after));
            } else if (!after.empty()) {
              clause = column + " <= ?";
              values.push_back(DayEnd(getDialect(), after));
            } else if (!before.empty()) {
              clause = column + " >= ?";
              values.push_back(DayStart(getDialect(), before));
            }
            break;
          case 2:
            // "=" in arrBefore makes arrAfter an exact value, and any bound in arrBefore is
            // ignored.
            if (before == "=") {
              if (!after.empty()) {
                clause = column + " = ?";
                values.push_back(NumberValue(after));
              }
            } else if (!before.empty() && !after.empty()) {
              Variant low = NumberValue(before);
              Variant high = NumberValue(after);
              // Equal bounds (a channel's list) as an equality, which an index can also order.
              if (low == high) {
                clause = column + " = ?";
                values.push_back(std::move(low));
              } else {
                clause = column + " between ? and ?";
                values.push_back(std::move(low));
                values.push_back(std::move(high));
              }
            } else if (!after.empty()) {
              clause = column + " <= ?";
              values.push_back(NumberValue(after));
            } else if (!before.empty()) {
              clause = column + " >= ?";
              values.push_back(NumberValue(before));
            }
            break;
          case 3:
            // No value is bound here: "0" tests for zero, and any other text tests for non-zero.
            if (!after.empty()) clause = column + (after == "0" ? " = 0" : " <> 0");
            break;
          default:
            break;
        }
      }
      if (clause.empty()) continue;
      // Later clauses join with " or " when their arrSel says or, else with " and ". No
      // parentheses are added, so a mix of the two follows SQL precedence. Example: entries 0 and
      // 2 used with arrSel[2] "or" give " where a = ? or c = ?".
      if (!hasClause) {
        where += " where ";
      } else {
        // The connective of the lowest entry is not read: it always joins with and.
        where += (i > 0 && Ascii::Lower(filter.arrSel[i]) == "or") ? " or " : " and ";
      }
      hasClause = true;
      where += clause;
      // Values are appended in clause order, which matches the ? marks from left to right.
      for (Variant& v : values) params.push_back(std::move(v));
    }
    return where;
  });
}

std::string D_PageCount::GetXMLCount() {
  return Step("D_PageCount.GetXMLCount()", "分页提取：获得XML数据－", [&] {
    // Checked before connecting, so a page size of 0 never reaches the division below.
    if (everyCount_ < 1) Raise(kDivisionByZero, "everyPage", "除数为零");
    auto conn = Site::Connect(connectionString_);

    // Count first, then read only the rows of the page.
    std::string body = sql_;
    // The outer order by is dropped for the count, since sql_ is wrapped as a derived table and
    // order does not change the count.
    if (const size_t order = TrailingOrderBy(body); order != std::string::npos) {
      body.erase(order);
    }
    const int64_t count =
        conn->Scalar("select count(*) from (" + body + ") counted_rows", params_).ToInt64();
    // No rows gives a bare records element with no paging attributes, and no query for rows is
    // run.
    if (count == 0) return std::string("<records />");

    const int64_t every = everyCount_;
    // Example: 45 rows at 20 per page give 3 pages. nowPage 0 becomes 1, and nowPage 9 becomes 3,
    // which starts at row 40 and asks for min(20, 5) = 5 rows.
    const int64_t pages = (count + every - 1) / every;
    int64_t page = nowPage_;
    if (page > pages) page = pages;
    if (page < 1) page = 1;

    std::string out = "<records allPage=\"" + std::to_string(pages) + "\" nowPage=\"" +
                      std::to_string(page) + "\" everyPage=\"" + std::to_string(every) +
                      "\" allCount=\"" + std::to_string(count) + "\"  >";
    const int64_t start = (page - 1) * every;
    RecordSet rs = conn->Query(PageQuery(start, std::min(every, count - start), count), params_);
    // AppendRows gets every as its limit on top of the query's own limit.
    AppendRows(out, rs, every);
    return out;
  });
}

// " order by a desc,b" with every direction turned, or "" when orders is no plain list of
// columns or does not end with the unique column key (without it the reverse order of equal
// rows is not the order read backwards). Turning every direction also turns where nulls go, on
// either engine.
std::string D_PageCount::ReverseOrder(std::string_view orders, std::string_view key) {
  // Example: " order by a desc, id" with key "id" gives " order by a asc,id desc". A term with
  // anything other than asc or desc after the column gives "", and so does a column holding
  // characters other than letters, digits, '_' and '.'.
  std::string_view rest = Ascii::TrimBlanks(orders);
  if (!Ascii::StartsWithNoCase(rest, "order by")) return {};
  rest = Ascii::TrimBlanks(rest.substr(8));
  std::string out = " order by ";
  std::string last;
  bool first = true;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view term = Ascii::TrimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::string_view column = term;
    bool descending = false;
    if (const size_t blank = term.find(' '); blank != std::string_view::npos) {
      column = term.substr(0, blank);
      const std::string direction = Ascii::Lower(Ascii::TrimBlanks(term.substr(blank)));
      if (direction == "desc") {
        descending = true;
      } else if (direction != "asc") {
        return {};
      }
    }
    if (column.empty()) return {};
    for (char c : column) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return {};
    }
    if (!first) out += ",";
    first = false;
    out.append(column);
    out += descending ? " asc" : " desc";
    last = std::string(column);
  }
  // An empty list, or a last column other than key (compared in any case), gives "".
  if (first || !Ascii::EqualsNoCase(last, key)) return {};
  return out;
}

std::string D_PageCount::PageQuery(int64_t start, int64_t rows, int64_t count) const {
  const auto cut = [](int64_t limit, int64_t offset) {
    return " limit " + std::to_string(limit) + " offset " + std::to_string(offset);
  };
  // With no key column, or with no separate pieces (as after GetCountBySql), the page is the whole
  // query with limit and offset.
  if (key_.empty() || fields_.empty()) return sql_ + cut(rows, start);
  // The keys of the page first, then their rows: skipping rows costs only index entries. Past
  // the middle the keys are read from the other end, in the reverse order.
  std::string keys = "select " + key_ + tables_ + where_;
  const std::string reverse = ReverseOrder(orders_, key_);
  // Example: with count 100 and 10 rows from start 90, the reverse order is used with offset 100 -
  // 90 - 10 = 0, taking the first 10 keys from the far end. The outer query restores the order
  // with orders_.
  if (!reverse.empty() && start > count / 2) {
    keys += reverse + cut(rows, count - start - rows);
  } else {
    keys += orders_ + cut(rows, start);
  }
  // where_ appears only inside the key subquery, and the outer query adds no ? marks, so params_
  // binds once and still lines up.
  return fields_ + tables_ + " where " + key_ + " in (" + keys + ")" + orders_;
}

// Unlike the other readers it is not wrapped in Step, so errors pass on with their own source. An
// empty result gives "<records />".
std::string D_PageCount::GetXMLAbs() {
  auto conn = Site::Connect(connectionString_);
  RecordSet rs = conn->Query(sql_, params_);
  if (rs.Eof()) return "<records />";
  std::string out = "<records>";
  AppendRows(out, rs, -1);
  return out;
}

std::string D_PageCount::OutParam(const PageFilter& filter, const std::string& orderField,
                                  const std::string& orderType, const std::string& condition) {
  return Step("D_PageCount.OutParam()", "分页提取：输出参数－", [&] {
    using SystemCommon::EncodeXml;
    // n comes from arrBefore here, since arrFields is neither checked nor written out.
    const size_t n = filter.arrBefore.size();
    if (filter.arrFieldType.size() != n || filter.arrAfter.size() != n ||
        filter.arrNull.size() != n || filter.arrSel.size() != n) {
      Raise(ErrNo::SubscriptOutOfRange, "PageFilter", "下标越界");
    }
    auto input = [](const std::string& value, const std::string& name) {
      // Values are XML-encoded. Names are not, since they are built here from fixed text and
      // indices.
      return "<input type=\"hidden\" value=\"" + EncodeXml(value) + "\" name=\"" + name + "\" />";
    };
    std::string out = "<params>";
    if (!condition.empty()) out += input(condition, "condition");
    for (size_t i = 0; i < n; ++i) {
      // A text filter counts as used only when arrAfter has a value, as in CreateSQL's text case;
      // other types count with either bound. Names carry the entry's index (arrBefore3, say), so
      // unused entries leave gaps.
      const bool text = filter.arrFieldType[i] == 0;
      const bool used = text ? !filter.arrAfter[i].empty()
                             : !filter.arrBefore[i].empty() || !filter.arrAfter[i].empty();
      if (!used) continue;
      const std::string index = std::to_string(i);
      out += input(filter.arrBefore[i], "arrBefore" + index);
      out += input(filter.arrAfter[i], "arrAfter" + index);
      out += input(filter.arrNull[i], "arrNull" + index);
      out += input(filter.arrSel[i], "arrSel" + index);
    }
    // The sort field and direction are handed back under their own names only when given.
    if (!orderField.empty()) out += input(orderField, "orderField_L");
    if (!orderType.empty()) out += input(orderType, "orderType_L");
    out += "</params>";
    return out;
  });
}

}  // namespace tavro
