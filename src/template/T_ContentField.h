#pragma once
// <!--tavro:ContentField FieldName='title' Length='20' SpareText='...'/-->: one standard
// column of an article row.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "template/TagBase.h"

namespace tavro {

class RecordSet;

// One article as the field tags read it, by position:
//  0 ArticleID  1 ChannelID  2 Title  3 Source  4 SourcePath  5 Author  6 Keywords  7 Summary
//  8 Content  9 ImagePath  10 IsIndexShow  11 IsTop  12 IsCommend  13 IsRelease
//  14 ArticlePath  15 PublicTime (lists) or AddTime (article pages, related lists)
//  16 Clicks  17 InsertManID (the editor)
using ArticleRow = std::vector<Variant>;

class T_ContentField final : public TagBase {
 public:
  // The select list of an article row: ArticleID, ..., Clicks, InsertManID, with AddTime or
  // PublicTime at position 15; `table` (for example "Article.") is put before every column.
  static std::string RowColumns(bool addTime, std::string_view table = "");
  // The current record of a query over RowColumns (from column `first` on) as a row; the four
  // flags become booleans.
  static ArticleRow ReadRow(const RecordSet& rs, int first = 0);

  // Context set by list tags.
  int32_t UseType() const { return useType_; }
  void SetUseType(int32_t useType) { useType_ = useType; }
  bool IsTop() const { return isTop_; }
  void SetIsTop(bool isTop) { isTop_ = isTop; }
  const std::string& TopText() const { return topText_; }
  void SetTopText(std::string text) { topText_ = std::move(text); }
  const std::string& TopCss() const { return topCss_; }
  void SetTopCss(std::string css) { topCss_ = std::move(css); }

  void Init(std::string_view tagBlock) override;
  std::string Parse(const ArticleRow& artRecord);

  const std::string& FieldName() const { return fieldName_; }
  int32_t Length() const { return length_; }
  const std::string& SpareText() const { return spareText_; }
  bool IsSmall() const { return isSmall_; }
  int32_t DateFormat() const { return dateFormat_; }

 private:
  void GetTagInfo();
  std::string GetEditor(const Variant& id);

  int32_t useType_ = 0;
  bool isTop_ = false;
  std::string topText_;
  std::string topCss_;

  std::string fieldName_ = "title";
  int32_t length_ = 0;
  std::string spareText_;
  bool isSmall_ = false;
  int32_t dateFormat_ = 0;
};

}  // namespace tavro
