#pragma once
// Page class XMLRemote: the XML documents of the remote-publishing pages.

#include "host/Registry.h"

namespace tavro {

class XMLRemote : public PageObject {
 public:
  // Paged file lists; a channel administrator sees the lists inside their channels' folders.
  void FtpListList();
  // One file list for the edit form (super administrator).
  void FtpListUpdate();
  // Paged content lists; a channel administrator sees the lists of their channels.
  void SynchroListList();
  // One content list for the edit form (super administrator).
  void SynchroListUpdate();
  // The FTP site record for the site form (super administrator); the password is never sent,
  // only whether one is stored.
  void FtpSiteView();
  // Kept for the pages that call them: write nothing.
  void FtpSiteList() {}
  void FtpSiteUpdate() {}
};

}  // namespace tavro
