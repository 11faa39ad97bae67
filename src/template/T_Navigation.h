#pragma once
// <!--tavro:Navigation Cols='8'/-->: links to the sub-channels of a channel (the top-level
// channels for channel 0), several per line.

#include <cstdint>
#include <string>
#include <string_view>

#include "template/TagBase.h"

namespace tavro {

class T_Navigation final : public TagBase {
 public:
  void Init(std::string_view tagBlock) override;
  std::string Parse();

  bool HasIndex() const { return hasIndex_; }
  const std::string& IndexText() const { return indexText_; }
  const std::string& Linkcss() const { return linkCss_; }
  const std::string& Split() const { return split_; }
  const std::string& SplitCss() const { return splitCss_; }
  const std::string& Target() const { return target_; }
  int32_t Cols() const { return cols_; }

 private:
  void GetTagInfo();

  bool hasIndex_ = true;
  std::string indexText_ = "首页";
  std::string linkCss_;
  std::string split_ = " | ";
  std::string splitCss_;
  std::string target_ = "_Blank";
  int32_t cols_ = 1;
};

}  // namespace tavro
