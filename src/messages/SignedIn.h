#pragma once
// The sign-in check of the message commands.

#include <cstdint>

#include "frame/Purview.h"
#include "host/Host.h"
#include "platform/CmsError.h"

namespace tavro {

// The signed-in administrator's AdminId; fails with 8000 / "Session" / "没有登入" when nobody
// is signed in.
inline int16_t SignedInAdmin(const Session& session) {
  const int16_t adminId = SystemCommon::SessionAdminId(session);
  if (adminId == 0) Raise(ErrNo::Input, "Session", "没有登入");
  return adminId;
}

}  // namespace tavro
