#pragma once
// Page class ActionCondition: saved list conditions (add, change, delete); super-administrator
// right. A condition's terms come from the form; its selection text is built from them.

#include "host/Registry.h"

namespace tavro {

class ActionCondition : public PageObject {
 public:
  void Insert();
  // Replaces name, description and every term of an existing condition.
  void Update();
  void Delete();
};

}  // namespace tavro
