#pragma once
// Page class ActionChannelAdditive: the extra pages of a channel or of the site (add, change,
// delete); super-administrator right. It reports its errors as ActionAdditive.

#include "host/Registry.h"

namespace tavro {

class ActionChannelAdditive : public PageObject {
 public:
  // Insert and Update write nothing on success: the calling page decides what follows.
  void Insert();
  void Update();
  // Deletes the row (the generated file stays) and sends the browser back to the channel view.
  void Delete();
};

}  // namespace tavro
