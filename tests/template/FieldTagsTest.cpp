// ContentField, CustomField and SqlField on a small real site.

#include <gtest/gtest.h>

#include "TagSite.h"
#include "platform/CmsError.h"
#include "support/Expect.h"
#include "template/T_ContentField.h"
#include "template/T_CustomField.h"
#include "template/T_SqlField.h"

namespace tavro {
namespace {

using test::TagSite;

// Content parses an article row fetched through TagSite's Row on the shared connection; Custom
// gives the tag only a connection string and an article id, and the tag looks the values up
// itself.
class FieldTagsTest : public TagSite {
 protected:
  std::string Content(const std::string& tag, int64_t article, bool isTop = false,
                      const std::string& topText = "") {
    T_ContentField field;
    field.SetConnection(&conn());
    // IsTop and TopText come from the list holding the field, not from the tag text.
    field.SetIsTop(isTop);
    field.SetTopText(topText);
    field.Init(tag);
    // Parse receives the row, so the tag does no lookup of its own for the article.
    return field.Parse(Row(article));
  }
  std::string Custom(const std::string& tag, int64_t article) {
    T_CustomField field;
    field.SetConnectionString(connectionString());  // its own connection
    field.SetArticleID(static_cast<int32_t>(article));
    field.Init(tag);
    return field.Parse();
  }
};

TEST_F(FieldTagsTest, ContentFieldOutputs) {
  struct Case {
    std::string tag, expected;
  } cases[] = {
      {"<!--tavro:ContentField/-->", "中国经济稳步增长"},
      {"<!--tavro:ContentField FieldName='Title' Length='4' SpareText='…'/-->", "中国经济…"},
      {"<!--tavro:ContentField FieldName='source'/-->", "不详"},
      {"<!--tavro:ContentField FieldName='author'/-->", "不详"},
      {"<!--tavro:ContentField FieldName='sourcepath'/-->", "http://example.com/a?x=1&y=2"},
      {"<!--tavro:ContentField FieldName='keywords' Length='2'/-->", "经济"},
      {"<!--tavro:ContentField FieldName='summary'/-->", "今年经济稳步增长。"},
      {"<!--tavro:ContentField FieldName='content'/-->", "<p>正文第一段。</p>"},
      {"<!--tavro:ContentField FieldName='imagepath'/-->", "/upload/a.jpg"},
      {"<!--tavro:ContentField FieldName='imagepath' IsSmall='1'/-->", "/Upload/s_A.jpg"},
      {"<!--tavro:ContentField FieldName='imagepath' IsSmall='True'/-->", "/Upload/s_A.jpg"},
      {"<!--tavro:ContentField FieldName='publictime'/-->", "2006-5-12 14:05:09"},
      {"<!--tavro:ContentField FieldName='publictime' DateFormat='1'/-->", "2006年5月12日"},
      {"<!--tavro:ContentField FieldName='publictime' DateFormat='2'/-->", "2006-5-12"},
      {"<!--tavro:ContentField FieldName='publictime' DateFormat='3'/-->", "14:05:09"},
      {"<!--tavro:ContentField FieldName='publictime' DateFormat='5'/-->", "2006-5-12 14:05:09"},
      {"<!--tavro:ContentField FieldName='channelid'/-->", std::to_string(china)},
      {"<!--tavro:ContentField FieldName='articleid'/-->", std::to_string(chinaArticle)},
      {"<!--tavro:ContentField FieldName='isindexshow'/-->", "True"},
      {"<!--tavro:ContentField FieldName='istop'/-->", "True"},
      {"<!--tavro:ContentField FieldName='iscommend'/-->", "False"},
      {"<!--tavro:ContentField FieldName='isrelease'/-->", "True"},
      {"<!--tavro:ContentField FieldName='articlepath'/-->",
       "/news/china/2006/05/12/20060512140509_537.html"},
      {"<!--tavro:ContentField FieldName='clicks'/-->", "12"},
      {"<!--tavro:ContentField FieldName='editor'/-->", "admin"},
      {"<!--tavro:ContentField FieldName='hits'/-->", "ContentField标签不支持hits属性值"},
      {"<!--tavro:ContentField FieldName='HITS'/-->", "ContentField标签不支持hits属性值"},
  };
  // No FieldName means title, IsSmall accepts '1' and 'True', and an unknown DateFormat such as 5
  // keeps the full date and time. An unsupported FieldName in any case gives the same message.
  for (const auto& c : cases) EXPECT_EQ(Content(c.tag, chinaArticle), c.expected) << c.tag;
}

TEST_F(FieldTagsTest, TitleCutAtTenCharacters) {
  const std::string tag =
      "<!--tavro:ContentField FieldName='Title' Length='10' SpareText='...'/-->";
  // Length counts characters, not bytes: the 12-character title is cut to 10 and given SpareText,
  // while the 10-character title fits and gets none.
  EXPECT_EQ(Content(tag, worldArticle), "世界杯决赛今晚八点举...");
  EXPECT_EQ(Content(tag, sportsArticle), "体育新闻频道今日更新");
}

TEST_F(FieldTagsTest, PinnedTitleIsDecoratedWhenTheListAsksForIt) {
  const std::string tag = "<!--tavro:ContentField/-->";
  // Decoration needs both the list's request and a pinned article; worldArticle is not pinned, so
  // it is written bare.
  EXPECT_EQ(Content(tag, chinaArticle, true, "[top]"),
            "<span class=\"\">中国经济稳步增长 [top]</span>");
  EXPECT_EQ(Content(tag, chinaArticle, false, "[top]"), "中国经济稳步增长");
  EXPECT_EQ(Content(tag, worldArticle, true, "[top]"), "世界杯决赛今晚八点举行了");
}

TEST_F(FieldTagsTest, SourceAuthorAndEditorOfOtherArticles) {
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='source'/-->", worldArticle), "新华社");
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='source' Length='1' SpareText='~'/-->",
                    worldArticle),
            "新~");
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='author' Length='1'/-->", worldArticle),
            "路透社");  // never cut
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='editor'/-->", worldArticle), "不详");
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='editor'/-->", sportsArticle), "不详");
  // imagepath of an article without a picture is the empty string.
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='publictime'/-->", worldArticle), "2006-6-1");
  EXPECT_EQ(Content("<!--tavro:ContentField FieldName='imagepath'/-->", worldArticle), "");
}

TEST_F(FieldTagsTest, ContentFieldAttributeDefaults) {
  T_ContentField f;
  // A blank FieldName falls back to title, a negative Length to 0, and DateFormat is left at 0
  // because it is read only for publictime.
  f.Init("<!--tavro:ContentField FieldName='  ' Length='-5' SpareText='x' DateFormat='2'/-->");
  EXPECT_EQ(f.FieldName(), "title");
  EXPECT_EQ(f.Length(), 0);
  EXPECT_EQ(f.SpareText(), "x");
  EXPECT_EQ(f.DateFormat(), 0);  // read for publictime only
  // DateFormat 2.6 rounds to 3, and Length is not read for publictime.
  f.Init("<!--tavro:ContentField FieldName='publictime' Length='5' DateFormat='2.6'/-->");
  EXPECT_EQ(f.Length(), 0);  // not read for publictime
  EXPECT_EQ(f.DateFormat(), 3);
  // A non-numeric Length becomes 0, and 7.5 is rounded to 8.
  f.Init("<!--tavro:ContentField FieldName='content' Length='abc'/-->");
  EXPECT_EQ(f.Length(), 0);
  f.Init("<!--tavro:ContentField FieldName='title' Length='7.5'/-->");
  EXPECT_EQ(f.Length(), 8);
  // IsSmall accepts 'yes' as false, and Length is not read for imagepath.
  f.Init("<!--tavro:ContentField FieldName='imagepath' IsSmall='yes' Length='3'/-->");
  EXPECT_FALSE(f.IsSmall());
  EXPECT_EQ(f.Length(), 0);
}

TEST_F(FieldTagsTest, ContentFieldAttributeOverflowIsChained) {
  T_ContentField f;
  {
    const CmsError e =
        test::ExpectCmsError([&] { f.Init("<!--tavro:ContentField Length='99999999999'/-->"); }, 6);
    EXPECT_EQ(e.Source().rfind("T_ContentField.GetTagInfo() - ", 0), 0u) << e.Source();
  }
}

TEST_F(FieldTagsTest, CustomFieldOutputs) {
  struct Case {
    std::string tag, expected;
  } cases[] = {
      {"<!--tavro:CustomField FieldName='Price'/-->", "128元人民币"},
      {"<!--tavro:CustomField FieldName='price' Length='3' SpareText='..'/-->", "128.."},
      {"<!--tavro:CustomField FieldName='Price' Length='-3' SpareText='..'/-->", "128元人民币"},
      {"<!--tavro:CustomField FieldName='Photo' FieldType='1'/-->", "/upload/p.jpg"},
      {"<!--tavro:CustomField FieldName='Photo' FieldType='1' IsSmall='true'/-->",
       "/upload/s_P.jpg"},
      {"<!--tavro:CustomField FieldName='EventDate' FieldType='2' DateFormat='1'/-->",
       "2006年6月1日"},
      {"<!--tavro:CustomField FieldName='EventDate' FieldType='2'/-->", "2006-6-1 9:30:00"},
      {"<!--tavro:CustomField FieldName='EventDate' FieldType='7' Length='4'/-->", "2006"},
      {"<!--tavro:CustomField FieldName='Color'/-->", "没有[color]自定义字段！！"},
  };
  // A negative Length leaves the value uncut. The message for an unknown field carries the name
  // lowercased.
  for (const auto& c : cases) EXPECT_EQ(Custom(c.tag, chinaArticle), c.expected) << c.tag;
  // worldArticle has no Price value, so it gets the same message as an undefined field.
  EXPECT_EQ(Custom("<!--tavro:CustomField FieldName='Price'/-->", worldArticle),
            "没有[price]自定义字段！！");
}

TEST_F(FieldTagsTest, SqlFieldReadsTheCurrentRow) {
  RecordSet rs = conn().Query("SELECT Title, Clicks, AddTime FROM Article WHERE ArticleID = ?",
                              {Variant(chinaArticle)});
  auto sql = [&](const std::string& tag) {
    T_SqlField f;
    f.Init(tag);
    return f.Parse(rs);
  };
  // FieldName matches a column name without regard to case, or a 0-based column index: '1' is
  // Clicks.
  EXPECT_EQ(sql("<!--tavro:SqlField FieldName='title' Length='2' SpareText='.'/-->"), "中国.");
  EXPECT_EQ(sql("<!--tavro:SqlField FieldName='TITLE'/-->"), "中国经济稳步增长");
  EXPECT_EQ(sql("<!--tavro:SqlField FieldName='1'/-->"), "12");
  EXPECT_EQ(sql("<!--tavro:SqlField FieldName='addtime' FieldType='2' DateFormat='2'/-->"),
            "2006-5-12");
  {
    const CmsError e =
        test::ExpectCmsError([&] { sql("<!--tavro:SqlField FieldName='nosuchcolumn'/-->"); }, 3265);
    EXPECT_EQ(e.Source().rfind("T_SqlField.Parse() - ", 0), 0u) << e.Source();
  }
  RecordSet none = conn().Query("SELECT Title FROM Article WHERE ArticleID = 0");
  T_SqlField f;
  f.Init("<!--tavro:SqlField FieldName='title'/-->");
  // On an empty record set, Parse writes nothing instead of raising.
  EXPECT_EQ(f.Parse(none), "");
}

TEST_F(FieldTagsTest, ArticleRowColumns) {
  // The prefix is put before each of the 18 column names, in the order Row returns the values.
  EXPECT_EQ(T_ContentField::RowColumns(false, "Article."),
            "Article.ArticleID, Article.ChannelID, Article.Title, Article.Source, "
            "Article.SourcePath, Article.Author, Article.Keywords, Article.Summary, "
            "Article.Content, Article.ImagePath, Article.IsIndexShow, Article.IsTop, "
            "Article.IsCommend, Article.IsRelease, Article.ArticlePath, Article.PublicTime, "
            "Article.Clicks, Article.InsertManID");
  const ArticleRow row = Row(chinaArticle);
  // Index 11 is IsTop, read as a bool, and index 17 is InsertManID, the administrator who added
  // the article.
  ASSERT_EQ(row.size(), 18u);
  EXPECT_TRUE(row[11].IsBool());
  EXPECT_EQ(row[17].ToInt32(), adminId);
}

}  // namespace
}  // namespace tavro
