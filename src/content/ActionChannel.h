#pragma once
// Page class ActionChannel: the channel tree commands (add, change, reorder, delete, and the
// parent-path query of the add form). The publishing commands of the class are defined in
// src/publish.

#include <string_view>

#include "host/Registry.h"

namespace tavro {

// A server variable that only an in-process front end can set (the HTTP host names request
// headers HTTP_*): "1" makes PublicAll leave the site index to its caller, which publishes it
// once after several channels (`tavro publish --all`).
inline constexpr std::string_view kSiteIndexLater = "TAVRO_SITE_INDEX_LATER";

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
  // descendants, and the site index (unless kSiteIndexLater). Warns of channels sharing a folder.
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
