#pragma once
// Page class XMLCondition: the paged list of saved conditions, newest first; one condition with
// its terms for the edit form; how many articles a condition selects. Only reads.

#include "host/Registry.h"

namespace tavro {

class XMLCondition : public PageObject {
 public:
  void ConditionList();
  // Query CMasterID (0 or absent: a new condition): the condition, its stored terms and the
  // site's custom fields (name and type, once each) the form offers.
  void ConditionView();
  // Query CMasterID: how many different articles the stored selection names, and how many of
  // them are published.
  void ConditionCount();
};

}  // namespace tavro
