/*
 * Gives one column of the current SqlTopList row. Init reads FieldName and the format attributes,
 * and Parse looks up the column in the caller's record set and formats it.
 */
#include "template/T_SqlField.h"

#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_SqlField::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_SqlField.Parse()", [&] {
    fieldName_ = TrimmedAttribute("FieldName");
    format_.Read(Opening());
  });
}

std::string T_SqlField::Parse(const RecordSet& myRs) {
  return Chained("T_SqlField.Parse()", [&]() -> std::string {
    if (myRs.Eof()) return {};
    // A numeric FieldName such as '2' selects Field(2) by position. Any other name selects by
    // column name.
    const std::optional<int32_t> position = TemplateCommon::AttributeInt(fieldName_);
    const Variant value = position ? myRs.Field(*position) : myRs.Field(fieldName_);
    return format_.Apply(value);
  });
}

TAVRO_REGISTER_CLASS(T_SqlField);

}  // namespace tavro
