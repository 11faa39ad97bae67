#pragma once
// Page class XMLFile: the folder listing of the administration file browser.

#include "host/Registry.h"

namespace tavro {

class XMLFile : public PageObject {
 public:
  // One page of a folder's entries, folders first, then by name: query `path` (site folder,
  // "/" when empty), `nowPage` (or `page`), `xslPath` (the browser's style sheet when empty),
  // `rootPath` (the top the browser stays below), `NoPaths` (handed back). The folder is
  // reached without symbolic links and is no protected folder; links inside are listed as
  // links, never followed. Super administrator.
  void List();
};

}  // namespace tavro
