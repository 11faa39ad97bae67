#pragma once
// Page class SystemAction: application start, the site index and system configuration
// settings, and the system-wide administration commands. The commands of each subsystem are
// defined in that subsystem's source files.

#include <string>

#include "host/Registry.h"

namespace tavro {

class SystemAction : public PageObject {
 public:
  // ---- Application settings ----
  // Called once when the application starts: copies the SystemConfig row into the application
  // store and derives DataBaseType and IndexOutputPath. Failures are raised to the host.
  void OnApplicationStart();
  // Form commands of the settings pages (super administrator).
  void IndexUpdate();
  void ConfigUpdate();
  // The settings ConfigUpdate changes, as XML for the configuration page (Admin).
  void ConfigView();
  // "ACCESS" or "MSSQL", as application start stored it.
  std::string GetDatabaseType();

  // ---- Sign-in (src/admin/SystemActionSignIn.cpp) ----
  // Stores a fresh 5-character code under Session("verifycode") and answers "verifycode=CODE".
  void verifycode();
  // Checks the code and the credentials, fills the session keys of the signed-in administrator
  // and redirects into the administration area; any failure redirects to the sign-in page.
  void login();
  // Changes the signed-in administrator's own password.
  void UpdatePassword();

  // ---- Accounts (src/admin/SystemActionAdmin.cpp) ----
  // Page guard: answers with the error-back form unless a super administrator is signed in.
  void AdminDo();

  // ---- Operation log and database maintenance (src/admin/SystemActionMaintenance.cpp) ----
  // Request Log (IDs separated by ","): those log rows deleted.
  void LogDelete();
  // Form LogPath, LastTime, FileName, IsDelete: log rows up to the end of LastTime's day written
  // to a text file under /backup or /data, and deleted when IsDelete is 1.
  void BackUpLog();
  // Form FilePath, filename: a consistent copy of the file database under /backup or /data.
  void BackUp();
  // Form FilePath: the file database restored from a copy under /backup or /data.
  void ComeBack();
  // The file database compacted in place.
  void Compress();
};

}  // namespace tavro
