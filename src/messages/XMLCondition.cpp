#include "messages/XMLCondition.h"

#include <string>

#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLCondition);
TAVRO_REGISTER_READ_COMMAND(XMLCondition, ConditionList);

void XMLCondition::ConditionList() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    int32_t nowPage = GetQueryInt(*Request_, "nowPage");
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();
    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    const std::string records = pageCount.GetCountBySql(
        "select CMasterID,CMasterName,CMasterDescription from ConditionMaster order by CMasterID "
        "desc",
        nowPage, everyCount);
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_,
             "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
             "href=\"/cms/xsl/other/condition/list.xsl\"?><node>" +
                 records + "</node>");
  });
}

}  // namespace tavro
