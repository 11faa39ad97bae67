#pragma once
// <!--tavro:TopList Type='new' number='10'-->item<!--/tavro:TopList-->: the newest, hottest,
// recommended or condition-selected published articles of a channel subtree or the site.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "template/ListCommon.h"
#include "template/TagBase.h"

namespace tavro {

class T_Index final : public TagBase {
 public:
  // ChannelID (TagBase): read from the tag only when it is 0 on entry to Init; 0 = whole site.
  void Init(std::string_view tagBlock) override;
  std::string Parse();

  const std::string& Type() const { return type_; }
  const std::string& ConditionName() const { return conditionName_; }
  bool IsTop() const { return isTop_; }
  const std::string& TopText() const { return topText_; }
  bool HasImage() const { return hasImage_; }
  int32_t Number() const { return number_; }
  int32_t Cols() const { return cols_; }
  const std::string& EnterTag() const { return enterTag_; }

 private:
  void GetTagInfo();
  std::vector<ArticleRow> GetRecords(const ChannelTree* tree);
  std::string ChannelCondition(const ChannelTree* tree) const;

  std::string type_ = "new";
  std::string conditionName_;
  bool isTop_ = false;
  std::string topText_;
  bool hasImage_ = false;
  int32_t number_ = 10;
  int32_t cols_ = 1;
  std::string enterTag_;
  ArticleItemTemplate item_;
};

}  // namespace tavro
