#include "collect/ActionPick.h"

#include <string>
#include <vector>

#include "collect/P_Pick.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "publish/IdList.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionPick);
TAVRO_REGISTER_COMMAND(ActionPick, Pick);
TAVRO_REGISTER_COMMAND(ActionPick, PickTest);

namespace {
using namespace SystemCommon;
}  // namespace

void ActionPick::Pick() {
  RunProgressCommand(*Response_, "ActionPick.Pick()", "采集信息", [&] {
    const Request& rq = *Request_;
    auto conn = Site::Connect(*Application_);
    const std::string pickList = GetForm(rq, "Pick");
    if (pickList.empty()) Raise(ErrNo::Input, "PickList", "采集列表不能为空！");
    const std::vector<int32_t> ids = ParseIdList(pickList, "Pick");

    // Nobody who is not signed in runs a rule, whatever the list names.
    if (SessionAdminId(*Session_) == 0) Raise(ErrNo::Missing, "Purview", "没有权限！");
    std::string channels;
    for (const IdChunk& chunk : IdChunks(ids)) {
      channels += conn->CommaList(
          "select ChannelID from PickList where PickID in (" + chunk.placeholders + ")",
          chunk.params);
    }
    CheckPurviewList("AF002", *Session_, channels);

    const std::string pickNum = GetRequest(rq, "PickNum");
    P_Pick run;
    run.IsClearAnchor = GetRequestBool(rq, "IsClearAnchor");
    run.IsClearClass = GetRequestBool(rq, "IsClearClass");
    run.IsClearFont = GetRequestBool(rq, "IsClearFont");
    run.IsClearDiv = GetRequestBool(rq, "IsClearDiv");
    run.IsClearImage = GetRequestBool(rq, "IsClearImage");
    run.IsClearSpan = GetRequestBool(rq, "IsClearSpan");
    run.IsClearStyle = GetRequestBool(rq, "IsClearStyle");
    run.IsSaveImage = GetRequestBool(rq, "IsSaveImage");
    if (pickNum.empty()) Raise(ErrNo::Input, "PickNum", "采集条数不能为空！");
    run.PickNum = TextToInt(pickNum, "PickNum");
    run.Init(*objSC_);
    for (int32_t id : ids) {
      run.PickID = id;
      run.Run(*conn);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "采集信息", "编号集合：" + pickList);
  });
}

void ActionPick::PickTest() {
  RunProgressCommand(*Response_, "ActionPick.PickTest()", "采集测试", [&] {
    P_PickTest test;
    test.TestNum = TextToInt(GetRequest(*Request_, "TestNum"), "TestNum");
    test.Init(*objSC_);
    test.Test();
  });
}

}  // namespace tavro
