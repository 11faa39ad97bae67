#pragma once
// <!--tavro:SqlField FieldName='title' Length='20'/-->: a column of the current row of the
// SqlTopList query, by name or, when the name is a number, by position.

#include <string>
#include <string_view>

#include "template/T_CustomField.h"
#include "template/TagBase.h"

namespace tavro {

class RecordSet;

class T_SqlField final : public TagBase {
 public:
  void Init(std::string_view tagBlock) override;
  // The record set positioned on the current row; an empty record set gives empty text.
  std::string Parse(const RecordSet& myRs);

  const std::string& FieldName() const { return fieldName_; }
  const FieldFormat& Format() const { return format_; }

 private:
  std::string fieldName_;
  FieldFormat format_;
};

}  // namespace tavro
