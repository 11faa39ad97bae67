#pragma once
// Page class ActionPick: collection runs and the rule test, and the administration of the
// collection rules (save, delete, export to and import from a settings file).

#include "host/Registry.h"

namespace tavro {

class ActionPick : public PageObject {
 public:
  // Runs the rules of Pick (a PickID list) for PickNum entries each (AF002 on every rule's
  // channel). Progress lines; one log row.
  void Pick();
  // One step of the rule test for the posted rule form (AF002 on its channel). Progress lines;
  // reads only.
  void PickTest();

  // Adds (Action "ADD") or changes (Action "UPDATE", PickID) a rule from the rule form
  // (super administrator). Redirects to the rule list.
  void SavaConfig();
  // Deletes the rules of Pick (a PickID list; super administrator). Redirects to the list.
  void Delete();
  // Writes the rules of PickID to the settings file FilePath/FileName (super administrator).
  void PickSettingExport();
  // Adds the rules of the settings file XmlPath as new rules (super administrator).
  void PickSettingImport();
};

}  // namespace tavro
