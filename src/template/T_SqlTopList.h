#pragma once
// <!--tavro:SqlTopList SqlText='select ...' Number='10'-->item<!--/tavro:SqlTopList-->: the rows
// of a query written in the template, each shown through the SqlField tags of the item.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/TagBase.h"

namespace tavro {

class T_SqlField;

class T_SqlTopList final : public TagBase {
 public:
  T_SqlTopList();
  ~T_SqlTopList() override;

  void Init(std::string_view tagBlock) override;
  std::string Parse();

  const std::string& SqlText() const { return sqlText_; }
  int32_t Number() const { return number_; }
  int32_t Cols() const { return cols_; }
  const std::string& EnterTag() const { return enterTag_; }

 private:
  void GetTagInfo();
  static std::string ProcessSqlText(std::string_view text);

  std::string sqlText_;
  int32_t number_ = 10;
  int32_t cols_ = 1;
  std::string enterTag_;
  std::string item_;
  std::vector<std::string> fieldTexts_;
  std::vector<std::unique_ptr<T_SqlField>> fields_;
};

}  // namespace tavro
