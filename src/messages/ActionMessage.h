#pragma once
// Page class ActionMessage: internal messages between administrators (send, mark read, delete,
// export a box as text). Every command needs a signed-in administrator and works only on the
// copies that administrator holds.

#include "host/Registry.h"

namespace tavro {

class ActionMessage : public PageObject {
 public:
  // One copy per receiver for the receiver and one for the sender, all in one transaction.
  void SendMessage();
  // Writes "1" when the holder's copy was marked read, "0" on any failure.
  void Readed();
  void Delete();
  // Answers the box (received or sent, within the dates) as a text file; with IsDelete 1 the
  // exported copies are deleted afterwards.
  void BackUp();
};

}  // namespace tavro
