#pragma once
// Page class ActionArchive: exporting a channel's articles into an archive file below /backup,
// browsing an archive, and importing its records into a channel (super administrator).

#include "host/Registry.h"

namespace tavro {

class ActionArchive : public PageObject {
 public:
  // Writes the articles of ChannelID between StartTime and EndTime into FilePath + FileName,
  // their upload folders beside it; optionally deletes them afterwards. Progress lines.
  void ArticleExport();
  // One page of the archive at XmlPath as an XML list. Only reads.
  void ArticleViewFromXML();
  // Imports the records whose ID is in Article (within StartIndex..EndIndex) into ChannelID.
  void ArticleInputByList();
  // Imports every record of the archive into ChannelID while reading it.
  void ArticleImportAll();
};

}  // namespace tavro
