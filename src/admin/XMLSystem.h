#pragma once
// Page class XMLSystem: the XML documents of the account, team and operation-log pages (super
// administrator only), and what the signed-in session may do (any signed-in administrator).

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

  // (src/admin/XMLSystemOverview.cpp) Query TeamID or AdminID: the memberships of that team or
  // that account, with the names of both sides (super administrator).
  void MemberList();
  // (src/admin/XMLSystemOverview.cpp) The first screen of a signed-in administrator: the
  // articles of the channels they may see by state, their own recent articles, their unread
  // messages, the last publishing run and (super administrators) the last backup.
  void Overview();
  // (src/admin/XMLSystemRights.cpp) No input; a signed-in session. The account's name, its
  // rights as the checks read them (IsAdmin, IPur, APur) and the upload settings the editor
  // pages use, so that the pages show only what the account can use.
  void MyRights();
};

}  // namespace tavro
