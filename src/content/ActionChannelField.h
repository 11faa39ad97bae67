#pragma once
// Page class ActionChannelField: a channel's custom article fields (add, change, delete), the
// standard fields its editing form hides, and copying both to the channels below it. Every
// command needs the super-administrator right.

#include <memory>

#include "host/Registry.h"

namespace tavro {

class ActionRemote;

class ActionChannelField : public PageObject {
 public:
  void Insert();
  void Update();
  // Deletes the field with its values in every article, in one transaction.
  void Delete();
  // Stores the posted Checkbox names (blanks removed) as the channel's HideFields.
  void HideField();
  // Copies the channel's fields and HideFields to its sub-channels: UseType 0 every channel
  // below it, 1 the direct children, 2 the lowest ones.
  void UseInChidlren();

  // Object property: created on first read when unset, replaceable by reference, released with
  // this object. No command uses it.
  tavro::ActionRemote& ActionRemote();
  void SetActionRemote(std::shared_ptr<tavro::ActionRemote> remote);

 private:
  std::shared_ptr<tavro::ActionRemote> actionRemote_;
};

}  // namespace tavro
