/*
 * Turns one article row into the text of one ContentField tag. RowColumns and ReadRow fix the row
 * layout: select columns in kColumns order, then copy the current record into a vector of
 * Variants, with the four flag columns turned into booleans. Init reads the tag's attributes
 * through GetTagInfo. Parse then picks a position of the row by fieldName_ and formats it, and it
 * uses the top-article settings a list tag has set beforehand. The editor field alone goes back to
 * the database, through GetEditor.
 */
#include "template/T_ContentField.h"

#include <array>
#include <cmath>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {
namespace {

// The order here is the ArticleRow layout that ReadRow, Parse and every query built by RowColumns
// share; position 15 is swapped for AddTime on request.
constexpr std::array<std::string_view, 18> kColumns = {
    "ArticleID", "ChannelID", "Title",       "Source",     "SourcePath",  "Author",
    "Keywords",  "Summary",   "Content",     "ImagePath",  "IsIndexShow", "IsTop",
    "IsCommend", "IsRelease", "ArticlePath", "PublicTime", "Clicks",      "InsertManID"};

// Positions of the four flag columns within kColumns, used by ReadRow to normalise them and by
// Parse to print them.
constexpr size_t kIsIndexShow = 10, kIsTop = 11, kIsCommend = 12, kIsRelease = 13;

// A row shorter than the position asked for yields a shared empty Variant instead of reading past
// the end.
const Variant& At(const ArticleRow& row, size_t position) {
  static const Variant empty;
  return position < row.size() ? row[position] : empty;
}

// A flag as stored: booleans, 0/1 numbers, or the words True/False.
bool Flag(const Variant& v) {
  // Text is trimmed and lowercased first, so " TRUE " is true and "2" is true, while text that
  // ParseNumber gives no value for counts as false.
  if (v.IsBool()) return v.ToBool();
  if (v.IsInt()) return v.ToInt64() != 0;
  if (v.IsDouble()) return v.ToDouble() != 0;
  if (v.IsText()) {
    const std::string t = Ascii::Lower(Ascii::TrimSpaces(v.ToText()));
    if (t == "true") return true;
    const auto n = TemplateCommon::ParseNumber(t);
    return n && *n != 0;
  }
  return false;
}

std::string FlagText(const Variant& v) {
  // A null or empty flag prints nothing, not "False".
  if (v.IsNull() || v.IsEmpty()) return {};
  return Flag(v) ? "True" : "False";
}

bool IsNumber(const Variant& v) {
  if (v.IsInt() || v.IsDouble()) return true;
  if (v.IsText()) return TemplateCommon::ParseNumber(v.ToText()).has_value();
  return false;
}

}  // namespace

// For example, RowColumns(true, "Article.") gives "Article.ArticleID, Article.ChannelID, ...,
// Article.AddTime, Article.Clicks, Article.InsertManID".
std::string T_ContentField::RowColumns(bool addTime, std::string_view table) {
  std::string list;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i) list += ", ";
    list += table;
    list += i == 15 && addTime ? std::string_view("AddTime") : kColumns[i];
  }
  return list;
}

ArticleRow T_ContentField::ReadRow(const RecordSet& rs, int first) {
  ArticleRow row;
  // Positions count from `first`, so the flag positions refer to the row and not to the query's
  // columns; when `first` reaches FieldCount the row is empty.
  const int count = rs.FieldCount() - first;
  if (count > 0) row.reserve(count);
  for (int i = 0; i < count; ++i) {
    Variant v = rs.Field(first + i);
    // Null and empty flags are left as they are, so FlagText can still tell them from false.
    if ((i == kIsIndexShow || i == kIsTop || i == kIsCommend || i == kIsRelease) && !v.IsNull() &&
        !v.IsEmpty())
      v = Variant(Flag(v));
    row.push_back(std::move(v));
  }
  return row;
}

void T_ContentField::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_ContentField.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_ContentField::GetTagInfo() {
  fieldName_ = TrimmedAttribute("FieldName");
  if (fieldName_.empty()) fieldName_ = "title";
  // Every option is reset, so a tag object that is initialised again keeps nothing from its
  // previous tag.
  isSmall_ = false;
  length_ = 0;
  spareText_.clear();
  dateFormat_ = 0;
  if (fieldName_ == "imagepath") isSmall_ = TrueOrOneAttribute("IsSmall");
  // Length and SpareText apply only to text fields; a negative Length becomes 0.
  if (fieldName_ != "imagepath" && fieldName_ != "publictime") {
    length_ = NumberAttribute("Length", 0);
    if (length_ < 0) length_ = 0;
    spareText_ = Attribute("SpareText");
  }
  if (fieldName_ == "publictime") {
    dateFormat_ = NumberAttribute("DateFormat", 0);
    // A DateFormat outside 0..3 falls back to 0.
    if (dateFormat_ < 0 || dateFormat_ > 3) dateFormat_ = 0;
  }
}

std::string T_ContentField::Parse(const ArticleRow& artRecord) {
  return Chained("T_ContentField.Parse()", [&]() -> std::string {
    using TemplateCommon::CutText;
    const std::string& f = fieldName_;
    auto text = [&](size_t position) { return At(artRecord, position).ToText(); };
    if (f == "title") {
      std::string title = CutText(text(2), length_, spareText_);
      // The top marking needs both the row's IsTop flag and SetIsTop from the list; the title is
      // then wrapped in a span of class topCss_ with topText_ appended.
      if (Flag(At(artRecord, kIsTop)) && isTop_) {
        title = "<span class=\"" + topCss_ + "\">" + title + " " + topText_ + "</span>";
      }
      return title;
    }
    if (f == "source") {
      std::string source = CutText(text(3), length_, spareText_);
      return source.empty() ? "不详" : source;
    }
    if (f == "sourcepath") return text(4);
    if (f == "author") {
      std::string author = text(5);
      return author.empty() ? "不详" : author;
    }
    if (f == "keywords") return CutText(text(6), length_, spareText_);
    if (f == "summary") return CutText(text(7), length_, spareText_);
    if (f == "content") return CutText(text(8), length_, spareText_);
    if (f == "imagepath") return TemplateCommon::FullImagePath(text(9), isSmall_);
    // Position 15 holds PublicTime or AddTime, whichever the query selected.
    if (f == "publictime") return TemplateCommon::FormatDateValue(At(artRecord, 15), dateFormat_);
    if (f == "articleid") return text(0);
    if (f == "channelid") return text(1);
    if (f == "isindexshow") return FlagText(At(artRecord, kIsIndexShow));
    if (f == "istop") return FlagText(At(artRecord, kIsTop));
    if (f == "iscommend") return FlagText(At(artRecord, kIsCommend));
    if (f == "isrelease") return FlagText(At(artRecord, kIsRelease));
    if (f == "articlepath") return text(14);
    if (f == "clicks") return text(16);
    if (f == "editor") return GetEditor(At(artRecord, 17));
    // An unknown field name yields a message naming it instead of an empty string.
    return "ContentField标签不支持" + f + "属性值";
  });
}

std::string T_ContentField::GetEditor(const Variant& id) {
  return Chained("T_ContentField.GetEditor()", [&]() -> std::string {
    if (!IsNumber(id)) return "不详";
    const double n = id.IsText() ? *TemplateCommon::ParseNumber(id.ToText()) : id.ToDouble();
    // This catches NaN as well as huge values; the cast below drops any fraction, so 3.7 looks up
    // AdminID 3.
    if (!(std::abs(n) < 1e15)) return "不详";
    RecordSet rs = Conn().CachedQuery("SELECT AdminName FROM Admin WHERE AdminID = ?",
                                      {Variant(static_cast<int64_t>(n))});
    if (rs.Eof()) return "不详";
    return rs.Text(0);
  });
}

TAVRO_REGISTER_CLASS(T_ContentField);

}  // namespace tavro
