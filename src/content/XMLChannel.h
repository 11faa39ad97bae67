#pragma once
// Page class XMLChannel: the XML documents of the channel pages (a channel's view, the channel
// tree, the channel and extra-page edit forms, the site index settings).

#include <cstdint>
#include <string>

#include "host/Registry.h"

namespace tavro {

class XMLChannel : public PageObject {
 public:
  // The channel's trail, settings and extra pages (AF001 on ChannelID).
  void View();
  // Every channel by position, without a style sheet.
  void ListXML();
  // The channel as the edit form's document (super administrator).
  void Update();
  // The extra page as the edit form's document (super administrator).
  void AdditiveUpdate();
  // The site index settings and the site's own extra pages (super administrator).
  void IndexUpdate();

  // The channel's trail with plain links; an error answers with the error-back form.
  std::string GetPositionURLText(int32_t channelID);
};

}  // namespace tavro
