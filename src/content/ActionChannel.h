#pragma once
// Page class ActionChannel: the channel tree commands (add, change, reorder, delete, and the
// parent-path query of the add form). The publishing commands of the class are defined in
// src/publish.

#include "host/Registry.h"

namespace tavro {

class ActionChannel : public PageObject {
 public:
  // Adds a channel as the last child of ParentID (super administrator).
  void Insert();
  // Changes the settings of ChannelID; removes the old index pages when IndexPage changes.
  void Update();
  // Moves ChannelID among its siblings: OrderType "up"/"down" by DOrder places, "top", "bottom".
  void Order();
  // Deletes ChannelID (query string) with its articles, extra pages, fields and rights, and
  // removes its folders when they are its own.
  void Delete();
  // <node ChannelPath='...' ImagePath='...' /> of the channel in the query string.
  void GetParentPath();
};

}  // namespace tavro
