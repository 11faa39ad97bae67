#pragma once
// <!--tavro:ChannelField FieldName='channelname'/-->: one column of a channel.

#include <cstdint>
#include <string>
#include <string_view>

#include "template/TagBase.h"

namespace tavro {

class T_ChannelField final : public TagBase {
 public:
  // 0: the tag stands directly in a page (reads the ChannelID attribute); 1: inside a list
  // item (reads Type instead; the list sets ChannelID per row).
  int32_t UseType() const { return useType_; }
  void SetUseType(int32_t useType) { useType_ = useType; }
  // "downchannel" or "selfchannel" (from the Type attribute when UseType is not 0).
  const std::string& ChannelType() const { return channelType_; }

  void Init(std::string_view tagBlock) override;
  std::string Parse();

  const std::string& FieldName() const { return fieldName_; }

 private:
  int32_t useType_ = 0;
  std::string channelType_ = "selfchannel";
  std::string fieldName_ = "channelname";
};

}  // namespace tavro
