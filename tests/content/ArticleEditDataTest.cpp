// XMLArticle.Update: the data the article editor reads.

#include <gtest/gtest.h>

#include <string>

#include "ListSite.h"

namespace tavro::test {
namespace {

// Tests XMLArticle.Update, which answers the editor with XML. Given an ArticleID it returns the
// article, its channel, and the channel's custom fields with this article's values. Given only a
// ChannelID it returns the fields with empty values. SetUp builds two channels, one field on news
// and one two-page article whose title and value hold <, > and &, so escaping can be checked. Id
// is only shorthand for std::to_string.
std::string Id(int id) { return std::to_string(id); }

class ArticleEditData : public ListSite {
 protected:
  void SetUp() override {
    ListSite::SetUp();
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news");
    sport_ = AddChannel("体育", "/sport");
    // The view name is set so that it appears in the parsed field record.
    author_ = AddCustomField(conn(), news_, "writer", 1, {{"FieldViewName", Variant("作者介绍")}});
    article_ = AddArticle(
        news_, "标题 <一>",
        {{"Content", Variant("第一页<!--Tavro:Split /-->第二页")}, {"IsTop", Variant(1)}});
    // The value holds an ampersand, which the XML must escape and ParsedFields gives back plain.
    conn().Insert("FieldContent", "PKid",
                  {{"FieldID", Variant(author_)},
                   {"ArticleID", Variant(article_)},
                   {"Content", Variant("张三 & 李四")}});
  }

  int news_ = 0, sport_ = 0, author_ = 0, article_ = 0;
};

TEST_F(ArticleEditData, AnArticleWithItsChannelAndFieldValues) {
  RecordingResponse r =
      host().Call("XMLArticle.Update", InProcessRequest().Query("ArticleID", Id(article_)));
  const std::string body = r.Body();
  // The XML is served as text/xml with no stylesheet instruction.
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(body.find("<?xml-stylesheet"), std::string::npos);
  EXPECT_NE(body.find("<Channel><ChannelID>" + Id(news_) + "</ChannelID><ChannelName>新闻"),
            std::string::npos)
      << body;
  // < and > in the title and in the body's split marker arrive as entities.
  EXPECT_NE(body.find("<Title>标题 &lt;一&gt;</Title>"), std::string::npos) << body;
  EXPECT_NE(body.find("<Content>第一页&lt;!--Tavro:Split /--&gt;第二页</Content>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<IsTop>1</IsTop><IsCommend>0</IsCommend>"), std::string::npos) << body;
  // The record holds id, name, 1, an empty string, the view name, the value and an empty string,
  // in that order.
  EXPECT_EQ(ParsedFields(r.Bytes()), (std::vector<std::string>{Id(author_), "writer", "1", "",
                                                               "作者介绍", "张三 & 李四", ""}));
}

TEST_F(ArticleEditData, ANewArticleOfAChannelHasTheFieldsWithoutValues) {
  RecordingResponse r =
      host().Call("XMLArticle.Update", InProcessRequest().Query("ChannelID", Id(news_)));
  // A channel-only request carries no Article element, and the field's value is empty.
  EXPECT_EQ(r.Body().find("<Article>"), std::string::npos) << r.Body();
  EXPECT_EQ(ParsedFields(r.Bytes()),
            (std::vector<std::string>{Id(author_), "writer", "1", "", "作者介绍", "", ""}));
  // Another channel has no fields of its own.
  r = host().Call("XMLArticle.Update", InProcessRequest().Query("ChannelID", Id(sport_)));
  EXPECT_NE(r.Body().find("<records />"), std::string::npos) << r.Body();
}

TEST_F(ArticleEditData, RefusalsAnswerTheErrorBackForm) {
  // A call with neither id is refused for the missing channel.
  EXPECT_EQ(ErrorBackOf(host().Call("XMLArticle.Update").Body()), "ChannelID | 频道编号不能为空！");
  // An id that matches no article is refused. Only the fact of an error is checked, not its text.
  EXPECT_NE(
      ErrorBackOf(
          host().Call("XMLArticle.Update", InProcessRequest().Query("ArticleID", "99999")).Body()),
      "<no error>");
  // A clerk with a right on sport only may not read a news article, but reading sport's own empty
  // field list works.
  SignInAsClerk(sport_, "AF002");
  EXPECT_EQ(ErrorBackOf(
                host()
                    .Call("XMLArticle.Update", InProcessRequest().Query("ArticleID", Id(article_)))
                    .Body()),
            "Purview | 没有权限！");
  EXPECT_EQ(
      ParsedFields(host()
                       .Call("XMLArticle.Update", InProcessRequest().Query("ChannelID", Id(sport_)))
                       .Bytes()),
      std::vector<std::string>{});
}

}  // namespace
}  // namespace tavro::test
