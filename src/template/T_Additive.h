#pragma once
// <!--tavro:Additive AdditiveName='footer'/--> or AdditiveID='3': includes one of the extra
// pages, the one of the nearest channel that has a page of that name.

#include <cstdint>
#include <string>
#include <string_view>

#include "template/TagBase.h"

namespace tavro {

class T_Additive final : public TagBase {
 public:
  void Init(std::string_view tagBlock) override;
  std::string Parse();

  int32_t AdditiveID() const { return additiveId_; }
  const std::string& AdditiveName() const { return additiveName_; }

 private:
  void GetTagInfo();
  std::string GetChannelPath(int32_t channelId);

  int32_t additiveId_ = 0;
  std::string additiveName_;
};

}  // namespace tavro
