/*
 * Renders the rows of a query written in the template. Init reads the attributes and reduces the
 * block to its item text. It also builds one T_SqlField for each distinct SqlField tag text found
 * there. Parse checks that the SQL is a select and runs it. For each of up to Number rows it fills
 * a copy of the item with that row's field values, and ColumnBreak joins the items using Cols and
 * EnterTag.
 */
#include "template/T_SqlTopList.h"

#include <algorithm>
#include <cctype>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "store/Store.h"
#include "template/ListCommon.h"
#include "template/T_SqlField.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace tavro {

namespace {

const Regex& SqlFieldPattern() {
  // The non-greedy match stops at the first "/-->", so each SqlField tag matches separately, in
  // any letter case.
  static const Regex pattern("<!--Tavro:SqlField.*?/-->", Regex::Options{.ignoreCase = true});
  return pattern;
}

// Only a query may run: the text starts with "select" after blanks and opening parentheses.
bool IsQuery(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == '(' || std::isspace(static_cast<unsigned char>(sql[i])))) ++i;
  const std::string head = Ascii::Lower(sql.substr(i, 6));
  if (head != "select") return false;
  // "select" must be a whole word: "selection" fails because 'i' follows it, while "select*"
  // passes.
  return i + 6 >= sql.size() ||
         !(std::isalnum(static_cast<unsigned char>(sql[i + 6])) || sql[i + 6] == '_');
}

}  // namespace

T_SqlTopList::T_SqlTopList() = default;
T_SqlTopList::~T_SqlTopList() = default;

void T_SqlTopList::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_SqlTopList.GetTagInfo()", [&] { GetTagInfo(); });
}

std::string T_SqlTopList::ProcessSqlText(std::string_view text) {
  return Chained("T_SqlTopList.ProcessSqlText()",
                 [&] { return TemplateCommon::ReplaceAll(text, "\\'", "'"); });
}

void T_SqlTopList::GetTagInfo() {
  sqlText_ = ProcessSqlText(Attribute("SqlText"));
  number_ = NumberAttribute("Number", 0);
  // A missing, zero or negative Number gives 10 rows.
  if (number_ <= 0) number_ = 10;
  cols_ = ColsAttribute(Attribute("Cols"));
  enterTag_ = Attribute("EnterTag");
  item_ = TemplateCommon::StripBlock(TagBlock());
  fieldTexts_.clear();
  fields_.clear();
  for (RegexMatch& m : SqlFieldPattern().FindAll(item_)) {
    // Repeated texts are skipped, so fieldTexts_ and fields_ stay parallel by index. The renderer
    // in Parse depends on this when it calls fields_[index].
    if (std::find(fieldTexts_.begin(), fieldTexts_.end(), m.value) != fieldTexts_.end()) continue;
    auto field = std::make_unique<T_SqlField>();
    field->Init(m.value);
    fieldTexts_.push_back(std::move(m.value));
    fields_.push_back(std::move(field));
  }
}

std::string T_SqlTopList::Parse() {
  return Chained("T_SqlTopList.Parse()", [&]() -> std::string {
    RecordSet rs = Chained("T_SqlTopList.GetRecordSet()", [&] {
      if (!IsQuery(sqlText_)) {
        Raise(ErrNo::Template, "SqlText", "SqlTopList标签只能执行查询语句！！");
      }
      return Conn().Query(sqlText_);
    });
    std::string out;
    ColumnBreak breaker(cols_, enterTag_);
    // The loop stops after Number rows or at the end of the results. MoveNext runs after each item
    // is built.
    for (int32_t n = 0; n < number_ && !rs.Eof(); ++n, rs.MoveNext()) {
      std::string item = TagReplacer::ReplaceNaive(
          item_, fieldTexts_, [&](size_t index) { return fields_[index]->Parse(rs); });
      breaker.Append(out, item);
    }
    return out;
  });
}

TAVRO_REGISTER_CLASS(T_SqlTopList);

}  // namespace tavro
