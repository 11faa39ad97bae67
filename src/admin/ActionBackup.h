#pragma once
// Page class ActionBackup: the files in /backup (database backups and exported logs) for the
// maintenance page: the list, a download, deleting. Super administrator. Names are single
// path segments directly in /backup.

#include "host/Registry.h"

namespace tavro {

class ActionBackup : public PageObject {
 public:
  // The files of /backup (name, size, time) and the database kind, as XML with
  // /cms/xsl/system/backup/list.xsl (reads).
  void List();
  // Query FileName: the file's bytes as a download. Reads.
  void Download();
  // Request FileName: one name or names separated by ",". Redirects to the list.
  void Delete();
};

}  // namespace tavro
