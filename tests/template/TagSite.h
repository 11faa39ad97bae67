/*
 * Builds a small site in the test database for the tag tests, on top of DbTest. SetUp looks up the
 * administrator the test database holds, then inserts the channel tree, three articles, three
 * custom fields with values on the china article, and four extra page rows. Every new key is kept
 * in a protected field for the tests to use. A derived fixture must call TagSite::SetUp first and,
 * like it, return early when db_ is not set, because none of these rows exist then. The helper
 * methods wrap the store's insert calls, so tests can add more rows the same way.
 */
#pragma once
// A small real site for the tag tests: channels, articles, custom fields and extra pages.
//
//   新闻 /news/            (top)      国内 /news/china/  国际 /news/world/   (under 新闻)
//   体育 /sports/          (top)      专题 /topics/ (top) with A..E under it
// Articles: china (in 国内, pinned, by the first administrator, with custom field values),
// world (in 国际, 12-character title), sports (in 体育, 10-character title).

#include <string>

#include "platform/DateTime.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestDb.h"
#include "template/T_ContentField.h"

namespace tavro::test {

class TagSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Without a database nothing is inserted, and every ID field keeps its default of 0.
    if (!db_) return;
    adminId =
        conn()
            .Scalar("SELECT AdminID FROM Admin WHERE AdminName = ?", {Variant(TestDb::kAdminName)})
            .ToInt32();
    // Parents are added before their children because each child takes its parent's new ID; 0 as
    // the parent makes a top-level channel.
    news = AddChannel("新闻", 0, "/news/");
    china = AddChannel("国内", news, "/news/china/");
    world = AddChannel("国际", news, "/news/world/");
    sports = AddChannel("体育", 0, "/sports/");
    topics = AddChannel("专题", 0, "/topics/");
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      AddChannel(name, topics, std::string("/topics/") + name + "/");
    }

    // Insert answers the new ArticleID. The ArticlePath stamp 20060512140509 is the AddTime
    // 2006-05-12 14:05:09 written as digits.
    chinaArticle =
        conn().Insert("Article", "ArticleID",
                      {{"ChannelID", Variant(china)},
                       {"Title", Variant("中国经济稳步增长")},
                       {"Source", Variant("")},
                       {"SourcePath", Variant("http://example.com/a?x=1&y=2")},
                       {"Author", Variant("")},
                       {"Keywords", Variant("经济,增长,统计")},
                       {"Summary", Variant("今年经济稳步增长。")},
                       {"Content", Variant("<p>正文第一段。</p>")},
                       {"ImagePath", Variant("/Upload/s_A.jpg")},
                       {"IsIndexShow", Variant(1)},
                       {"IsTop", Variant(1)},
                       {"IsCommend", Variant(0)},
                       {"IsRelease", Variant(1)},
                       {"ArticlePath", Variant("/news/china/2006/05/12/20060512140509_537.html")},
                       {"AddTime", Variant(DateTime{2006, 5, 12, 14, 5, 9})},
                       {"PublicTime", Variant(DateTime{2006, 5, 13, 8, 0, 0})},
                       {"Clicks", Variant(12)},
                       {"InsertManID", Variant(adminId)}});
    // Only the listed columns are set for this article; every other column is left to the table.
    worldArticle = conn().Insert("Article", "ArticleID",
                                 {{"ChannelID", Variant(world)},
                                  {"Title", Variant("世界杯决赛今晚八点举行了")},
                                  {"Source", Variant("新华社")},
                                  {"Author", Variant("路透社")},
                                  {"IsTop", Variant(0)},
                                  {"IsRelease", Variant(1)},
                                  {"AddTime", Variant(DateTime{2006, 6, 1, 0, 0, 0})}});
    // InsertManID is 999 rather than the administrator looked up above.
    sportsArticle = conn().Insert("Article", "ArticleID",
                                  {{"ChannelID", Variant(sports)},
                                   {"Title", Variant("体育新闻频道今日更新")},
                                   {"IsTop", Variant(1)},
                                   {"InsertManID", Variant(999)}});

    // Each field belongs to the china channel, and the third argument is passed through unchanged
    // as the field's type.
    const int64_t price = AddField(china, "Price", 0);
    const int64_t photo = AddField(china, "Photo", 1);
    const int64_t eventDate = AddField(china, "EventDate", 2);
    // Every value is stored as text, one row per field, all for the china article.
    AddFieldValue(price, chinaArticle, "128元人民币");
    AddFieldValue(photo, chinaArticle, "/upload/s_P.jpg");
    AddFieldValue(eventDate, chinaArticle, "2006-6-1 9:30:00");

    // Additive rows pair a name and a channel ID with a file name; the two Footer rows differ only
    // in channel, 0 and news.
    siteFooter = AddAdditive("Footer", 0, "footer.html");
    newsFooter = AddAdditive("Footer", news, "news_footer.html");
    chinaMenu = AddAdditive("Menu", china, "menu.JS");
    orphan = AddAdditive("Orphan", 999, "orphan.html");
  }

  // The builder takes the parent as an int, so the 64-bit ID is narrowed here.
  int64_t AddChannel(const std::string& name, int64_t parent, const std::string& path) {
    return test::AddChannel(conn(), name, path, static_cast<int>(parent));
  }
  int64_t AddField(int64_t channel, const std::string& name, int type) {
    return AddCustomField(conn(), static_cast<int>(channel), name, type);
  }
  void AddFieldValue(int64_t field, int64_t article, const std::string& value) {
    conn().Insert("FieldContent", "PKid",
                  {{"FieldID", Variant(field)},
                   {"ArticleID", Variant(article)},
                   {"Content", Variant(value)}});
  }
  int64_t AddAdditive(const std::string& name, int64_t channel, const std::string& file) {
    return conn().Insert("Additive", "AdditiveID",
                         {{"AdditiveName", Variant(name)},
                          {"ChannelID", Variant(channel)},
                          {"FileName", Variant(file)}});
  }

  // The article as the article page reads it (AddTime at position 15).
  ArticleRow Row(int64_t articleId) {
    // The column list and the row reader both come from T_ContentField, so their order agrees with
    // what ReadRow expects.
    RecordSet rs = conn().Query(
        "SELECT " + T_ContentField::RowColumns(true) + " FROM Article WHERE ArticleID = ?",
        {Variant(articleId)});
    return T_ContentField::ReadRow(rs);
  }

  // Defaults of 0 are what tests see when SetUp returned early.
  int32_t adminId = 0;
  int64_t news = 0, china = 0, world = 0, sports = 0, topics = 0;
  int64_t chinaArticle = 0, worldArticle = 0, sportsArticle = 0;
  int64_t siteFooter = 0, newsFooter = 0, chinaMenu = 0, orphan = 0;
};

}  // namespace tavro::test
