#pragma once
// Page class ActionSystemAdmin: administrator accounts and their team memberships (super
// administrator only).

#include "host/Registry.h"

namespace tavro {

class ActionSystemAdmin : public PageObject {
 public:
  // Form AdminName, Password, IsAdmin, Description: a new account.
  void Insert();
  // Form AdminID, IsAdmin, Description: the flag and description of an account.
  void Update();
  // Request Admin (IDs separated by ","): the accounts with their memberships and rights.
  void Delete();
  // Query AdminName: writes the account's ID or "false".
  void IsExitByName();
  // Form AdminID, TeamID: a membership added.
  void ATRInsert();
  // Query AdminID, TeamID: a membership removed.
  void ATRDelete();
};

}  // namespace tavro
