#include "messages/XMLMessage.h"

#include <algorithm>
#include <string>

#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(XMLMessage);
TAVRO_REGISTER_READ_COMMAND(XMLMessage, MessageList);
TAVRO_REGISTER_READ_COMMAND(XMLMessage, Receivers);
TAVRO_REGISTER_READ_COMMAND(XMLMessage, UnreadCount);

namespace {

using namespace SystemCommon;

constexpr int kFilterSize = 7;

struct ListField {
  const char* name;
  int type;
};

// The list's filter entries 0..6 and the columns it may be ordered by.
constexpr ListField kListFields[kFilterSize] = {{"MessageTitle", 0},     {"MessageContent", 0},
                                                {"Sender.AdminName", 0}, {"Receiver.AdminName", 0},
                                                {"MessageSendTime", 1},  {"MessageType", 2},
                                                {"MessageState", 2}};

// The holder's box as a table of its own, so that a filter joined with "or" cannot reach
// other copies; both accounts are joined, so every filter works in either box, and a deleted
// account reads as an empty name.
std::string BoxTables(int16_t holder, bool sent) {
  return " from (select * from Message where MessageHoldID = " + std::to_string(holder) +
         (sent ? " and MessageSendID = MessageHoldID" : " and MessageReceiveID = MessageHoldID") +
         ") Message left join Admin Sender on Message.MessageSendID = Sender.AdminID"
         " left join Admin Receiver on Message.MessageReceiveID = Receiver.AdminID";
}

std::string MessageOrder(const std::string& orderField, const std::string& orderType) {
  for (const ListField& f : kListFields) {
    if (Ascii::EqualsNoCase(orderField, f.name)) {
      return std::string(" order by ") + f.name +
             (Ascii::EqualsNoCase(orderType, "desc") ? " desc" : " asc") +
             ",Message.MessageID desc";
    }
  }
  return " order by Message.MessageID desc";
}

}  // namespace

void XMLMessage::MessageList() {
  RunCommand(*Response_, "XMLMessage.MessageList()", "提取消息", [&] {
    const int16_t holder = SystemCommon::SignedInAdmin(*Session_);
    const Request& request = *Request_;
    const int32_t isSend = GetRequestInt(request, "IsSend");
    int32_t nowPage = GetRequestInt(request, "nowPage");
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();
    std::string orderField = GetRequest(request, "orderField");
    orderField.erase(std::remove(orderField.begin(), orderField.end(), ' '), orderField.end());
    const std::string orderType = GetRequest(request, "orderType");

    const std::string fields =
        isSend != 0 ? "select Message.MessageID,Message.MessageTitle,Receiver.AdminName,"
                      "Message.MessageSendTime,Message.MessageType,Message.MessageState,"
                      "Message.MessageContent"
                    : "select Message.MessageID,Message.MessageTitle,Sender.AdminName,"
                      "Message.MessageSendTime,Message.MessageType,Message.MessageState,"
                      "Message.MessageContent,Sender.AdminID";

    PageFilter filter;
    for (int i = 0; i < kFilterSize; ++i) {
      const std::string index = std::to_string(i);
      filter.arrFields.push_back(kListFields[i].name);
      filter.arrFieldType.push_back(kListFields[i].type);
      filter.arrBefore.push_back(GetRequest(request, "arrBefore" + index));
      filter.arrAfter.push_back(GetRequest(request, "arrAfter" + index));
      filter.arrNull.push_back(GetRequest(request, "arrNull" + index));
      filter.arrSel.push_back(GetRequest(request, "arrSel" + index));
    }

    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
        "<?xml-stylesheet type=\"text/xsl\" href=\"" +
        EncodeXml(GetQueryString(request, "xslPath")) + "\"?><node IsSend=\"" +
        std::to_string(isSend) + "\">";
    xml += pageCount.OutParam(filter, orderField, orderType, "");
    xml += pageCount.GetCount(nowPage, everyCount, fields, BoxTables(holder, isSend != 0), "",
                              MessageOrder(orderField, orderType), filter);
    xml += "</node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

void XMLMessage::Receivers() {
  RunListCommand(*Response_, [&] {
    SystemCommon::SignedInAdmin(*Session_);
    auto conn = Site::Connect(*Application_);
    std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><node><records>";
    for (RecordSet rs = conn->Query("select AdminID, AdminName from Admin order by AdminName, "
                                    "AdminID");
         !rs.Eof(); rs.MoveNext()) {
      xml += "<record><field>" + rs.Text(0) + "</field><field>" + EncodeXml(rs.Text(1)) +
             "</field></record>";
    }
    xml += "</records></node>";
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, xml);
  });
}

void XMLMessage::UnreadCount() {
  RunListCommand(*Response_, [&] {
    const int16_t holder = SystemCommon::SignedInAdmin(*Session_);
    auto conn = Site::Connect(*Application_);
    const int64_t unread =
        conn->Scalar(
                "select count(*) from Message where MessageHoldID = ? and MessageReceiveID = "
                "MessageHoldID and MessageState = 0",
                {Variant(static_cast<int>(holder))})
            .ToInt64();
    Response_->SetContentType("text/plain");
    WriteOut(*Response_, std::to_string(unread));
  });
}

}  // namespace tavro
