// XMLArticle.Preview: an article as its channel's detail template makes it, published or not,
// made in a private temporary folder that is removed afterwards; nothing of the site changes.

#include <string>

#include "content/XMLArticle.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "publish/PreviewCommon.h"
#include "site/Site.h"
#include "store/Store.h"
#include "template/T_DetailTemp.h"

namespace tavro {

// It shows only what is stored, to those who may edit it.
TAVRO_REGISTER_READ_COMMAND(XMLArticle, Preview);

using namespace SystemCommon;

void XMLArticle::Preview() {
  RunProgressCommand(*Response_, "XMLArticle.Preview()", "预览文章", [&] {
    const int32_t articleID = GetQueryInt(*Request_, "ArticleID");
    if (articleID <= 0) Raise(ErrNo::Input, "ArticleID", "请先保存文章再预览");
    auto conn = Site::Connect(*Application_);
    const Variant channelID =
        conn->Scalar("select ChannelID from Article where ArticleID = ?", {Variant(articleID)});
    if (channelID.IsEmpty()) Raise(ErrNo::Missing, "ArticleID", "文章不存在！");
    CheckPurview("AF002", *Session_, static_cast<int32_t>(channelID.ToInt64()));

    PreviewFolder temp;
    T_DetailTemp detail;
    detail.SetConnection(conn.get());
    detail.SetArticleID(articleID);
    detail.SetPreviewFolder((temp.Path() / "out").string());
    detail.Init(*objSC_);
    if (!detail.Parse()) Raise(ErrNo::Missing, "ArticleID", "文章不存在！");
    // Page k of a body with page breaks is stem_k; a page past the last shows the first.
    const int32_t pageNumber = GetQueryInt(*Request_, "Page");
    std::string file = (temp.Path() / "out" / (detail.Stem() + detail.Extension())).string();
    if (pageNumber > 1) {
      const std::string other =
          (temp.Path() / "out" /
           (detail.Stem() + "_" + std::to_string(pageNumber) + detail.Extension()))
              .string();
      if (Files::FileExists(other)) file = other;
    }
    SendPreviewPage(*Response_, Files::ReadBytes(file));
  });
}

}  // namespace tavro
