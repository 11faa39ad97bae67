// SystemAction command of the account pages: the page guard.

#include "frame/Purview.h"
#include "frame/SystemAction.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"

namespace tavro {

TAVRO_REGISTER_READ_COMMAND(SystemAction, AdminDo);

void SystemAction::AdminDo() {
  SystemCommon::RunCommand(*Response_, "AdminDo", "判断管理员权限",
                           [&] { SystemCommon::CheckPurview("Admin", *Session_, 0); });
}

}  // namespace tavro
