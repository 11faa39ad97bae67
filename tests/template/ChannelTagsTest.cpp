// ChannelField, Navigation, Position and Additive on a small real site.

#include <gtest/gtest.h>

#include "TagSite.h"
#include "platform/CmsError.h"
#include "support/Expect.h"
#include "template/T_Additive.h"
#include "template/T_ChannelField.h"
#include "template/T_Navigation.h"
#include "template/T_Position.h"

namespace tavro {
namespace {

using test::TagSite;

// Each helper builds one tag object, calls Init with the tag text and returns what Parse writes.
// Where a page id is passed in, it is applied only when the tag itself left ChannelID at 0.
class ChannelTagsTest : public TagSite {
 protected:
  std::string Link(const std::string& text, const std::string& href,
                   const std::string& target = "_Self", const std::string& css = "") {
    // Attributes are written in the order class, href, target. The defaults (target "_Self", empty
    // class) are what Position writes when the tag names neither.
    return "<a class=\"" + css + "\" href=\"" + href + "\" target=\"" + target + "\">" + text +
           "</a>";
  }
  std::string Channel(const std::string& tag, int64_t channel) {
    T_ChannelField f;
    f.SetConnection(&conn());
    f.Init(tag);
    // Init has already read any ChannelID attribute; the page channel fills in only when that
    // attribute gave 0.
    if (f.ChannelID() == 0) f.SetChannelID(static_cast<int32_t>(channel));
    return f.Parse();
  }
  std::string Navigation(const std::string& tag, int64_t channel) {
    T_Navigation n;
    n.SetConnection(&conn());
    n.Init(tag);
    if (n.ChannelID() == 0) n.SetChannelID(static_cast<int32_t>(channel));
    return n.Parse();
  }
  // posType 0 makes id an article id and posType 1 makes it a channel id; both are set before Init
  // reads the tag.
  std::string Position(const std::string& tag, int posType, int64_t id) {
    T_Position p;
    p.SetConnection(&conn());
    p.SetPosType(posType);
    if (posType == 0) p.SetArticleID(static_cast<int32_t>(id));
    if (posType == 1) p.SetChannelID(static_cast<int32_t>(id));
    p.Init(tag);
    return p.Parse();
  }
  std::string Additive(const std::string& tag, int64_t channel) {
    T_Additive a;
    // Additive opens its own connection from the string, unlike the other tags, which share
    // conn().
    a.SetConnectionString(connectionString());
    a.Init(tag);
    if (a.ChannelID() == 0) a.SetChannelID(static_cast<int32_t>(channel));
    return a.Parse();
  }
};

TEST_F(ChannelTagsTest, ChannelFieldColumns) {
  struct Case {
    std::string tag, expected;
  } cases[] = {
      {"<!--tavro:ChannelField/-->", "国内"},
      {"<!--tavro:ChannelField FieldName='ChannelPath'/-->", "/news/china/"},
      {"<!--tavro:ChannelField FieldName='imagepath'/-->", "/news/china/upload/"},
      {"<!--tavro:ChannelField FieldName='channelid'/-->", std::to_string(china)},
      {"<!--tavro:ChannelField FieldName='order_'/-->", "ChannelField标签不支持[order_]字段"},
  };
  // FieldName is matched without regard to case, and an unsupported name yields a message text
  // instead of an error.
  for (const auto& c : cases) EXPECT_EQ(Channel(c.tag, china), c.expected) << c.tag;
  // The attribute names the channel; the page's channel is used only when it gives 0.
  EXPECT_EQ(Channel("<!--tavro:ChannelField ChannelID='" + std::to_string(sports) + "'/-->", china),
            "体育");
  // A negative or non-numeric ChannelID is read as 0, so the page channel is used.
  EXPECT_EQ(Channel("<!--tavro:ChannelField ChannelID='-4'/-->", china), "国内");
  EXPECT_EQ(Channel("<!--tavro:ChannelField ChannelID='x'/-->", china), "国内");
}

TEST_F(ChannelTagsTest, ChannelFieldOfADeletedChannel) {
  // With the row gone, Parse answers a fixed text rather than raising.
  conn().Execute("DELETE FROM Channel WHERE ChannelID = ?", {Variant(world)});
  EXPECT_EQ(Channel("<!--tavro:ChannelField FieldName='channelpath'/-->", world), "没有记录");
}

TEST_F(ChannelTagsTest, ChannelFieldInsideAListItem) {
  T_ChannelField f;
  f.SetUseType(1);
  f.SetChannelID(static_cast<int32_t>(world));
  // UseType 1 marks a list item, so ChannelID stays as set by SetChannelID. Type is trimmed and
  // lowercased, and an unknown Type such as 'parent', or no Type at all, becomes "selfchannel".
  f.Init("<!--tavro:ChannelField ChannelID='3' Type=' DownChannel '/-->");
  EXPECT_EQ(f.ChannelID(), world);  // not read from the tag in a list item
  EXPECT_EQ(f.ChannelType(), "downchannel");
  f.Init("<!--tavro:ChannelField Type='parent'/-->");
  EXPECT_EQ(f.ChannelType(), "selfchannel");
  f.Init("<!--tavro:ChannelField/-->");
  EXPECT_EQ(f.ChannelType(), "selfchannel");
  f.SetConnection(&conn());
  EXPECT_EQ(f.Parse(), "国际");
}

TEST_F(ChannelTagsTest, NavigationColsThreeOverFiveSubChannels) {
  const std::string sep = " | ";
  const std::string expected =
      Link("首页", "/", "_Blank") + sep + Link("A", "/topics/A/", "_Blank") + sep +
      Link("B", "/topics/B/", "_Blank") + "<br />" + Link("C", "/topics/C/", "_Blank") + sep +
      Link("D", "/topics/D/", "_Blank") + sep + Link("E", "/topics/E/", "_Blank");
  // Six links (home plus A to E): with Cols 3, every third link is followed by "<br />" instead of
  // the separator.
  EXPECT_EQ(Navigation("<!--tavro:Navigation Cols='3'/-->", topics), expected);
}

TEST_F(ChannelTagsTest, NavigationDefaultsAndOptions) {
  // A channel without sub-channels: the home link only, or nothing.
  EXPECT_EQ(Navigation("<!--tavro:Navigation/-->", sports), Link("首页", "/", "_Blank"));
  // "false" and "no" both turn the home link off; " TRUE " below is trimmed and read without
  // regard to case.
  EXPECT_EQ(Navigation("<!--tavro:Navigation HasIndex='false'/-->", sports), "");
  EXPECT_EQ(Navigation("<!--tavro:Navigation HasIndex='no'/-->", sports), "");
  EXPECT_EQ(Navigation("<!--tavro:Navigation HasIndex=' TRUE '/-->", sports),
            Link("首页", "/", "_Blank"));
  // Channel 0: the top-level channels; Cols 1 puts each link after the first on its own line.
  EXPECT_EQ(Navigation("<!--tavro:Navigation/-->", 0),
            Link("首页", "/", "_Blank") + "<br />" + Link("新闻", "/news/", "_Blank") + "<br />" +
                Link("体育", "/sports/", "_Blank") + "<br />" + Link("专题", "/topics/", "_Blank"));
  // Everything set.
  EXPECT_EQ(Navigation("<!--tavro:Navigation ChannelID='" + std::to_string(news) +
                           "' IndexText='回首页' Linkcss='Nav' split='·' SplitCss='sp' "
                           "Target='_top' Cols='0'/-->",
                       sports),
            Link("回首页", "/", "_top", "nav") + "<br />" +
                Link("国内", "/news/china/", "_top", "nav") + "<br />" +
                Link("国际", "/news/world/", "_top", "nav"));
  // With HasIndex off only the two sub-channels remain, the split text is wrapped in a span of
  // class SplitCss, and Cols 5 never breaks a line for two links. In the case above, Linkcss 'Nav'
  // came out lowercased and Cols 0 broke after every link.
  EXPECT_EQ(Navigation("<!--tavro:Navigation HasIndex='false' split='·' SplitCss='sp' Cols='5'/-->",
                       news),
            Link("国内", "/news/china/", "_Blank") + "<span class=\"sp\">·</span>" +
                Link("国际", "/news/world/", "_Blank"));
}

TEST_F(ChannelTagsTest, PositionOfAnArticleTwoLevelsDeep) {
  const std::string sep = ">";
  // By default the Split is ">", the home item and each ancestor channel are links, and the
  // article title is plain text at the end.
  EXPECT_EQ(Position("<!--tavro:Position/-->", 0, chinaArticle),
            Link("首页", "/") + sep + Link("新闻", "/news/") + sep + Link("国内", "/news/china/") +
                sep + "中国经济稳步增长");
  // HasLink false writes every item as plain text, with the Split given inserted as is.
  EXPECT_EQ(Position("<!--tavro:Position HasLink='false' Split=' &gt; '/-->", 0, chinaArticle),
            "首页 &gt; 新闻 &gt; 国内 &gt; 中国经济稳步增长");
  // TextCss and SplitCss wrap each text item and each separator in a span; HasIndex false drops
  // the home item.
  EXPECT_EQ(Position("<!--tavro:Position HasLink='false' HasIndex='false' TextCss='t' "
                     "SplitCss='s' Split='/'/-->",
                     0, chinaArticle),
            "<span class=\"t\">新闻</span><span class=\"s\">/</span><span class=\"t\">国内</span>"
            "<span class=\"s\">/</span><span class=\"t\">中国经济稳步增长</span>");
  // A Split of spaces only falls back to ">", while LinkCss, Target and IndexText apply to every
  // link.
  EXPECT_EQ(Position("<!--tavro:Position Split='  ' LinkCss='l' Target='_blank' "
                     "IndexText='主页'/-->",
                     0, sportsArticle),
            Link("主页", "/", "_blank", "l") + ">" + Link("体育", "/sports/", "_blank", "l") + ">" +
                "体育新闻频道今日更新");
}

TEST_F(ChannelTagsTest, PositionTitleTypes) {
  const std::string chain =
      Link("首页", "/") + ">" + Link("新闻", "/news/") + ">" + Link("国内", "/news/china/");
  // For an article whose channel exists, TitleType 1 and 2 both end the chain at the channel;
  // TitleType 9 keeps the title.
  EXPECT_EQ(Position("<!--tavro:Position TitleType='1'/-->", 0, chinaArticle), chain);
  EXPECT_EQ(Position("<!--tavro:Position TitleType='2' DefineTitle='正文'/-->", 0, chinaArticle),
            chain);
  EXPECT_EQ(Position("<!--tavro:Position TitleType='9'/-->", 0, chinaArticle),
            chain + ">中国经济稳步增长");
  // An article whose channel is gone: the last piece alone after the home item.
  conn().Execute("UPDATE Article SET ChannelID = 9999 WHERE ArticleID = ?",
                 {Variant(worldArticle)});
  // Channel 9999 does not exist, so no channel items appear between home and the title.
  EXPECT_EQ(Position("<!--tavro:Position/-->", 0, worldArticle),
            Link("首页", "/") + ">世界杯决赛今晚八点举行了");
  EXPECT_EQ(Position("<!--tavro:Position TitleType='2' DefineTitle='自定义'/-->", 0, worldArticle),
            Link("首页", "/") + ">自定义");
  // An unknown article with the home item off gives an empty string, not an error.
  EXPECT_EQ(Position("<!--tavro:Position HasIndex='0'/-->", 0, 123456), "");
}

TEST_F(ChannelTagsTest, PositionOfAChannel) {
  // For a channel position, the channel itself is the last item, unlinked, or wrapped in a TextCss
  // span.
  EXPECT_EQ(Position("<!--tavro:Position/-->", 1, china),
            Link("首页", "/") + ">" + Link("新闻", "/news/") + ">国内");
  EXPECT_EQ(Position("<!--tavro:Position TextCss='cur'/-->", 1, news),
            Link("首页", "/") + "><span class=\"cur\">新闻</span>");
  // Channel 0 has no ancestors, so only the home item is written, or nothing when HasIndex is off.
  EXPECT_EQ(Position("<!--tavro:Position/-->", 1, 0), Link("首页", "/"));
  EXPECT_EQ(Position("<!--tavro:Position HasLink='false' TextCss='t'/-->", 1, 0),
            "<span class=\"t\">首页</span>");
  EXPECT_EQ(Position("<!--tavro:Position HasIndex='false'/-->", 1, 0), "");
  {
    // An unknown channel raises 3021, and its source names the calling methods from Parse inward.
    const CmsError e =
        test::ExpectCmsError([&] { Position("<!--tavro:Position/-->", 1, 99999); }, 3021);
    EXPECT_EQ(e.Source().rfind("T_Position.Parse() - T_Position.GetChannelInfo() - ", 0), 0u)
        << e.Source();
  }
}

TEST_F(ChannelTagsTest, PositionStopsOnAChannelLoop) {
  // news becomes the parent of china, which is already its child, so the parent walk would cycle.
  // Position must raise instead.
  conn().Execute("UPDATE Channel SET ParentID = ? WHERE ChannelID = ?",
                 {Variant(china), Variant(news)});
  EXPECT_THROW(Position("<!--tavro:Position/-->", 0, chinaArticle), CmsError);
}

TEST_F(ChannelTagsTest, AdditiveNearestChannelFirst) {
  // The channel's own additive is searched for first, then its ancestors', then the site-wide one;
  // for example, china inherits news's footer and sports gets the site footer. AdditiveName is
  // matched without regard to case.
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Footer'/-->", china),
            "<!--#include file=\"/news/news_footer.html\" -->");
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='footer'/-->", news),
            "<!--#include file=\"/news/news_footer.html\" -->");
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Footer'/-->", sports),
            "<!--#include file=\"/footer.html\" -->");
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Footer'/-->", 0),
            "<!--#include file=\"/footer.html\" -->");
  // No additive of that name anywhere gives an empty string.
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Nowhere'/-->", china), "");
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Menu'/-->", sports), "");
  // The ChannelID attribute replaces the page channel, so china's Menu is found while the page is
  // on sports.
  EXPECT_EQ(Additive("<!--tavro:Additive AdditiveName='Menu' ChannelID='" + std::to_string(china) +
                         "'/-->",
                     sports),
            "<script language=\"javascript\" src=\"/news/china/menu.JS\"></script>");
  // AdditiveID picks one additive directly, whatever the channel.
  EXPECT_EQ(
      Additive("<!--tavro:Additive AdditiveID='" + std::to_string(siteFooter) + "'/-->", china),
      "<!--#include file=\"/footer.html\" -->");
}

TEST_F(ChannelTagsTest, AdditiveOfAMissingChannel) {
  {
    // An additive whose channel row is missing raises 10000 with the fixed source and description
    // checked below.
    const CmsError e = test::ExpectCmsError(
        [&] { Additive("<!--tavro:Additive AdditiveID='" + std::to_string(orphan) + "'/-->", 0); },
        10000);
    EXPECT_EQ(e.Source(), "T_Additive.Parse() - T_Additive.GetChannelPath() - ChannelRS");
    EXPECT_EQ(e.Description(), "频道记录集为空！！");
  }
}

TEST_F(ChannelTagsTest, AdditiveAttributes) {
  T_Additive a;
  // Negative ids are read as 0, and the name is trimmed and lowercased.
  a.Init("<!--tavro:Additive AdditiveID='-2' AdditiveName=' Footer ' ChannelID='-1'/-->");
  EXPECT_EQ(a.AdditiveID(), 0);
  EXPECT_EQ(a.AdditiveName(), "footer");
  EXPECT_EQ(a.ChannelID(), 0);
}

}  // namespace
}  // namespace tavro
