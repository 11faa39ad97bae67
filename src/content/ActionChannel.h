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

  // ---- Publishing (src/publish/ActionChannelPublish.cpp) ----
  // The channel's index chain and the site index.
  void PublicIndex();
  // Every article of the channel's leaf channels, the indexes of its ancestors and
  // descendants, and the site index.
  void PublicAll();
  // The extra pages in AdditiveList, written into the channel's folder (0: the web root).
  void CreateAdditive();
  // The site index page.
  void CreateIndex();
  // Set or clear the channel's closed flag.
  void CloseChannel();
  void OpenChannel();
  // Removes the sub-folders of the channel's upload folder that none of its articles uses.
  void ClearFiles();
};

}  // namespace tavro
