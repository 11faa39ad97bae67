#pragma once
// Page class XMLSystem: the XML documents of the account, team and operation-log pages (super
// administrator only).

#include "host/Registry.h"

namespace tavro {

class XMLSystem : public PageObject {
 public:
  // Query nowPage, xslPath: the paged account list.
  void AdminList();
  // Query AdminID: one account for the edit form.
  void AdminUpdate();
  // Query nowPage, xslPath: the paged team list.
  void TeamList();
  // Query TeamID: one team for the edit form.
  void TeamUpdate();
  // (src/admin/XMLSystemLog.cpp) Request nowPage, orderField, orderType and the filter fields:
  // the paged operation log.
  void LogList();
};

}  // namespace tavro
