#pragma once
// Page class XMLMessage: the signed-in administrator's received or sent box as a paged,
// filtered XML list. Only reads.

#include "host/Registry.h"

namespace tavro {

class XMLMessage : public PageObject {
 public:
  void MessageList();
};

}  // namespace tavro
