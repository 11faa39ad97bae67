/*
 * Renders one column of a channel's row, chosen by FieldName.
 */
#include "template/T_ChannelField.h"

#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_ChannelField::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_ChannelField.Parse()", [&] {
    fieldName_ = TrimmedAttribute("FieldName");
    if (fieldName_.empty()) fieldName_ = "channelname";
    // useType_ must be set before Init: type 0 reads ChannelID, other types read Type, where
    // anything but "downchannel" counts as selfchannel.
    if (useType_ == 0) {
      const int32_t id = NumberAttribute("ChannelID", 0);
      SetChannelID(id > 0 ? id : 0);
    } else {
      channelType_ = TrimmedAttribute("Type") == "downchannel" ? "downchannel" : "selfchannel";
    }
  });
}

std::string T_ChannelField::Parse() {
  return Chained("T_ChannelField.Parse()", [&]() -> std::string {
    RecordSet rs = Chained("T_Channel.GetRecord()", [&] {
      return Conn().CachedQuery(
          "SELECT ChannelID, ChannelName, ChannelPath, ImagePath FROM Channel WHERE ChannelID = ?",
          {Variant(ChannelID())});
    });
    // A missing channel renders a message rather than raising.
    if (rs.Eof()) return "没有记录";
    if (fieldName_ == "channelid") return rs.Text(0);
    if (fieldName_ == "channelname") return rs.Text(1);
    if (fieldName_ == "channelpath") return rs.Text(2);
    if (fieldName_ == "imagepath") return rs.Text(3);
    // Unknown field names render a message naming the field.
    return "ChannelField标签不支持[" + fieldName_ + "]字段";
  });
}

TAVRO_REGISTER_CLASS(T_ChannelField);

}  // namespace tavro
