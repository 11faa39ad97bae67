// Internal messages through the commands: sending (copies, log, the all-or-nothing receiver
// check), marking read, deleting, the text export and the box lists, on both engines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageSite.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"

namespace tavro::test {
namespace {

using Ids = std::vector<std::string>;

// Adds two accounts, zhang and li, beside the base fixture's admin_, and gives the tests helpers
// to send, list every stored copy, find one copy's id and backdate a copy's send time.
class Messages : public MessageSite {
 protected:
  // Returning on a skipped base setup keeps AddAccount from running in a test that will not
  // execute.
  void SetUp() override {
    MessageSite::SetUp();
    if (IsSkipped()) return;
    zhang_ = AddAccount("zhang");
    li_ = AddAccount("li");
  }

  // The receivers list is passed to the form verbatim, so tests can hand in malformed lists such
  // as "2,,3" or "2,x" as well as valid comma-separated AdminIDs.
  RecordingResponse Send(InProcessHost& host, const std::string& receivers,
                         const std::string& title = "周会", const std::string& type = "2",
                         const std::string& content = "下午三点") {
    return host.Call("ActionMessage.SendMessage", FormOf({{"MessageTitle", title},
                                                          {"MessageContent", content},
                                                          {"ReceiveIDs", receivers},
                                                          {"MessageType", type}}));
  }

  // Every copy as "hold,send,receive,state,type,title".
  std::vector<std::string> Copies() {
    // Rows come out in MessageID order, so the vector follows the order of insertion; with admin 1
    // and zhang 2, zhang's copy of a default send reads "2,1,2,0,2,周会".
    std::vector<std::string> out;
    RecordSet rs = conn().Query(
        "select MessageHoldID, MessageSendID, MessageReceiveID, MessageState, MessageType, "
        "MessageTitle from Message order by MessageID");
    for (; !rs.Eof(); rs.MoveNext()) {
      out.push_back(std::to_string(rs.Int(0)) + "," + std::to_string(rs.Int(1)) + "," +
                    std::to_string(rs.Int(2)) + "," + std::to_string(rs.Int(3)) + "," +
                    std::to_string(rs.Int(4)) + "," + rs.Text(5));
    }
    return out;
  }

  // Id of the copy that hold keeps of the message (send -> receive) titled title.
  std::string CopyId(int hold, int send, int receive, const std::string& title) {
    // Each send stores one copy held by the receiver and one held by the sender, so hold, send and
    // receive together pick one copy as long as the title is unique within the test; the id is
    // returned as text to go straight into query or form fields.
    return conn()
        .Scalar(
            "select MessageID from Message where MessageHoldID = ? and MessageSendID = ? and "
            "MessageReceiveID = ? and MessageTitle = ?",
            {Variant(hold), Variant(send), Variant(receive), Variant(title)})
        .ToText();
  }

  // Fixed send times make date filters and exports testable; the id goes through std::stoi, so it
  // must be numeric text.
  void SetSendTime(const std::string& id, const DateTime& when) {
    conn().Execute("update Message set MessageSendTime = ? where MessageID = ?",
                   {Variant(when), Variant(std::stoi(id))});
  }

  // AdminIDs from AddAccount; they stay 0 when the base setup skips.
  int zhang_ = 0;
  int li_ = 0;
};

// Shortens the id-to-text conversion used for receiver lists and expected strings.
std::string R(int a) { return std::to_string(a); }

// Each receiver gets its own copy first and then the sender's copy, in receiver order; state 0 and
// type 2 come from Send's defaults.
TEST_F(Messages, SendingToTwoReceiversStoresTwoCopiesEachAndOneLogRow) {
  RecordingResponse r = Send(As("admin"), R(zhang_) + "," + R(li_));
  EXPECT_EQ(r.Status(), 302) << r.Body();
  // The redirect's description is compared byte for byte in its percent-encoded form.
  EXPECT_EQ(r.RedirectUrl(), "/cms/other/msg.asp?description=" +
                                 std::string("%CF%FB%CF%A2%B7%A2%CB%CD%B3%C9%B9%A6"));
  const std::string a = R(admin_), z = R(zhang_), l = R(li_);
  EXPECT_EQ(Copies(),
            (std::vector<std::string>{
                z + "," + a + "," + z + ",0,2,周会", a + "," + a + "," + z + ",0,2,周会",
                l + "," + a + "," + l + ",0,2,周会", a + "," + a + "," + l + ",0,2,周会"}));
  EXPECT_EQ(Count("select count(*) from Message where MessageContent = ? and MessageSendTime is "
                  "not null",
                  {Variant("下午三点")}),
            4);
  // One log row covers the whole send and repeats the receiver list as given.
  EXPECT_EQ(LastLog(), a + " | 发送消息 | 接收者编号集合：" + z + "," + l + ";消息标题：周会");
}

// The first three cases pair a valid receiver with a bad one; no copy for zhang may be stored
// either, since the receiver check is all-or-nothing.
TEST_F(Messages, ABadSendStoresNothing) {
  struct Case {
    std::string receivers, title, error;
  };
  const std::vector<Case> cases = {
      {R(zhang_) + ",999", "t",
       "ActionMessage.SendMessage()-MessageReceiveID | 发送消息-接收者不存在：999"},
      {R(zhang_) + ",x", "t", "ActionMessage.SendMessage()-MessageReceiveID | 发送消息-类型不匹配"},
      {R(zhang_) + ",," + R(li_), "t",
       "ActionMessage.SendMessage()-MessageReceiveID | 发送消息-类型不匹配"},
      {"", "t", "ActionMessage.SendMessage()-MessageReceiveID | 发送消息-接收者不能为空！"},
      {R(zhang_), "", "ActionMessage.SendMessage()-MessageTitle | 发送消息-消息标题不能为空！"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = Send(As("admin"), c.receivers, c.title);
    EXPECT_EQ(ErrorBackOf(r.Body()), c.error) << c.receivers;
  }
  // All five cases together leave the table and the log empty.
  EXPECT_EQ(Count("select count(*) from Message"), 0);
  EXPECT_EQ(LastLog(), "<no log>");
}

// The admin's send creates the copy the Delete and Readed cases name; every other call runs with
// no one signed in.
TEST_F(Messages, EveryCommandNeedsASignedInAdministrator) {
  Send(As("admin"), R(zhang_));
  const std::string copy = CopyId(zhang_, admin_, zhang_, "周会");
  struct Case {
    std::string command;
    InProcessRequest request;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"ActionMessage.SendMessage",
                   FormOf({{"MessageTitle", "t"}, {"ReceiveIDs", R(zhang_)}}),
                   "ActionMessage.SendMessage()-Session | 发送消息-没有登入"});
  cases.push_back({"ActionMessage.Delete", QueryOf({{"list", copy}}),
                   "ActionMessage.Delete()-Session | 删除消息-没有登入"});
  cases.push_back({"ActionMessage.BackUp", FormOf({{"EndTime", "2099-1-1"}}),
                   "ActionMessage.BackUp()-Session | 导出消息-没有登入"});
  cases.push_back({"XMLMessage.MessageList", QueryOf({}),
                   "XMLMessage.MessageList()-Session | 提取消息-没有登入"});
  for (Case& c : cases) {
    RecordingResponse r = As("").Call(c.command, std::move(c.request));
    EXPECT_EQ(ErrorBackOf(r.Body()), c.error) << c.command;
  }
  // Readed answers a plain "0" instead of an error page, so it is checked apart from the cases.
  EXPECT_EQ(As("").Call("ActionMessage.Readed", QueryOf({{"MessageID", copy}})).Body(), "0");
  // Still two rows: the unsigned send stored nothing and the unsigned delete removed nothing.
  EXPECT_EQ(Count("select count(*) from Message"), 2);
  EXPECT_EQ(
      Count("select MessageState from Message where MessageID = ?", {Variant(std::stoi(copy))}), 0);
}

// Readed answers "1" only when the caller holds the named copy, and takes MessageID from either
// the query string or the form.
TEST_F(Messages, OnlyTheHolderMarksACopyRead) {
  Send(As("admin"), R(zhang_) + "," + R(li_));
  const std::string zhangs = CopyId(zhang_, admin_, zhang_, "周会");
  const std::string lis = CopyId(li_, admin_, li_, "周会");
  auto state = [&](const std::string& id) {
    return Count("select MessageState from Message where MessageID = ?", {Variant(std::stoi(id))});
  };
  // Another administrator's copy: "0", unchanged.
  EXPECT_EQ(As("zhang").Call("ActionMessage.Readed", QueryOf({{"MessageID", lis}})).Body(), "0");
  EXPECT_EQ(state(lis), 0);
  // One's own copy, by query string or form.
  EXPECT_EQ(As("zhang").Call("ActionMessage.Readed", QueryOf({{"MessageID", zhangs}})).Body(), "1");
  EXPECT_EQ(state(zhangs), 1);
  EXPECT_EQ(As("li").Call("ActionMessage.Readed", FormOf({{"MessageID", lis}})).Body(), "1");
  EXPECT_EQ(state(lis), 1);
  // No number, a number of no copy, text that is no number.
  for (const std::string& id : {std::string("0"), std::string("99999"), std::string("x")}) {
    EXPECT_EQ(As("zhang").Call("ActionMessage.Readed", QueryOf({{"MessageID", id}})).Body(), "0")
        << id;
  }
  EXPECT_EQ(As("zhang").Call("ActionMessage.Readed").Body(), "0");
}

// The expected substring fixes the order admin, li, zhang, which is by name rather than by id.
TEST_F(Messages, ReceiversByNameAndTheUnreadCountFollowReading) {
  // Any signed-in administrator sees every account by name, sorted by name.
  RecordingResponse receivers = As("li").Call("XMLMessage.Receivers");
  EXPECT_EQ(receivers.ContentType(), "text/xml");
  const std::string body = receivers.Body();
  EXPECT_NE(body.find("<record><field>" + R(admin_) +
                      "</field><field>admin</field></record><record>"
                      "<field>" +
                      R(li_) + "</field><field>li</field></record><record><field>" + R(zhang_) +
                      "</field><field>zhang</field></record>"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("Password"), std::string::npos);

  auto unread = [&](const std::string& who) {
    return As(who).Call("XMLMessage.UnreadCount").Body();
  };
  EXPECT_EQ(unread("zhang"), "0");
  Send(As("admin"), R(zhang_));
  Send(As("li"), R(zhang_), "第二条");
  // The sender's own copies are not unread messages of the sender.
  EXPECT_EQ(unread("zhang"), "2");
  EXPECT_EQ(unread("admin"), "0");
  const std::string copy = CopyId(zhang_, admin_, zhang_, "周会");
  EXPECT_EQ(As("zhang").Call("ActionMessage.Readed", FormOf({{"MessageID", copy}})).Body(), "1");
  // Marking one copy read drops the count from 2 to 1.
  EXPECT_EQ(unread("zhang"), "1");

  // Nobody signed in: neither list.
  EXPECT_EQ(ErrorBackOf(As("").Call("XMLMessage.UnreadCount").Body()), "Session | 没有登入");
  EXPECT_EQ(ErrorBackOf(As("").Call("XMLMessage.Receivers").Body()), "Session | 没有登入");
}

// zhang's list names his own copy and admin's copy of the same message.
TEST_F(Messages, DeleteRemovesOnlyTheHoldersOwnCopies) {
  Send(As("admin"), R(zhang_));
  const std::string zhangs = CopyId(zhang_, admin_, zhang_, "周会");
  const std::string admins = CopyId(admin_, admin_, zhang_, "周会");
  // zhang names both copies: only his own goes.
  RecordingResponse r =
      As("zhang").Call("ActionMessage.Delete", QueryOf({{"list", zhangs + "," + admins}}));
  EXPECT_EQ(r.RedirectUrl(), "/cms/other/msg.asp?description=%CF%FB%CF%A2%C9%BE%B3%FD%B3%C9%B9%A6");
  EXPECT_EQ(Count("select count(*) from Message where MessageID = ?", {Variant(std::stoi(zhangs))}),
            0);
  EXPECT_EQ(Count("select count(*) from Message where MessageID = ?", {Variant(std::stoi(admins))}),
            1);
  // The log repeats the whole list as given, including the id that was not deleted.
  EXPECT_EQ(LastLog(), R(zhang_) + " | 删除消息 | 用户：" + R(zhang_) + "消息编号集合：" + zhangs +
                           "," + admins);

  EXPECT_EQ(ErrorBackOf(As("admin").Call("ActionMessage.Delete", FormOf({})).Body()),
            "ActionMessage.Delete()-list | 删除消息-消息编号不能为空！");
  // An expression in place of a number list is refused as a type mismatch before anything is
  // deleted.
  EXPECT_EQ(
      ErrorBackOf(As("admin").Call("ActionMessage.Delete", FormOf({{"list", "1 or 1=1"}})).Body()),
      "ActionMessage.Delete()-list | 删除消息-类型不匹配");
  // Only admin's copy from the first send is left.
  EXPECT_EQ(Count("select count(*) from Message"), 1);
}

// Four sends make eight copies; zhang holds three received ones and one sent one, and only the
// received box up to the end date is exported and deleted.
TEST_F(Messages, BackUpWritesTheBoxAsTextInTheSiteCodePageAndDeletesWhatItExported) {
  // zhang's received box: two messages in May, one in June; his sent box: one.
  Send(As("admin"), R(zhang_), "会议", "0", "三楼");
  Send(As("li"), R(zhang_), "请假", "1", "周五\n请假");
  Send(As("admin"), R(zhang_), "六月", "2", "x");
  Send(As("zhang"), R(li_), "回复", "2", "好");
  const std::string meeting = CopyId(zhang_, admin_, zhang_, "会议");
  const std::string leave = CopyId(zhang_, li_, zhang_, "请假");
  const std::string june = CopyId(zhang_, admin_, zhang_, "六月");
  SetSendTime(meeting, DateTime{2006, 5, 12, 9, 5, 0});
  SetSendTime(leave, DateTime{2006, 5, 31, 23, 59, 58});
  SetSendTime(june, DateTime{2006, 6, 1, 0, 0, 0});
  // li's account is gone: the export shows an empty sender name.
  conn().Execute("delete from Admin where AdminID = ?", {Variant(li_)});

  // Taking the time before and after the call lets the file name's date match either side of
  // midnight.
  const DateTime before = DateTime::Now();
  RecordingResponse r =
      As("zhang").Call("ActionMessage.BackUp",
                       FormOf({{"IsSend", "0"}, {"IsDelete", "1"}, {"EndTime", "2006-5-31"}}));
  const DateTime after = DateTime::Now();
  EXPECT_EQ(r.ContentType(), "application/txt");
  EXPECT_EQ(r.CharSet(), "GB2312");
  const std::string disposition = r.Header("Content-Disposition").value_or("");
  EXPECT_TRUE(disposition == "attachment; filename=" + before.ShortDate() + ".txt" ||
              disposition == "attachment; filename=" + after.ShortDate() + ".txt")
      << disposition;

  // The response bytes are in GB2312, so they are converted before being compared with UTF-8 text.
  const std::string text = Codepage::ToUtf8(r.Bytes(), "GB2312");
  const std::string line87(87, '-'), line40(40, '-');
  const std::string head = line87 + "\r\n导出时间：";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const size_t stampEnd = text.find("\r\n", head.size());
  // The stamp sits between the header's 87 dashes and the next line break.
  const std::string stamp = text.substr(head.size(), stampEnd - head.size());
  const auto stamped = DateTime::Parse(stamp);
  ASSERT_TRUE(stamped) << stamp;
  EXPECT_EQ(stamp, stamped->ShortDate() + " " + stamped->LongTime());
  // The stamp's lower bound is one second before the call, allowing a stamp shown in whole
  // seconds.
  EXPECT_LE(before.AddSeconds(-1), *stamped);
  EXPECT_LE(*stamped, after);
  // The June copy at 2006-6-1 0:00:00 is left out while the copy at 23:59:58 on 5-31 is in, so the
  // end date covers its whole day; type 0 prints 系统消息, type 1 prints 紧急, li's deleted account
  // gives an empty sender, and the bare newline inside the content is kept.
  EXPECT_EQ(text.substr(stampEnd),
            "\r\n" + line87 + "\r\n\r\n\r\n\r\n\r\n\r\n" + line40 +
                "\r\n标题：会议\r\n内容：三楼\r\n发送者：admin\r\n接收者：zhang\r\n"
                "发送时间：2006-5-12 9:05:00\r\n消息类型：系统消息\r\n" +
                line40 + "\r\n\r\n" + line40 +
                "\r\n标题：请假\r\n内容：周五\n请假\r\n发送者：\r\n接收者：zhang\r\n"
                "发送时间：2006-5-31 23:59:58\r\n消息类型：紧急\r\n" +
                line40 + "\r\n\r\n");
  // The bytes are the site code page's.
  EXPECT_EQ(r.Bytes(), Codepage::FromUtf8(text, "GB2312"));
  // The content holds non-ASCII text, so equal bytes here would mean no conversion happened.
  EXPECT_NE(r.Bytes(), text);

  // The two exported copies are gone; the June copy, the sent box and the others' copies stay.
  EXPECT_EQ(Count("select count(*) from Message where MessageID in (?, ?)",
                  {Variant(std::stoi(meeting)), Variant(std::stoi(leave))}),
            0);
  // Eight copies minus the two exported ones leaves six.
  EXPECT_EQ(Count("select count(*) from Message"), 6);
}

// Two sends to zhang at 0:00 and 12:00 on 2006-5-10 give four copies, two in each of zhang's and
// admin's boxes.
TEST_F(Messages, BackUpDatesAreStrictBoundsAndEmptySelectionsFail) {
  Send(As("admin"), R(zhang_), "一", "2", "");
  Send(As("admin"), R(zhang_), "二", "2", "");
  SetSendTime(CopyId(zhang_, admin_, zhang_, "一"), DateTime{2006, 5, 10, 0, 0, 0});
  SetSendTime(CopyId(zhang_, admin_, zhang_, "二"), DateTime{2006, 5, 10, 12, 0, 0});
  SetSendTime(CopyId(admin_, admin_, zhang_, "一"), DateTime{2006, 5, 10, 0, 0, 0});
  SetSendTime(CopyId(admin_, admin_, zhang_, "二"), DateTime{2006, 5, 10, 12, 0, 0});
  // Each title is one Chinese character, three bytes in UTF-8, so three bytes are taken after each
  // title label; when no title is found, the error text is returned instead.
  auto titles = [&](const std::string& user, const Fields& form) {
    const std::string text =
        Codepage::ToUtf8(As(user).Call("ActionMessage.BackUp", FormOf(form)).Bytes(), "GB2312");
    std::string out;
    for (size_t p = text.find("标题："); p != std::string::npos; p = text.find("标题：", p + 1)) {
      out += text.substr(p + std::string("标题：").size(), 3);
    }
    return out.empty() ? ErrorBackOf(text) : out;
  };
  // A start of 2006-5-10 keeps only the 12:00 copy, so a copy sent exactly at the start is
  // excluded.
  EXPECT_EQ(titles("zhang", {{"StartTime", "2006-5-10"}}), "二");
  // An end of 2006-5-10 keeps both copies of that day.
  EXPECT_EQ(titles("zhang", {{"StartTime", "2006-5-9"}, {"EndTime", "2006-5-10"}}), "一二");
  // Month and day with a leading zero are accepted too.
  EXPECT_EQ(titles("admin", {{"IsSend", "1"}, {"StartTime", "2006-05-09"}}), "一二");
  // admin's received box is empty, so the export fails.
  EXPECT_EQ(titles("admin", {{"EndTime", "2006-5-31"}}),
            "ActionMessage.BackUp()-rs | 导出消息-没有导出的信息！");
  EXPECT_EQ(titles("zhang", {{"IsDelete", "1"}, {"StartTime", "2006-5-11"}}),
            "ActionMessage.BackUp()-rs | 导出消息-没有导出的信息！");
  // IsDelete with neither date given is refused.
  EXPECT_EQ(titles("zhang", {{"IsDelete", "1"}}),
            "ActionMessage.BackUp()-Time | 导出消息-时间不能为空！");
  EXPECT_EQ(titles("zhang", {{"EndTime", "2006-5-x"}}),
            "ActionMessage.BackUp()-EndTime | 导出消息-类型不匹配");
  // None of the calls deleted a copy, so all four remain.
  EXPECT_EQ(Count("select count(*) from Message"), 4);
}

// zhang's received box gets four copies, backdated to report 5-1, budget 5-3, leave 5-12 and lunch
// 5-20, and only leave is marked read; the two copies in his sent box keep their real send times.
class MessageList : public Messages {
 protected:
  void SetUp() override {
    Messages::SetUp();
    if (IsSkipped()) return;
    wang_ = AddAccount("wang");
    // zhang receives four messages and sends two.
    Send(As("admin"), R(zhang_), "预算", "1", "今年预算");
    Send(As("li"), R(zhang_), "请假", "2", "周五");
    Send(As("wang"), R(zhang_), "报表", "0", "月报");
    Send(As("li"), R(zhang_), "午饭", "2", "食堂");
    Send(As("zhang"), R(li_) + "," + R(wang_), "收到", "2", "好的");
    budget_ = CopyId(zhang_, admin_, zhang_, "预算");
    leave_ = CopyId(zhang_, li_, zhang_, "请假");
    report_ = CopyId(zhang_, wang_, zhang_, "报表");
    lunch_ = CopyId(zhang_, li_, zhang_, "午饭");
    toLi_ = CopyId(zhang_, zhang_, li_, "收到");
    toWang_ = CopyId(zhang_, zhang_, wang_, "收到");
    SetSendTime(budget_, DateTime{2006, 5, 3, 8, 0, 0});
    SetSendTime(leave_, DateTime{2006, 5, 12, 18, 0, 0});
    SetSendTime(report_, DateTime{2006, 5, 1, 8, 0, 0});
    SetSendTime(lunch_, DateTime{2006, 5, 20, 12, 0, 0});
    As("zhang").Call("ActionMessage.Readed", QueryOf({{"MessageID", leave_}}));
  }

  // The list must not be an error page; only the first field of each record, the copy id, is
  // returned.
  Ids List(const Fields& fields) {
    RecordingResponse r = As("zhang").Call("XMLMessage.MessageList", QueryOf(fields));
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
    return FirstFields(r.Body());
  }

  int wang_ = 0;
  std::string budget_, leave_, report_, lunch_, toLi_, toWang_;
};

// Ids in insertion order run budget, leave, report, lunch, so the default order lunch, report,
// leave, budget is by id, newest first, not by the backdated send times.
TEST_F(MessageList, OrderAndFiltersOfBothBoxes) {
  struct Case {
    Fields fields;
    Ids ids;
  };
  // Filter index k maps to title, content, sender, receiver, send time, type and state for k from
  // 0 to 6; a sender name that is not a known column falls back to the default order, and ties
  // among li's copies put lunch before leave.
  const std::vector<Case> cases = {
      // The received box, newest copy first.
      {{}, {lunch_, report_, leave_, budget_}},
      {{{"orderField", "无"}}, {lunch_, report_, leave_, budget_}},
      {{{"orderField", "Message SendTime"}, {"orderType", "DESC"}},
       {lunch_, leave_, budget_, report_}},
      {{{"orderField", "MessageSendTime"}, {"orderType", "asc"}},
       {report_, budget_, leave_, lunch_}},
      {{{"orderField", "Sender.AdminName"}, {"orderType", "desc"}},
       {report_, lunch_, leave_, budget_}},
      {{{"orderField", "MessageID; drop table Message"}}, {lunch_, report_, leave_, budget_}},
      // Filters: title, content, sender, send time, type, state.
      {{{"arrBefore0", "like"}, {"arrAfter0", "请"}}, {leave_}},
      {{{"arrBefore1", "like"}, {"arrAfter1", "报"}}, {report_}},
      {{{"arrAfter2", "li"}}, {lunch_, leave_}},
      {{{"arrBefore4", "2006-5-2"}, {"arrAfter4", "2006-5-12"}}, {leave_, budget_}},
      {{{"arrBefore5", "="}, {"arrAfter5", "2"}}, {lunch_, leave_}},
      {{{"arrBefore6", "="}, {"arrAfter6", "0"}}, {lunch_, report_, budget_}},
      // "or" stays inside the box: wang's own copy of his report is not listed.
      {{{"arrAfter2", "li"}, {"arrBefore5", "="}, {"arrAfter5", "0"}, {"arrSel5", "or"}},
       {lunch_, report_, leave_}},
      // The receiver filter works in the received box (always zhang) and in the sent box.
      {{{"arrAfter3", "zhang"}}, {lunch_, report_, leave_, budget_}},
      {{{"IsSend", "1"}}, {toWang_, toLi_}},
      {{{"IsSend", "1"}, {"arrAfter3", "wang"}}, {toWang_}},
      {{{"IsSend", "1"}, {"arrAfter2", "zhang"}}, {toWang_, toLi_}},
  };
  for (const Case& c : cases) {
    std::string name;
    // The fields joined as "k=v " label which case failed.
    for (const auto& [k, v] : c.fields) name += k + "=" + v + " ";
    EXPECT_EQ(List(c.fields), c.ids) << name;
  }
}

// With wang's account deleted, the sent box shows an empty receiver name; the xslPath holds a
// quote so the escaping in the stylesheet instruction can be checked.
TEST_F(MessageList, TheDocumentNamesTheBoxAndTheOtherParty) {
  conn().Execute("delete from Admin where AdminID = ?", {Variant(wang_)});
  RecordingResponse r =
      As("zhang").Call("XMLMessage.MessageList", QueryOf({{"IsSend", "1"},
                                                          {"xslPath", "/cms/xsl/a\"b.xsl"},
                                                          {"arrBefore0", "like"},
                                                          {"arrAfter0", "收"}}));
  EXPECT_EQ(r.ContentType(), "text/xml");
  const std::string body = r.Body();
  EXPECT_EQ(
      body.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet "
                 "type=\"text/xsl\" href=\"/cms/xsl/a&quot;b.xsl\"?><node IsSend=\"1\"><params>",
                 0),
      0u)
      << body;
  // The request's filter fields come back as hidden inputs inside params, in the order they were
  // given.
  EXPECT_NE(body.find("<params><input type=\"hidden\" value=\"like\" name=\"arrBefore0\" />"
                      "<input type=\"hidden\" value=\"收\" name=\"arrAfter0\" />"),
            std::string::npos);
  // Sent box: id, title, receiver (wang's account is gone: empty), time, type, state, content.
  EXPECT_NE(body.find("<record><field><![CDATA[" + toWang_ +
                      "]]></field><field><![CDATA[收到]]></field><field><![CDATA[]]></field>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<record><field><![CDATA[" + toLi_ +
                      "]]></field><field><![CDATA[收到]]></field><field><![CDATA[li]]></field>"),
            std::string::npos);
  // The document must end with the closing node tag and nothing after it.
  EXPECT_TRUE(body.size() > 7 && body.substr(body.size() - 7) == "</node>");
  // The received box ends each row with the sender's AdminID.
  const std::string received = As("zhang").Call("XMLMessage.MessageList").Body();
  EXPECT_NE(received.find("<node IsSend=\"0\">"), std::string::npos);
  // The lunch copy from li ends with its content and then li's AdminID.
  EXPECT_NE(received.find("<field><![CDATA[食堂]]></field><field><![CDATA[" + R(li_) +
                          "]]></field></record>"),
            std::string::npos)
      << received;
}

}  // namespace
}  // namespace tavro::test
