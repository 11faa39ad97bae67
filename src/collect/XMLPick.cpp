#include "collect/XMLPick.h"

#include <string>
#include <vector>

#include "frame/D_PageCount.h"
#include "frame/IdList.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLPick);
TAVRO_REGISTER_READ_COMMAND(XMLPick, List);

void XMLPick::List() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    const Request& rq = *Request_;
    int32_t nowPage = GetQueryInt(rq, "nowPage");
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();

    std::string sql =
        "select PickID, SiteName,SiteUrl,PickUrl, ChannelName, IsEnable,PickList.ChannelID from "
        "PickList left join Channel on PickList.ChannelID=Channel.ChannelID ";
    Params params;
    const std::string isAdmin = Session_->Get("IsAdmin").ToText();
    if (!Ascii::EqualsNoCase(isAdmin, "true")) {
      const std::string iPur = Session_->Get("IPur").ToText();
      const std::string aPur = Session_->Get("APur").ToText();
      const std::string channels = iPur.empty() ? aPur : aPur.empty() ? iPur : iPur + "," + aPur;
      const std::vector<int32_t> ids = ParseIdList(channels, "List", EmptyEntries::Skip);
      if (ids.empty()) Raise(ErrNo::Input, "List", "没有权限");
      std::string placeholders;
      for (int32_t id : ids) {
        placeholders += placeholders.empty() ? "?" : ", ?";
        params.emplace_back(id);
      }
      sql += "where PickList.ChannelID in (" + placeholders + ") ";
    }
    sql += "Order by PickID desc ";

    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" href=\"" +
        EncodeXml(GetQueryString(rq, "xslPath")) + "\"?><node><IsAdmin>" + EncodeXml(isAdmin) +
        "</IsAdmin>";
    xml += pageCount.GetCountBySql(sql, nowPage, everyCount, params);
    xml += "</node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

}  // namespace tavro
