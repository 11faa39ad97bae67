/*
 * Formats custom-field values and renders the CustomField tag. FieldFormat::Read keeps only the
 * attributes of the chosen FieldType, and Apply formats a value by that type. T_CustomField::Init
 * reads FieldName and the format. Parse fetches this article's content for a field of that name
 * and formats it.
 */
#include "template/T_CustomField.h"

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void FieldFormat::Read(std::string_view opening) {
  using namespace TemplateCommon;
  auto attr = [&](std::string_view name) { return GetAttribute(name, opening); };
  *this = FieldFormat{};
  // A FieldType outside 0..2 falls back to text.
  fieldType = AttributeInt(attr("FieldType")).value_or(0);
  if (fieldType < 0 || fieldType > 2) fieldType = 0;
  switch (fieldType) {
    case 0:
      length = AttributeInt(attr("Length")).value_or(0);
      spareText = attr("SpareText");
      break;
    case 1: {
      const std::string small = std::string(Ascii::TrimSpaces(attr("IsSmall")));
      // Only "true" or "1", after trimming, turn on the small picture.
      isSmall = small == "true" || small == "1";
      break;
    }
    default:
      dateFormat = AttributeInt(attr("DateFormat")).value_or(0);
      if (dateFormat < 0 || dateFormat > 3) dateFormat = 0;
      break;
  }
}

std::string FieldFormat::Apply(const Variant& value) const {
  switch (fieldType) {
    case 1:
      return TemplateCommon::FullImagePath(value.ToText(), isSmall);
    case 2:
      return TemplateCommon::FormatDateValue(value, dateFormat);
    default:
      return TemplateCommon::CutText(value.ToText(), length, spareText);
  }
}

void T_CustomField::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_CustomField.Parse()", [&] {
    fieldName_ = TrimmedAttribute("FieldName");
    format_.Read(Opening());
  });
}

std::string T_CustomField::Parse() {
  return Chained("T_CustomField.Parse()", [&]() -> std::string {
    // The first value found for a field of that name, whatever channel the field belongs to.
    RecordSet rs = Conn().Query(
        "SELECT FieldContent.Content FROM FieldContent INNER JOIN CustomField"
        " ON FieldContent.FieldID = CustomField.FieldID"
        " WHERE lower(CustomField.FieldName) = ? AND FieldContent.ArticleID = ?"
        " ORDER BY CustomField.FieldID, FieldContent.PKid",
        {Variant(Ascii::Lower(fieldName_)), Variant(ArticleID())});
    // Both names are lowercased before comparing, so FieldName='Price' matches a field stored as
    // "price". When no row matches, a message naming the field is returned.
    if (rs.Eof()) return "没有[" + fieldName_ + "]自定义字段！！";
    return format_.Apply(rs.Field(0));
  });
}

TAVRO_REGISTER_CLASS(T_CustomField);

}  // namespace tavro
