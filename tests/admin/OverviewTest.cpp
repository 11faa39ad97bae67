// The first screen's document: articles by state in the channels one may see, one's own recent
// articles, unread messages, the last publishing run and the last backup.

#include <gtest/gtest.h>

#include <string>

#include "admin/AdminSite.h"
#include "platform/Codepage.h"

namespace tavro {
namespace {

using test::ErrorBackOf;

class Overview : public test::AdminSite {
 protected:
  // Calls the overview command as the fixture's signed-in administrator, checks that the answer is
  // XML, and returns its text. The tests search this text for exact fragments, so element order
  // and spacing matter.
  std::string Document() {
    RecordingResponse r = Call("XMLSystem.Overview");
    EXPECT_EQ(r.ContentType(), "text/xml");
    return r.Body();
  }
  // Adds a top-level channel (parent 0, ancestor list "0") and returns the new ChannelID from the
  // insert.
  int AddChannel(const std::string& name) {
    return static_cast<int>(conn().Insert(
        "Channel", "ChannelID",
        {{"ChannelName", Variant(name)}, {"ParentID", Variant(0)}, {"AncestorIDs", Variant("0")}}));
  }
  // The counts below show how articles are sorted. IsRelease 1 counts as published. IsRelease 0
  // counts as generated when the path is set, and as a draft when it is empty.
  void AddArticle(int channel, const std::string& title, bool published, const std::string& path,
                  int by) {
    conn().Insert("Article", "ArticleID",
                  {{"ChannelID", Variant(channel)},
                   {"Title", Variant(title)},
                   {"IsRelease", Variant(published ? 1 : 0)},
                   {"ArticlePath", Variant(path)},
                   {"InsertManID", Variant(by)}});
  }
  // Writes the Log row with the given time text, so the tests, not the clock, decide which run is
  // the latest.
  void Log(int admin, const std::string& operation, const std::string& description,
           const std::string& time) {
    conn().Execute("insert into Log (AdminID, LogOpr, Description, LogTime) values (?, ?, ?, ?)",
                   {Variant(admin), Variant(operation), Variant(description), Variant(time)});
  }
};

TEST_F(Overview, FiguresFollowTheDatabase) {
  const int news = AddChannel("新闻");
  const int other = AddChannel("other");
  const int clerk = AddAccount("clerk", "password", false);
  AddArticle(news, "一", true, "/news/1.html", adminId_);
  AddArticle(news, "二", false, "/news/2.html", adminId_);
  AddArticle(news, "三", false, "", clerk);
  AddArticle(other, "四", false, "", adminId_);
  AddArticle(other, "五", true, "/other/5.html", clerk);
  conn().Insert("Message", "MessageID",
                {{"MessageTitle", Variant("hi")},
                 {"MessageSendID", Variant(clerk)},
                 {"MessageReceiveID", Variant(adminId_)},
                 {"MessageHoldID", Variant(adminId_)},
                 {"MessageState", Variant(0)}});
  // The sender's copy is not the receiver's unread message.
  conn().Insert("Message", "MessageID",
                {{"MessageTitle", Variant("hi")},
                 {"MessageSendID", Variant(clerk)},
                 {"MessageReceiveID", Variant(adminId_)},
                 {"MessageHoldID", Variant(clerk)},
                 {"MessageState", Variant(0)}});
  // The administrator's site-home entry on the second day is the one expected as the last
  // publishing run. The clerk's earlier article entry and the administrator's later withdrawal
  // entry are not.
  Log(clerk, "发布文章", "编号：1", "2026-03-01 10:00:00");
  Log(adminId_, "发布站点首页", "成功发布", "2026-03-02 09:30:00");
  Log(adminId_, "撤销发布文章", "编号：1", "2026-03-03 08:00:00");
  Log(adminId_, "数据备份", "成功备份", "2026-03-01 12:00:00");

  const std::string xml = Document();
  // 一 and 五 are released; 二 has a path but is not released; 三 and 四 have neither. That gives 2 + 1
  // + 2 = 5.
  EXPECT_NE(xml.find("<articles><published>2</published><generated>1</generated><draft>2</draft>"
                     "<total>5</total></articles>"),
            std::string::npos)
      << xml;
  // Both messages go to the administrator, but only the first is held by the administrator.
  EXPECT_NE(xml.find("<unread>1</unread>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<publish><LogTime>2026-03-02 09:30:00</LogTime><AdminName>admin</AdminName>"
                     "<LogOpr>发布站点首页</LogOpr><Description>成功发布</Description></publish>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<backup><LogTime>2026-03-01 12:00:00</LogTime>"), std::string::npos) << xml;
  // My articles, newest first: 四, 二, 一 (三 and 五 are the clerk's).
  const size_t four = xml.find("<field>四</field><field>other</field><field>未生成</field>");
  const size_t two = xml.find("<field>二</field><field>新闻</field><field>已生成</field>");
  // These three are found by their title, channel and state fields, each in one row.
  const size_t one = xml.find("<field>一</field><field>新闻</field><field>已发布</field>");
  EXPECT_TRUE(four != std::string::npos && two != std::string::npos && one != std::string::npos)
      << xml;
  EXPECT_LT(four, two);
  EXPECT_LT(two, one);
  // 三 was written by the clerk, so it is not in the administrator's list.
  EXPECT_EQ(xml.find("<field>三</field>"), std::string::npos);

  // An administrator with a right on one channel counts that channel's articles only, and is
  // not shown the backups.
  conn().Execute("insert into ChannelAdminR (AdminID, ChannelID, PCode) values (?, ?, ?)",
                 {Variant(clerk), Variant(news), Variant("AF002")});
  // The clerk sees only the news channel: 一 published, 二 generated and 三 draft, 3 in all. 四 and 五
  // are in the other channel.
  SignInAs("clerk", "password");
  const std::string mine = Document();
  EXPECT_NE(mine.find("<articles><published>1</published><generated>1</generated><draft>1</draft>"
                      "<total>3</total></articles>"),
            std::string::npos)
      << mine;
  // The clerk sent a message and holds a copy of it, but receives none.
  EXPECT_NE(mine.find("<unread>0</unread>"), std::string::npos) << mine;
  EXPECT_EQ(mine.find("<backup"), std::string::npos) << mine;
  // The clerk's own list now shows 三.
  EXPECT_NE(mine.find("<field>三</field>"), std::string::npos) << mine;

  // With the session cleared, the command answers the error-back text instead of a document.
  host().Sess().Clear();
  EXPECT_EQ(ErrorBackOf(Call("XMLSystem.Overview").Body()), "Session | 没有登入");
}

TEST_F(Overview, AnEmptySiteHasZerosAndNoRuns) {
  const std::string xml = Document();
  EXPECT_NE(xml.find("<total>0</total>"), std::string::npos) << xml;
  // With no Log rows, the publish and backup elements are empty and the own-articles list has no
  // records.
  EXPECT_NE(xml.find("<publish/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<backup/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<mine><records></records></mine>"), std::string::npos) << xml;
}

}  // namespace
}  // namespace tavro
