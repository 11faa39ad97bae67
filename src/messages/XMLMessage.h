#pragma once
// Page class XMLMessage: the signed-in administrator's received or sent box as a paged,
// filtered XML list. Only reads.

#include "host/Registry.h"

namespace tavro {

class XMLMessage : public PageObject {
 public:
  void MessageList();
  // The accounts a message can be sent to, by name: records of AdminID and AdminName, sorted
  // by name (any signed-in administrator).
  void Receivers();
  // The number of unread messages in the signed-in administrator's received box, as text.
  void UnreadCount();
};

}  // namespace tavro
