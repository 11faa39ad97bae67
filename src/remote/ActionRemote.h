#pragma once
// Page class ActionRemote: commands of remote synchronisation (remote sites, file and content
// lists, runs and the change journal).

#include "host/Registry.h"

namespace tavro {

class ActionRemote : public PageObject {
 public:
  // ---- Remote site and lists (super administrator) ----
  void FtpSiteUpdate();
  // Kept for the pages that call them: do nothing.
  void FtpSiteInsert() {}
  void FtpSiteDelete() {}
  void FtpListInsert();
  void FtpListUpdate();
  void FtpListDelete();
  void SynchroListInsert();
  void SynchroListUpdate();
  void SynchroListDelete();

  // ---- File synchronisation runs ----
  // Sends the chosen file lists (request FtpList) completely or what changed since each list
  // was last sent; progress lines.
  void UpdateAllFiles();
  void UpdateNewFiles();
  // Tests an FTP login posted in the request (super administrator); progress lines.
  void FtpTest();

  // ---- Content synchronisation runs ----
  // Sends the chosen content lists (request SynchroList) completely or from the change journal.
  void UpdateAllContents();
  void UpdateNewContents();

  // ---- Change journal ----
  // Purges the journal entries up to the end of the day posted in StartTime (super
  // administrator).
  void DeleteSynchroInfo();

 private:
  void RunFiles(bool onlyNew);
  void RunContents(bool complete);
};

}  // namespace tavro
