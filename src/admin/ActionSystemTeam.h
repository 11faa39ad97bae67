#pragma once
// Page class ActionSystemTeam: teams of administrators and their members (super administrator
// only).

#include "host/Registry.h"

namespace tavro {

class ActionSystemTeam : public PageObject {
 public:
  // Form teamName, Description: a new team.
  void Insert();
  // Form teamID, Description: the description of a team.
  void Update();
  // Request Team (IDs separated by ","): the teams with their memberships and rights.
  void Delete();
  // Query teamName: writes the team's ID or "false".
  void IsExitByName();
  // Form AdminID, TeamID: a membership added.
  void ATRInsert();
  // Query AdminID, TeamID: a membership removed.
  void ATRDelete();
};

}  // namespace tavro
