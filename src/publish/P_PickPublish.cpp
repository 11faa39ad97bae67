// The publishing steps of a collection run: what a rule's StateAfterPick asks for a stored
// article.

#include <string>

#include "collect/P_Pick.h"
#include "frame/SystemCommon.h"
#include "publish/ReleaseCommon.h"
#include "remote/RemoteCommon.h"
#include "store/Store.h"

namespace tavro {

// State 1 only generates the article's page. State 2 also marks it published, regenerates its
// channel index chain and the site index, then forms sync information when content sync is on. Any
// other state does nothing, and every step runs on the caller's connection.
void P_Pick::PublishAfterPick(int32_t articleId, int32_t channelId, int state, Connection& conn) {
  using SystemCommon::WriteInfo;
  Response& out = objSC_->Resp();
  if (state == 1) {
    WriteInfo(out, "采集后状态为直接生成静态文件, 文件生成中");
    ReleaseCommon::DoCreateArticleByID(articleId, *objSC_, &conn);
  } else if (state == 2) {
    WriteInfo(out, "采集后状态为直接发布文件, 文件发布中");
    ReleaseCommon::DoCreateArticleByID(articleId, *objSC_, &conn);
    ReleaseCommon::DoPublicArticle(std::to_string(articleId), *objSC_, &conn);
    ReleaseCommon::DoCreateChannelIndex(channelId, false, *objSC_, &conn);
    ReleaseCommon::DoPublicIndex(*objSC_, &conn);
    if (RemoteCommon::IsContentSynchroOpen(objSC_->App())) {
      WriteInfo(out, "形成同步信息！");
      RemoteCommon::SynchroArticleInfo(articleId, *objSC_, channelId);
    }
  }
}

}  // namespace tavro
