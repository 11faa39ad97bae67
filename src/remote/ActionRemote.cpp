#include "remote/ActionRemote.h"

#include <optional>
#include <string>
#include <string_view>

#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/HttpText.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionRemote);
TAVRO_REGISTER_COMMAND(ActionRemote, DeleteSynchroInfo);

namespace {

// The text in the response's character set, percent-encoded as a query value.
std::string UrlEncode(std::string_view utf8, const std::string& charSet) {
  return HttpText::PercentEncode(Codepage::FromUtf8(utf8, charSet.empty() ? "GB2312" : charSet));
}

}  // namespace

void ActionRemote::DeleteSynchroInfo() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionRemote.DeleteSynchroInfo()", "删除同步信息", [&] {
    CheckPurview("Admin", *Session_, 0);

    std::string startTime = GetRequest(*Request_, "StartTime");
    if (startTime.empty()) Raise(ErrNo::Input, "StartTime", "时间不能为空！");
    std::optional<DateTime> day = DateTime::Parse(startTime);
    if (!day) Raise(ErrNo::TypeMismatch, "StartTime", "类型不匹配: '" + startTime + "'");

    // Everything written before the start of the following day: the whole posted day included,
    // whatever fraction of a second the engine keeps.
    DateTime dayStart{day->year, day->month, day->day};
    DateTime nextDay = dayStart.AddSeconds(24 * 60 * 60);

    auto conn = Site::Connect(*Application_);
    {
      Transaction tx(*conn);
      conn->Execute("delete from SynchroInfo where SynchroTime < ?", {Variant(nextDay)});
      WriteLog(*conn, SessionAdminId(*Session_), "删除同步信息", "成功删除");
      tx.Commit();
    }
    Response_->Redirect("/cms/other/msg.asp?Description=" +
                        UrlEncode("成功删除", Response_->CharSet()));
  });
}

}  // namespace tavro
