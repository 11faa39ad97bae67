#pragma once
// Page class XMLCondition: the paged list of saved conditions, newest first. Only reads.

#include "host/Registry.h"

namespace tavro {

class XMLCondition : public PageObject {
 public:
  void ConditionList();
};

}  // namespace tavro
