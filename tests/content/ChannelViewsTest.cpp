// XMLChannel's documents and the position trails of both list classes.

#include <gtest/gtest.h>

#include <string>

#include "ListSite.h"
#include "content/XMLArticle.h"
#include "content/XMLChannel.h"

namespace tavro::test {
namespace {

// Decimal text of an id, used to build the expected XML and the query values.
std::string Id(int id) { return std::to_string(id); }

// Every position trail starts with this link, even for a channel that has no row.
const std::string kHomeText = "<a href=\"/index.html\" target=\"_blank\">首页</a>";
// Put between two links of a trail; the article-list trail in PositionTrails swaps it for a spaced
// title separator.
const std::string kSepText = "<span class=\"font_text_1\">-</span>";

// Expected Channel element for a channel made by the fixture. The fixed column values must match
// the row AddChannel stores, because View and Update are compared with this text byte for byte.
// The "<HasChild >" tag with its space must stay as written for the same reason. ImagePath is
// "/up" plus the path, so "/news" gives "/up/news".
std::string ChannelXml(int id, const std::string& name, int parentID, const std::string& path,
                       const std::string& ancestors, bool hasChild) {
  return "<Channel><ChannelID>" + Id(id) + "</ChannelID><ChannelName>" + name +
         "</ChannelName><ParentID>" + Id(parentID) + "</ParentID><Order_>1</Order_><ChannelPath>" +
         path + "</ChannelPath><ImagePath>/up" + path +
         "</ImagePath><NamedRule>0</NamedRule><TitleListNum>20</TitleListNum>"
         "<IndexPage>index.html</IndexPage><IndexTemplate>/templates/list.html</IndexTemplate>"
         "<DetailTemplate>/templates/detail.html</DetailTemplate><IsClose>False</IsClose>"
         "<HideFields></HideFields><ArchiveDay>0</ArchiveDay><ArchiveNum>0</ArchiveNum>"
         "<HasChild >" +
         std::string(hasChild ? "True" : "False") +
         "</HasChild ><FileExpend>.html</FileExpend><AncestorIDs>" + ancestors +
         "</AncestorIDs><StateAfterAdd>0</StateAfterAdd><IndexCount>1</IndexCount>"
         "<IsPublicBy>False</IsPublicBy></Channel>";
}

// Builds a small tree: news at the top, china under news, and sport at the top. China's name holds
// &, < and >, so the escaping can be checked. Sport's path uses backslashes, which the trails join
// to index.html unchanged.
class ChannelViews : public ListSite {
 protected:
  void SetUp() override {
    ListSite::SetUp();
    // When the base setup skipped the test, no rows are added and the ids stay 0.
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news");
    china_ = AddChannel("国内 & <外>", "/news/china/", news_);
    sport_ = AddChannel("体育", "\\sport\\");
  }

  // Runs fn on a page object of class T started on this host's session with a fresh request.
  template <class T, class F>
  std::string OnPage(RecordingResponse& response, F&& fn) {
    // OnStartPage must run before fn and OnEndPage after it. The text fn returns is taken before
    // the page ends, and the response keeps whatever the page wrote.
    InProcessRequest request;
    ScriptingContext objSC(host().App(), host().Sess(), host().Srv(), response, request);
    T page;
    page.OnStartPage(objSC);
    std::string out = fn(page);
    page.OnEndPage();
    return out;
  }

  // Zero until SetUp adds the channels.
  int news_ = 0, china_ = 0, sport_ = 0;
};

// Both list classes must give the same text trail for every case. XMLArticle's GetPositionURL must
// give the same trail with the white link class and the title separator.
TEST_F(ChannelViews, PositionTrails) {
  const std::string chinaLinkText =
      "<a href=\"/news/china/index.html\" target=\"_blank\">国内 &amp; &lt;外&gt;</a>";
  struct Case {
    int channel;
    std::string text;
  };
  // 9999 has no row, so the trail is only the home link and one separator.
  for (const Case& c : std::vector<Case>{
           {news_,
            kHomeText + kSepText + "<a href=\"/news/index.html\" target=\"_blank\">新闻</a>"},
           {china_, kHomeText + kSepText +
                        "<a href=\"/news/index.html\" target=\"_blank\">新闻</a>" + kSepText +
                        chinaLinkText},
           {sport_,
            kHomeText + kSepText + "<a href=\"\\sport\\index.html\" target=\"_blank\">体育</a>"},
           {9999, kHomeText + kSepText}}) {
    // A separate response for each page object, so a page's output never mixes with another's.
    RecordingResponse r1, r2, r3;
    EXPECT_EQ(
        OnPage<XMLArticle>(r1, [&](XMLArticle& p) { return p.GetPositionURLText(c.channel); }),
        c.text);
    EXPECT_EQ(
        OnPage<XMLChannel>(r2, [&](XMLChannel& p) { return p.GetPositionURLText(c.channel); }),
        c.text);
    // The trail of the article list: links of class white and the title separator.
    std::string white = c.text;
    // Each `" target` has its quote replaced by the 15-character `" class="white"`. That leaves a
    // new `" target` 14 places further on. Searching again from p + 20 steps past it; searching
    // from p would find it again and never end.
    for (size_t p = white.find("\" target"); p != std::string::npos;
         p = white.find("\" target", p + 20)) {
      white.replace(p, 1, "\" class=\"white\"");
    }
    // The search can restart at p because the replacement does not contain kSepText.
    for (size_t p = white.find(kSepText); p != std::string::npos; p = white.find(kSepText, p)) {
      white.replace(p, kSepText.size(), "<span class=\"font_title_3\"> - </span>");
    }
    EXPECT_EQ(OnPage<XMLArticle>(r3, [&](XMLArticle& p) { return p.GetPositionURL(c.channel); }),
              white);
  }
}

// '0,x' cannot be read as an id list. The page answers an empty trail, writes the error-back form
// into the body and ends the response.
TEST_F(ChannelViews, ATrailThatCannotBeReadAnswersTheErrorBackForm) {
  conn().Execute("update Channel set AncestorIDs = '0,x' where ChannelID = ?", {Variant(china_)});
  RecordingResponse r;
  EXPECT_EQ(OnPage<XMLChannel>(r, [&](XMLChannel& p) { return p.GetPositionURLText(china_); }), "");
  // rfind with position 0 checks that the source starts with the method name.
  EXPECT_EQ(ErrorBackOf(r.Body()).rfind("XMLChannel.GetPositionURLText() - ", 0), 0u) << r.Body();
  EXPECT_TRUE(r.Ended());
}

// Two extra pages on china, one with "]]>" in its name to check the CDATA split. The page on news
// must not appear in china's list.
TEST_F(ChannelViews, View) {
  const int page2 = AddAdditive(china_, "专题", "special.html", true);
  const int page1 = AddAdditive(china_, "关于 ]]> 我们", "about.html", false);
  AddAdditive(news_, "other", "other.html", false);

  // Call runs the named method with this request and answers the recorded response.
  RecordingResponse r = Call("XMLChannel.View", InProcessRequest().Query("ChannelID", Id(china_)));
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(r.CharSet(), "GB2312");
  // Body order: declaration, style sheet, then a node holding the trail, the Channel element and
  // china's extra pages.
  EXPECT_EQ(r.Body(),
            std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/view.xsl") +
                "<node><PositionURL>" + kHomeText + kSepText +
                "<a href=\"/news/index.html\" target=\"_blank\">新闻</a>" + kSepText +
                "<a href=\"/news/china/index.html\" target=\"_blank\">国内 &amp; &lt;外&gt;</a>"
                "</PositionURL>" +
                ChannelXml(china_, "国内 &amp; &lt;外&gt;", news_, "/news/china/", "0," + Id(news_),
                           false) +
                PlainRecords({{Id(page2), "专题", "special.html", "/templates/a.html", "True"},
                              {Id(page1), "关于 ]]]]><![CDATA[> 我们", "about.html",
                               "/templates/a.html", "False"}}) +
                "</node>");
  // Parsing rejoins the split CDATA. Two records of five fields plus one trailing entry make 11,
  // so index 6 is the second record's name.
  const std::vector<std::string> fields = ParsedFields(r.Bytes());
  ASSERT_EQ(fields.size(), 11u);
  EXPECT_EQ(fields[6], "关于 ]]> 我们");

  // A channel without extra pages.
  r = Call("XMLChannel.View", InProcessRequest().Query("ChannelID", Id(sport_)));
  // A channel without extra pages gives an empty records element right after the Channel element.
  EXPECT_NE(r.Body().find("</Channel><records /></node>"), std::string::npos) << r.Body();
}

// A missing id gives an error, while an unknown id gives no error and empty values. A clerk signed
// in for china with AF001 may view china but not news.
TEST_F(ChannelViews, ViewChecksTheChannelAndTheRight) {
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.View").Body()), "ChannelID | 频道编号不能为空！");
  EXPECT_EQ(
      ErrorBackOf(Call("XMLChannel.View", InProcessRequest().Query("ChannelID", "9999")).Body()),
      "<no error>");  // a missing channel answers empty values
  SignInAsClerk(china_, "AF001");
  EXPECT_EQ(ErrorBackOf(
                Call("XMLChannel.View", InProcessRequest().Query("ChannelID", Id(china_))).Body()),
            "<no error>");
  EXPECT_EQ(
      ErrorBackOf(Call("XMLChannel.View", InProcessRequest().Query("ChannelID", Id(news_))).Body()),
      "Purview | 没有权限！");
  // Changes the code on every ChannelAdminR row. The session is then cleared and the clerk signs
  // in again, so the new code is used and china is refused too.
  conn().Execute("update ChannelAdminR set PCode = 'AF002'");
  host().Sess().Clear();
  SignIn("clerk", "clerk123");
  EXPECT_EQ(ErrorBackOf(
                Call("XMLChannel.View", InProcessRequest().Query("ChannelID", Id(china_))).Body()),
            "Purview | 没有权限！");
}

// Sport gets Order_ 2, so it comes after news and china, which both keep position 1.
TEST_F(ChannelViews, ListXMLIsTheTreeWithoutAStyleSheet) {
  conn().Execute("update Channel set Order_ = 2 where ChannelID = ?", {Variant(sport_)});
  RecordingResponse r = Call("XMLChannel.ListXML");
  EXPECT_EQ(r.ContentType(), "text/xml");
  const std::string body = r.Body();
  const std::string head = std::string(kDeclaration) + "<node><records>";
  // The tree comes with no style sheet, straight after the declaration.
  ASSERT_EQ(body.substr(0, head.size()), head);
  // Rows by position; the two channels at position 1 in the database's order.
  const std::string sport = Record({Id(sport_), "体育", "0", "2"});
  // After the sorted rows comes one record with a single empty field, then the closing tags.
  const std::string tail = sport + Record({""}) + "</records></node>";
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  const std::string newsRow = Record({Id(news_), "新闻", "0", "1"});
  const std::string chinaRow = Record({Id(china_), "国内 & <外>", Id(news_), "1"});
  const std::string middle = body.substr(head.size(), body.size() - head.size() - tail.size());
  // News and china share position 1, so either order is accepted.
  EXPECT_TRUE(middle == newsRow + chinaRow || middle == chinaRow + newsRow) << middle;
}

// Update answers the Channel element itself as the root, with no node wrapper. HasChild is True
// for news because china was added under it.
TEST_F(ChannelViews, UpdateIsTheChannelAsTheRootElement) {
  RecordingResponse r = Call("XMLChannel.Update", InProcessRequest().Query("ChannelID", Id(news_)));
  EXPECT_EQ(r.Body(), std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/update.xsl") +
                          ChannelXml(news_, "新闻", 0, "/news", "0", true));
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.Update").Body()), "ChannelID | 频道编号不能为空！");
  EXPECT_EQ(
      ErrorBackOf(Call("XMLChannel.Update", InProcessRequest().Query("ChannelID", "9999")).Body()),
      "<no error>");
  SignInAsClerk(news_, "AF001");
  EXPECT_EQ(ErrorBackOf(
                Call("XMLChannel.Update", InProcessRequest().Query("ChannelID", Id(news_))).Body()),
            "Purview | 没有权限！");
  // The missing number is reported before the right.
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.Update").Body()), "ChannelID | 频道编号不能为空！");
}

// The name holds & and ', which must come out as &amp; and &apos;.
TEST_F(ChannelViews, AdditiveUpdateIsTheExtraPageAsTheRootElement) {
  const int extra = AddAdditive(china_, "专题 & 'x'", "special.html", true);
  RecordingResponse r =
      Call("XMLChannel.AdditiveUpdate", InProcessRequest().Query("AdditiveID", Id(extra)));
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(r.Body(), std::string(kDeclaration) +
                          StyleSheet("/cms/Xsl/channel/additive/update.xsl") +
                          "<Additive><AdditiveID>" + Id(extra) +
                          "</AdditiveID><AdditiveName>专题 &amp; &apos;x&apos;</AdditiveName>"
                          "<ChannelID>" +
                          Id(china_) +
                          "</ChannelID><AdditiveTemplate>/templates/a.html</AdditiveTemplate>"
                          "<FileName>special.html</FileName><IsPublicBy>True</IsPublicBy>"
                          "</Additive>");
  // Without an id, a user with full rights gets the id error.
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.AdditiveUpdate").Body()),
            "AdditiveID | 附带发布编号不能为空！");
  EXPECT_EQ(
      ErrorBackOf(
          Call("XMLChannel.AdditiveUpdate", InProcessRequest().Query("AdditiveID", "9999")).Body()),
      "<no error>");  // a missing extra page answers empty values
  SignInAsClerk(china_, "AF001");
  // The right is checked before the number.
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.AdditiveUpdate").Body()), "Purview | 没有权限！");
}

// Extra pages with ChannelID 0 belong to the site. The one on news must not be listed.
TEST_F(ChannelViews, IndexUpdateShowsTheSiteSettingsAndTheSitesExtraPages) {
  const int sitePage = AddAdditive(0, "站点地图", "map.html", true);
  AddAdditive(news_, "not the site's", "x.html", true);
  // The template path comes from the application state, and its & must be escaped in the output.
  host().App().Set("indexTemplatePath", Variant("/templates/index & home.html"));
  RecordingResponse r = Call("XMLChannel.IndexUpdate");
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(
      r.Body(),
      std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/index/view.xsl") +
          "<node><index><indexName>index.html</indexName><indexPath>/</indexPath>"
          "<indexTemplatePath>/templates/index &amp; home.html</indexTemplatePath>"
          "<isPublicBy>" +
          host().App().Get("isPublicBy").ToText() + "</isPublicBy></index>" +
          PlainRecords({{Id(sitePage), "站点地图", "map.html", "/templates/a.html", "True"}}) +
          "</node>");
  // After the call, the application value isPublicBy must hold a bool.
  EXPECT_TRUE(host().App().Get("isPublicBy").IsBool());

  SignInAsClerk(news_, "AF001");
  // This error's source is prefixed with the method name, and its text names the index
  // information.
  EXPECT_EQ(ErrorBackOf(Call("XMLChannel.IndexUpdate").Body()),
            "XMLChannel.IndexUpdate() - Purview | 提取频道信息：首页信息－没有权限！");
}

}  // namespace
}  // namespace tavro::test
