#pragma once
// <!--tavro:CustomField FieldName='price' FieldType='0' Length='8'/-->: the value of one of the
// article's custom fields.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Variant.h"
#include "template/TagBase.h"

namespace tavro {

// The value formatting CustomField and SqlField share: FieldType 0 text (Length, SpareText),
// 1 picture (IsSmall), 2 date (DateFormat).
struct FieldFormat {
  int32_t fieldType = 0;
  int32_t length = 0;
  std::string spareText;
  bool isSmall = false;
  int32_t dateFormat = 0;

  // Reads FieldType and the attributes of that type from the tag's opening comment.
  void Read(std::string_view opening);
  std::string Apply(const Variant& value) const;
};

class T_CustomField final : public TagBase {
 public:
  void Init(std::string_view tagBlock) override;
  std::string Parse();

  const std::string& FieldName() const { return fieldName_; }
  const FieldFormat& Format() const { return format_; }

 private:
  std::string fieldName_;
  FieldFormat format_;
};

}  // namespace tavro
