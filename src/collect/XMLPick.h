#pragma once
// Page class XMLPick: the paged list of collection rules.

#include "host/Registry.h"

namespace tavro {

class XMLPick : public PageObject {
 public:
  // The rules, newest first (a super administrator sees every rule, others the rules of the
  // channels they hold a right on). Reads only.
  void List();
  // Query PickID: every stored field of one rule for the rule form, the flags written "True" or
  // "False" (super administrator, who alone may change rules). Reads only.
  void Rule();
};

}  // namespace tavro
