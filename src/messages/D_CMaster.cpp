/*
 * Builds and stores saved list conditions over the Article table. Insert creates the
 * ConditionMaster row with an empty selection. AddTerm stores each term in ConditionGuest and
 * keeps it in terms_. CreateSQL then turns the terms into the selection text and writes it back,
 * so the calls run in that order, or CreateSQL runs alone on an id whose terms are already stored.
 * Each term becomes one comparison, through StandardComparison for Article columns or
 * CustomComparison for custom fields, and terms that compare nothing are left out.
 */
#include "messages/D_CMaster.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "store/Store.h"

namespace tavro {

namespace {

// The column kind decides which term kinds a column accepts and whether text tests need a cast.
enum class ColumnKind { Text, Number, Date };

struct ArticleColumn {
  const char* name;
  ColumnKind kind;
};

// The columns of Article a standard term may name.
constexpr ArticleColumn kArticleColumns[] = {
    {"ArticleID", ColumnKind::Number},   {"ChannelID", ColumnKind::Number},
    {"Title", ColumnKind::Text},         {"Source", ColumnKind::Text},
    {"SourcePath", ColumnKind::Text},    {"Author", ColumnKind::Text},
    {"Keywords", ColumnKind::Text},      {"Summary", ColumnKind::Text},
    {"Content", ColumnKind::Text},       {"ImagePath", ColumnKind::Text},
    {"IsIndexShow", ColumnKind::Number}, {"IsTop", ColumnKind::Number},
    {"IsCommend", ColumnKind::Number},   {"IsRelease", ColumnKind::Number},
    {"ArticlePath", ColumnKind::Text},   {"AddTime", ColumnKind::Date},
    {"Clicks", ColumnKind::Number},      {"PublicTime", ColumnKind::Date},
    {"UploadPath", ColumnKind::Text},    {"InsertManID", ColumnKind::Number},
    {"UpdateManID", ColumnKind::Number}, {"PublicManID", ColumnKind::Number},
    {"CorrelationIDs", ColumnKind::Text}};

// A case-insensitive linear search. The returned entry supplies the column's spelling from this
// table, so the name written into the selection text never comes from the form.
const ArticleColumn* FindColumn(std::string_view name) {
  for (const ArticleColumn& c : kArticleColumns) {
    if (Ascii::EqualsNoCase(name, c.name)) return &c;
  }
  return nullptr;
}

// A text literal: between single quotes, every quote inside doubled.
std::string TextLiteral(std::string_view text) {
  // Example: O'Neil becomes 'O''Neil'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A "contains" pattern as a literal: "%" and "_" in the value stay wildcards; a backslash is
// taken literally on both engines (the server database reads it as the escape character).
std::string ContainsLiteral(std::string_view value, const Dialect& dialect) {
  // Example: ab gives '%ab%'. On Postgres, a\b gives '%a\\b%' so that the backslash matches
  // itself.
  std::string pattern = "%";
  for (char c : value) {
    if (c == '\\' && dialect.Kind() == DbKind::Postgres) pattern += '\\';
    pattern += c;
  }
  return TextLiteral(pattern + "%");
}

// A number bound as written when it is strictly a decimal number ("-12", "3.5"), else nothing.
std::optional<std::string> NumberBound(std::string_view text) {
  // After trimming blanks, a bound is an optional "-", 1 to 15 digits, and optionally "." followed
  // by 1 to 15 digits. For example, " -12.5 " gives "-12.5", while "12.", "1e3", "+3" and a
  // 16-digit number give nothing.
  const std::string_view t = Ascii::TrimBlanks(text);
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const size_t digitsStart = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  if (i == digitsStart || i - digitsStart > 15) return std::nullopt;
  if (i < t.size() && t[i] == '.') {
    const size_t fraction = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == fraction || i - fraction > 15) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  return std::string(t);
}

bool IsDateBound(std::string_view text) {
  const std::string_view t = Ascii::TrimBlanks(text);
  // Blank text is no bound, whatever Parse would make of it.
  return !t.empty() && DateTime::Parse(t).has_value();
}

// "and" or "or" as the term asks; anything else joins with "and".
std::string Connective(std::string_view sqlType) {
  return Ascii::EqualsNoCase(Ascii::TrimBlanks(sqlType), "or") ? "or" : "and";
}

// The comparison of a term on an Article column; empty when it compares nothing.
std::string StandardComparison(const ConditionTerm& term, const Dialect& dialect) {
  // The name is trimmed before lookup; an unknown name yields empty text, so the term drops out.
  const ArticleColumn* column = FindColumn(Ascii::TrimBlanks(term.fieldName));
  if (!column) return {};
  const std::string col = std::string("Article.") + column->name;
  // Text tests on a column that holds numbers or dates compare its text form.
  const std::string text = column->kind == ColumnKind::Text ? col : "cast(" + col + " as text)";
  const std::string before(Ascii::TrimBlanks(term.beforeValue));
  const std::string after(Ascii::TrimBlanks(term.afterValue));
  switch (term.fieldType) {
    // Kinds 1 and 4 are the same contains test on afterValue, which is left untrimmed so that
    // blanks typed by the user become part of the pattern.
    case 1:
    case 4:
      return text + " like " + ContainsLiteral(term.afterValue, dialect);
    case 2: {
      // Dates compare only with columns that hold dates or their text.
      if (column->kind == ColumnKind::Number) return {};
      const bool from = IsDateBound(before);
      const bool to = IsDateBound(after);
      // With both bounds the test runs from the start literal to the end of the upper day. One
      // bound gives a one-sided test, and no valid bound drops the term.
      if (from && to) {
        return "(" + col + " between " + dialect.DateLiteral(before) + " and " +
               dialect.EndOfDay(after) + ")";
      }
      if (to) return col + " <= " + dialect.EndOfDay(after);
      if (from) return col + " >= " + dialect.DateLiteral(before);
      return {};
    }
    case 3: {
      if (column->kind != ColumnKind::Number) return {};
      const std::optional<std::string> to = NumberBound(after);
      // A beforeValue of "=" asks for equality, for example "=" and "5" give Article.Clicks = 5.
      // Without a valid afterValue the term drops out.
      if (before == "=") return to ? col + " = " + *to : std::string();
      const std::optional<std::string> from = NumberBound(before);
      // For example, bounds 1 and 10 give (Article.Clicks between 1 and 10).
      if (from && to) return "(" + col + " between " + *from + " and " + *to + ")";
      if (to) return col + " <= " + *to;
      if (from) return col + " >= " + *from;
      return {};
    }
    // Kind 5 tests presence. An afterValue that reads as zero ("0", "0.0") asks for empty or null;
    // any other value, including empty text, asks for non-empty text.
    case 5: {
      const std::optional<std::string> number = NumberBound(term.afterValue);
      const bool zero = number && std::stod(*number) == 0;
      if (zero) return "(" + text + " = '' or " + col + " is null)";
      return text + " <> ''";
    }
    default:
      return {};
  }
}

// The comparison of a custom-field term: the article has a value of that field containing A.
// Only text kinds compare anything; a field no channel has matches no article.
std::string CustomComparison(const ConditionTerm& term, const Dialect& dialect) {
  if (term.fieldType != 1 && term.fieldType != 4) return {};
  // The field name is quoted through TextLiteral, and the subquery is tied to the outer Article
  // row through ArticleID.
  return "exists (select 1 from FieldContent join CustomField on FieldContent.FieldID = "
         "CustomField.FieldID where FieldContent.ArticleID = Article.ArticleID and "
         "CustomField.FieldName = " +
         TextLiteral(term.fieldName) + " and FieldContent.Content like " +
         ContainsLiteral(term.afterValue, dialect) + ")";
}

}  // namespace

// Example: custom type 8 gives kind 2 (date range), type 10 gives kind 3 (number range), and types
// 2 and 3 give kind 5 (presence). CustomComparison compares only kinds 1 and 4, so terms of the
// other kinds on a custom field are stored but add no comparison.
int32_t D_CMaster::CustomKind(int32_t customFieldType) {
  switch (customFieldType) {
    case 1:
    case 9:
      return 1;
    case 2:
    case 3:
      return 5;
    case 4:
    case 5:
    case 6:
    case 7:
      return 4;
    case 8:
      return 2;
    case 10:
      return 3;
    default:
      return 0;
  }
}

// For kind 3, "=" counts as empty: ("=", "") gives false, ("=", "5") gives true, and ("1", "")
// gives true.
bool D_CMaster::IsFilled(int32_t kind, const std::string& beforeValue,
                         const std::string& afterValue) {
  switch (kind) {
    case 1:
    case 4:
    case 5:
      return !afterValue.empty();
    case 2:
      return !beforeValue.empty() || !afterValue.empty();
    case 3:
      return (beforeValue != "=" && !beforeValue.empty()) || !afterValue.empty();
    default:
      return false;
  }
}

void D_CMaster::Insert(Connection& conn) {
  Chained("D_CMaster.Insert()", [&] {
    // CMasterSQL starts empty. ConditionCount refuses the condition until CreateSQL fills it.
    id_ = static_cast<int32_t>(conn.Insert("ConditionMaster", "CMasterID",
                                           {{"CMasterChannelID", Variant(channelId_)},
                                            {"CMasterName", Variant(name_)},
                                            {"CMasterDescription", Variant(description_)},
                                            {"CMasterSQL", Variant("")}}));
  });
}

void D_CMaster::Update(Connection& conn) {
  const int64_t changed = Chained("D_CMaster.Update()", [&] {
    return conn.Execute(
        "update ConditionMaster set CMasterName = ?, CMasterDescription = ? where CMasterID = ?",
        {Variant(name_), Variant(description_), Variant(id_)});
  });
  // Zero changed rows means there is no row with this id.
  if (changed == 0) Raise(ErrNo::Input, "CMasterID", "无此条件！");
}

void D_CMaster::AddTerm(Connection& conn, const ConditionTerm& term) {
  Chained("D_CMaster.AddTerm()", [&] {
    // id_ must already be set by Insert or SetCMasterID. The term joins terms_ only after the row
    // is stored.
    conn.Execute(
        "insert into ConditionGuest (CMasterID, CGuestFieldName, CGuestBeforeValue, "
        "CGuestAfterValue, CGuestFieldType, CGuestSource, CGuestSQLType) values (?, ?, ?, ?, ?, "
        "?, ?)",
        {Variant(id_), Variant(term.fieldName), Variant(term.beforeValue), Variant(term.afterValue),
         Variant(term.fieldType), Variant(term.source), Variant(term.sqlType)});
    terms_.push_back(term);
  });
}

void D_CMaster::CreateSQL(Connection& conn) {
  try {
    // Stored terms are read only when no term was added through this object, so after a single
    // AddTerm only terms_ count.
    std::vector<ConditionTerm> terms = terms_;
    if (terms.empty()) {
      RecordSet rs = conn.Query(
          "select CGuestFieldName, CGuestBeforeValue, CGuestAfterValue, CGuestFieldType, "
          "CGuestSource, CGuestSQLType from ConditionGuest where CMasterID = ?",
          {Variant(id_)});
      for (; !rs.Eof(); rs.MoveNext()) {
        ConditionTerm t;
        t.fieldName = rs.Text(0);
        t.beforeValue = rs.Text(1);
        t.afterValue = rs.Text(2);
        t.fieldType = static_cast<int32_t>(rs.Int(3));
        t.source = static_cast<int32_t>(rs.Int(4));
        t.sqlType = rs.Text(5);
        terms.push_back(std::move(t));
      }
    }
    const Dialect& dialect = conn.GetDialect();
    // "(1=1" lets every comparison start with its connective. For example, standard term A with
    // "and" and custom term B with "or" give "from Article where (1=1 and A or B)", which SQL
    // reads as ((1=1 and A) or B).
    std::string sql = "from Article where (1=1";
    // Standard terms first, then custom terms, each in the order they were given.
    for (int source : {0, 1}) {
      for (const ConditionTerm& term : terms) {
        if (term.source != source) continue;
        const std::string comparison =
            source == 0 ? StandardComparison(term, dialect) : CustomComparison(term, dialect);
        if (!comparison.empty()) sql += " " + Connective(term.sqlType) + " " + comparison;
      }
    }
    sql += ")";
    // The row is written before sql_ is set, so a failure leaves sql_ unchanged. Any error is
    // passed to ChainError under this method's name.
    conn.Execute("update ConditionMaster set CMasterSQL = ? where CMasterID = ?",
                 {Variant(sql), Variant(id_)});
    sql_ = std::move(sql);
  } catch (...) {
    SystemCommon::ChainError(CurrentError(), "D_CMaster.CreateSQL()", "产生条件语句");
  }
}

}  // namespace tavro
