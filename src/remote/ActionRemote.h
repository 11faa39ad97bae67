#pragma once
// Page class ActionRemote: commands of remote synchronisation (remote sites, file and content
// lists, runs and the change journal).

#include "host/Registry.h"

namespace tavro {

class ActionRemote : public PageObject {
 public:
  // ---- Change journal ----
  // Purges the journal entries up to the end of the day posted in StartTime (super
  // administrator).
  void DeleteSynchroInfo();
};

}  // namespace tavro
