/*
 * Handles administrators' internal messages: sending stores copies for the receivers and the
 * sender, marking read and deleting touch only the caller's own copies, and export writes one box
 * as a downloadable text file. Each command first reads the signed-in administrator. Every command
 * except Readed runs inside RunCommand under its own log name. Writes go through one Transaction
 * that commits after WriteLog, so the log row and the message rows are stored together. Successful
 * writes redirect to a notice page built by NoticeUrl, while Readed answers a bare "1" or "0".
 */
#include "messages/ActionMessage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/HttpText.h"
#include "messages/D_Message.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

// Registers the class and its four commands with the host, so each command can be called by name.
TAVRO_REGISTER_CLASS(ActionMessage);
TAVRO_REGISTER_COMMAND(ActionMessage, SendMessage);
TAVRO_REGISTER_COMMAND(ActionMessage, Readed);
TAVRO_REGISTER_COMMAND(ActionMessage, Delete);
TAVRO_REGISTER_COMMAND(ActionMessage, BackUp);

namespace {

using namespace SystemCommon;

// The page that shows a short notice, with the text percent-encoded in the response's
// character set.
std::string NoticeUrl(const Response& response, std::string_view text) {
  // When the response names no character set, GB2312 is used, so the notice text is always
  // converted to some code page before it is percent-encoded.
  const std::string charSet = response.CharSet().empty() ? "GB2312" : response.CharSet();
  return "/cms/other/msg.asp?description=" +
         HttpText::PercentEncode(Codepage::FromUtf8(text, charSet));
}

// A date as the server writes it; null as empty text.
std::string DateText(const Variant& v) {
  // A null or empty field gives empty text, so the export line stays blank instead of failing.
  if (v.IsNull() || v.IsEmpty()) return {};
  if (v.IsDate()) return v.ToText();
  // Text that parses as a date is rewritten in the general form; any other text is written as it
  // came.
  if (auto d = DateTime::Parse(v.ToText())) return d->FormatGeneral();
  return v.ToText();
}

// An empty form value means no bound (nullopt). A non-empty value that does not parse raises a
// type mismatch naming the field, so a mistyped date stops the export instead of quietly dropping
// the bound.
std::optional<DateTime> DateField(const std::string& text, const char* field) {
  if (text.empty()) return std::nullopt;
  std::optional<DateTime> d = DateTime::Parse(text);
  if (!d) Raise(ErrNo::TypeMismatch, field, "类型不匹配");
  return d;
}

// Only types 0 and 1 get their own labels; every other value, including unknown ones, is written
// with the last label.
std::string TypeText(int64_t type) {
  if (type == 0) return "系统消息";
  if (type == 1) return "紧急";
  return "普通";
}

}  // namespace

void ActionMessage::SendMessage() {
  RunCommand(*Response_, "ActionMessage.SendMessage()", "发送消息", [&] {
    const int16_t sender = SystemCommon::SignedInAdmin(*Session_);
    const std::string title = GetForm(*Request_, "MessageTitle");
    const std::string content = GetForm(*Request_, "MessageContent");
    const std::string receiveIDs = GetForm(*Request_, "ReceiveIDs");
    const int32_t type = GetFormInt(*Request_, "MessageType");
    if (title.empty()) Raise(ErrNo::Input, "MessageTitle", "消息标题不能为空！");
    if (receiveIDs.empty()) Raise(ErrNo::Input, "MessageReceiveID", "接收者不能为空！");
    const std::vector<int32_t> receivers = ParseIdList(receiveIDs, "MessageReceiveID");
    // The receivers are checked twice, once as sent and once after parsing, because text that
    // yields no ids passes the first test.
    if (receivers.empty()) Raise(ErrNo::Input, "MessageReceiveID", "接收者不能为空！");

    auto conn = Site::Connect(*Application_);
    // Every receiver must be an account before anything is stored.
    for (int32_t receiver : receivers) {
      // The first unknown id raises before the transaction below starts, so no row has been
      // written yet.
      if (conn->Scalar("select AdminID from Admin where AdminID = ?", {Variant(receiver)})
              .IsEmpty()) {
        Raise(ErrNo::Input, "MessageReceiveID", "接收者不存在：" + std::to_string(receiver));
      }
    }
    Transaction tx(*conn);
    for (int32_t receiver : receivers) {
      // Two rows are written per receiver, one held by the receiver and one by the sender, so
      // three receivers give six rows. The sender's copies make up the sent box that BackUp
      // selects with IsSend.
      for (int32_t holder : {receiver, static_cast<int32_t>(sender)}) {
        D_Message message;
        message.SetMessageTitle(title);
        message.SetMessageContent(content);
        message.SetMessageType(type);
        message.SetMessageSendID(sender);
        message.SetMessageReceiveID(receiver);
        message.SetMessageHoldID(holder);
        message.Insert(*conn);
      }
    }
    // The log row is written inside the transaction, so it commits together with the messages.
    WriteLog(*conn, sender, "发送消息", "接收者编号集合：" + receiveIDs + ";消息标题：" + title);
    tx.Commit();
    // The redirect is reached only after Commit; if anything above raised, RunCommand takes over
    // and Commit is never called.
    Response_->Redirect(NoticeUrl(*Response_, "消息发送成功"));
  });
}

void ActionMessage::Readed() {
  // Readed does not use RunCommand. Every exception, including a failed sign-in or a zero
  // MessageID, is caught and answered as "0".
  bool done = false;
  try {
    const int16_t holder = SystemCommon::SignedInAdmin(*Session_);
    const int32_t messageID = GetRequestInt(*Request_, "MessageID");
    if (messageID == 0) Raise(ErrNo::Input, "MessageID", "消息编号不能为空！");
    auto conn = Site::Connect(*Application_);
    D_Message message;
    message.SetMessageID(messageID);
    message.SetMessageHoldID(holder);
    // This is true only when the update reached a copy held by the caller.
    done = message.Readed(*conn);
  } catch (...) {
    done = false;
  }
  WriteOut(*Response_, done ? "1" : "0");
}

void ActionMessage::Delete() {
  RunCommand(*Response_, "ActionMessage.Delete()", "删除消息", [&] {
    const int16_t holder = SystemCommon::SignedInAdmin(*Session_);
    const std::string list = GetRequest(*Request_, "list");
    if (list.empty()) Raise(ErrNo::Input, "list", "消息编号不能为空！");
    const std::vector<int32_t> ids = ParseIdList(list, "list");

    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // IdChunks splits the ids into chunks, each with its own placeholder text and bound values.
    // The holder is appended last so it matches the trailing "?" of the statement.
    for (const IdChunk& chunk : IdChunks(ids)) {
      Params params = chunk.params;
      params.emplace_back(static_cast<int32_t>(holder));
      // The MessageHoldID test limits deletion to the caller's copies; ids of other holders'
      // copies are passed over without error.
      conn->Execute("delete from Message where MessageID in (" + chunk.placeholders +
                        ") and MessageHoldID = ?",
                    params);
    }
    WriteLog(*conn, holder, "删除消息",
             "用户：" + std::to_string(holder) + "消息编号集合：" + list);
    tx.Commit();
    Response_->Redirect(NoticeUrl(*Response_, "消息删除成功"));
  });
}

void ActionMessage::BackUp() {
  RunCommand(*Response_, "ActionMessage.BackUp()", "导出消息", [&] {
    const int16_t holder = SystemCommon::SignedInAdmin(*Session_);
    // A nonzero IsSend selects the sent box (copies whose sender is the holder); zero selects the
    // received box.
    const int32_t isSend = GetFormInt(*Request_, "IsSend");
    const int32_t isDelete = GetFormInt(*Request_, "IsDelete");
    const std::string startText = GetForm(*Request_, "StartTime");
    const std::string endText = GetForm(*Request_, "EndTime");
    // At least one bound is required, and either bound alone is enough.
    if (startText.empty() && endText.empty()) Raise(ErrNo::Input, "Time", "时间不能为空！");
    const std::optional<DateTime> start = DateField(startText, "StartTime");
    std::optional<DateTime> end = DateField(endText, "EndTime");
    // The end date is moved to 23:59:59 of its day, so an end of day D covers messages sent during
    // D. The test below is strict, so a message stamped exactly 23:59:59 falls outside.
    if (end) {
      end = end->Date();
      end->hour = 23;
      end->minute = 59;
      end->second = 59;
    }

    // The trailing "and" is completed by the box test on the next line. Each optional date test
    // adds its own leading "and" and exactly one parameter, which keeps placeholders and params in
    // the same order.
    std::string where = " where Message.MessageHoldID = ? and ";
    where += isSend != 0 ? "Message.MessageSendID = Message.MessageHoldID"
                         : "Message.MessageReceiveID = Message.MessageHoldID";
    Params params{Variant(static_cast<int32_t>(holder))};
    if (start) {
      where += " and Message.MessageSendTime > ?";
      params.emplace_back(*start);
    }
    if (end) {
      where += " and Message.MessageSendTime < ?";
      params.emplace_back(*end);
    }

    auto conn = Site::Connect(*Application_);
    const std::string line87(87, '-');
    const std::string line40(40, '-');
    const DateTime now = DateTime::Now();
    std::string text = line87 + "\r\n导出时间：" + now.ShortDate() + " " + now.LongTime() + "\r\n" +
                       line87 + "\r\n\r\n\r\n\r\n\r\n\r\n";
    // Collects the ids in the order they are written to the file, for the optional delete below.
    std::vector<int32_t> exported;
    {
      // The left joins keep a message in the export even when its sender or receiver account has
      // no Admin row.
      RecordSet rs = conn->Query(
          "select Message.MessageID, Message.MessageTitle, Message.MessageContent, "
          "Sender.AdminName as SenderName, Receiver.AdminName as ReceiverName, "
          "Message.MessageSendTime, Message.MessageType from Message "
          "left join Admin Sender on Message.MessageSendID = Sender.AdminID "
          "left join Admin Receiver on Message.MessageReceiveID = Receiver.AdminID" +
              where + " order by Message.MessageID",
          params);
      for (; !rs.Eof(); rs.MoveNext()) {
        exported.push_back(static_cast<int32_t>(rs.Int("MessageID")));
        text += line40 + "\r\n标题：" + rs.Text("MessageTitle") + "\r\n内容：" +
                rs.Text("MessageContent") + "\r\n发送者：" + rs.Text("SenderName") +
                "\r\n接收者：" + rs.Text("ReceiverName") + "\r\n发送时间：" +
                DateText(rs.Field("MessageSendTime")) + "\r\n消息类型：" +
                TypeText(rs.Int("MessageType")) + "\r\n" + line40 + "\r\n\r\n";
      }
    }
    // This is raised before any header is set, so an empty selection gets the error answer instead
    // of an empty file.
    if (exported.empty()) Raise(ErrNo::Input, "rs", "没有导出的信息！");

    Response_->SetContentType("application/txt");
    Response_->SetCharSet(Site::CodePage());
    // The file is named after today's short date and written in the site's code page.
    Response_->AddHeader("Content-Disposition", "attachment; filename=" + now.ShortDate() + ".txt");
    Response_->Write(text);
    Response_->End();

    // Only the copies written into the file go, so a message that arrived meanwhile stays.
    if (isDelete == 1) {
      // The delete runs after the file has been written to the response, inside its own
      // transaction, and is limited to the caller's copies again.
      Transaction tx(*conn);
      for (const IdChunk& chunk : IdChunks(exported)) {
        Params p = chunk.params;
        p.emplace_back(static_cast<int32_t>(holder));
        conn->Execute("delete from Message where MessageID in (" + chunk.placeholders +
                          ") and MessageHoldID = ?",
                      p);
      }
      tx.Commit();
    }
  });
}

}  // namespace tavro
