#pragma once
// Paging of the administration lists: runs a query, cuts out one page and writes it as the
// records element; builds the WHERE part of a filtered list from six parallel arrays and writes
// the filter back as hidden inputs.
//
// Records element of a page with rows:
//   <records allPage="3" nowPage="1" everyPage="15" allCount="31"  ><record><field><![CDATA[..
//   ]]></field><field><![CDATA[..]]></field></record>...<record><field><![CDATA[]]></field>
//   </record></records>
// (every row is followed by the row separator, so one extra record with one empty field ends
// the element). No rows: <records />. Only the requested page is read from the database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Registry.h"
#include "store/Store.h"

namespace tavro {

// The six parallel filter arrays: entry i of each describes one clause.
struct PageFilter {
  std::vector<std::string> arrFields;  // column names, given by the list method
  std::vector<int> arrFieldType;       // 0 text, 1 date, 2 number, 3 flag
  std::vector<std::string> arrBefore;  // "like" / lower bound / "="
  std::vector<std::string> arrAfter;   // value / upper bound
  std::vector<std::string> arrNull;    // "null": the column is null
  std::vector<std::string> arrSel;     // "or" joins the clause with or, else and
};

class D_PageCount final : public Component {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }
  // The list's unique column, which its order ends with (e.g. "ArticleID"). GetCount then reads
  // a page's keys alone (from an index where there is one), from the nearer end of the list,
  // and only that page's rows in full.
  void SetKey(std::string column) { key_ = std::move(column); }

  // Filtered, paged query: fields + tables + WHERE (condition and filter) + orders, joined as
  // they stand (each part carries its own blanks). condition is a WHERE part the server built
  // itself (" where ..."), never request text; the filter values are bound as parameters.
  std::string GetCount(int32_t nowPage, int16_t everyCount, const std::string& fields,
                       const std::string& tables, const std::string& condition,
                       const std::string& orders, const PageFilter& filter);
  // A fixed query, paged; params are bound to its "?" placeholders.
  std::string GetCountBySql(const std::string& sql, int32_t nowPage, int16_t everyCount,
                            const Params& params = {});
  // Every row of a query, without paging attributes.
  std::string GetAbs(const std::string& sql, const Params& params = {});
  // Kept for the list pages that call it: does nothing.
  std::string GoPage(const std::string& tag, const std::string& record) { return {}; }
  // The WHERE part of condition and the filter; the values of the clauses are appended to
  // params in placeholder order. Arrays of different lengths fail with 9.
  std::string CreateSQL(const std::string& condition, const PageFilter& filter, Params& params);
  // The records element of the query and page set before.
  std::string GetXMLCount();
  std::string GetXMLAbs();
  // <params> with the hidden inputs that make the next page repeat this filter and order.
  std::string OutParam(const PageFilter& filter, const std::string& orderField,
                       const std::string& orderType, const std::string& condition);
  // Every two consecutive single quotes replaced by one.
  static std::string FormatDot(std::string_view str);

  // Text inside a CDATA section: a "]]>" in the value closes the section and reopens it. A
  // character the document's code page cannot hold is the XML writer's (Codepage::XmlEncoder):
  // it closes the section around its reference.
  static std::string CData(std::string_view value);

  // The order with every direction turned; "" when it is not a plain list of columns ending with
  // key.
  static std::string ReverseOrder(std::string_view orders, std::string_view key);

 private:
  // The query of `rows` rows from row `start` of `count`.
  std::string PageQuery(int64_t start, int64_t rows, int64_t count) const;

  std::string connectionString_;
  std::string key_;
  // The parts of a GetCount query; empty for a fixed query.
  std::string fields_, tables_, where_, orders_;
  std::string sql_;
  Params params_;
  int32_t nowPage_ = 1;
  int16_t everyCount_ = 0;
};

}  // namespace tavro
