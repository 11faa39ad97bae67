#pragma once
// Page class ActionChannelPurview: the per-channel rights of accounts and teams, as the rights
// editor reads and sets them. On the wire a right is one digit: "0" none, "1" content entry
// ("AF002"), "2" channel administrator ("AF001").

#include "host/Registry.h"

namespace tavro {

class ActionChannelPurview : public PageObject {
 public:
  // Query ChannelID, AdminID / TeamID: writes "0", "1" or "2".
  void GetAdminP();
  void GetTeamP();
  // Query ChannelID, AdminID / TeamID, PCode: replaces the right; writes "1", or "0" on failure.
  void SetAdminP();
  void SetTeamP();
  // Query ChannelID, AdminID, TeamID: copies the account's (else the team's) right on the
  // channel to every channel below it; writes "1", or "0" on failure.
  void UseInChild();

 private:
  void GetRight(bool team);
  void SetRight(bool team);
};

}  // namespace tavro
