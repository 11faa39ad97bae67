/*
 * Answers two read commands with XML declared as GB2312. List pages the collection rules, limited
 * for non-admins to the channels in the session's IPur and APur, and Rule writes every column of
 * one rule after an Admin purview check. Both run inside RunListCommand and write the XML straight
 * to the response.
 */
#include "collect/XMLPick.h"

#include <string>
#include <vector>

#include "frame/D_PageCount.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Schema.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLPick);
TAVRO_REGISTER_READ_COMMAND(XMLPick, List);
TAVRO_REGISTER_READ_COMMAND(XMLPick, Rule);

void XMLPick::List() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    const Request& rq = *Request_;
    int32_t nowPage = GetQueryInt(rq, "nowPage");
    // A missing or zero nowPage means the first page.
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();

    std::string sql =
        "select PickID, SiteName,SiteUrl,PickUrl, ChannelName, IsEnable,PickList.ChannelID from "
        "PickList left join Channel on PickList.ChannelID=Channel.ChannelID ";
    Params params;
    const std::string isAdmin = Session_->Get("IsAdmin").ToText();
    // Only a session IsAdmin of "true", in any letter case, sees every rule; anyone else with no
    // channel in IPur or APur is refused with an Input error.
    if (!Ascii::EqualsNoCase(isAdmin, "true")) {
      const std::string iPur = Session_->Get("IPur").ToText();
      const std::string aPur = Session_->Get("APur").ToText();
      // Example: IPur "3" and APur "5,7" give "3,5,7"; empty entries are skipped when parsed.
      const std::string channels = iPur.empty() ? aPur : aPur.empty() ? iPur : iPur + "," + aPur;
      const std::vector<int32_t> ids = ParseIdList(channels, "List", EmptyEntries::Skip);
      if (ids.empty()) Raise(ErrNo::Input, "List", "没有权限");
      std::string placeholders;
      for (int32_t id : ids) {
        placeholders += placeholders.empty() ? "?" : ", ?";
        // Each channel id is a bound parameter, never text in the SQL.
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
    // D_PageCount runs the query on its own connection string and appends its XML for the
    // requested page.
    xml += pageCount.GetCountBySql(sql, nowPage, everyCount, params);
    xml += "</node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

void XMLPick::Rule() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    // Admin purview is checked before anything is read.
    CheckPurview("Admin", *Session_, 0);
    const int32_t pickId = GetQueryInt(*Request_, "PickID");
    if (pickId == 0) Raise(ErrNo::Input, "PickID", "采集编号不能为空！");
    auto conn = Site::Connect(*Application_);
    RecordSet rs = conn->Query("select * from PickList where PickID = ?", {Variant(pickId)});
    if (rs.Eof()) Raise(ErrNo::Template, "PickID", "采集记录不存在！！");
    std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><Rule>";
    for (int i = 0; i < rs.FieldCount(); ++i) {
      // Where Schema knows a column, its canonical spelling names the element; otherwise the
      // database's name is used.
      const std::string* known = Schema::CanonicalName(rs.FieldName(i));
      const std::string name = known ? *known : rs.FieldName(i);
      // Flags and IsEnable are written as True/False, as in the settings file.
      const bool flag = name.size() > 8 && name.compare(name.size() - 8, 8, "IsRegExp") == 0;
      const std::string value =
          flag || name == "IsEnable" ? (rs.Bool(i) ? "True" : "False") : rs.Text(i);
      xml += "<" + name + ">" + EncodeXml(value) + "</" + name + ">";
    }
    xml += "</Rule>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

}  // namespace tavro
