// The output rows of docs/code-pages.md walked with a table of characters: every writer and the
// reader of what it writes, on a GB2312 site and on a UTF-8 site.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchiveSite.h"
#include "collect/PickSetting.h"
#include "host/XslRender.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Xml.h"
#include "remote/SynchroReceiver.h"
#include "remote/SynchroStatements.h"
#include "site/Site.h"
#include "store/Schema.h"
#include "support/Expect.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// 镕 喆 堃 are GBK, not GB2312; € is GBK's 0x80; 𠮷 👍 are beyond GBK; U+0007 is a control
// character XML 1.0 cannot hold; U+10FFFD is the mark the files use for such characters.
const std::vector<std::string> kCharacters = {"镕",    "喆",    "堃",           "€",
                                              "𠮷",    "👍",     "「繁體」",     "é",
                                              "ß",     "\x07",  "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBD",
                                              "a]]>b", "&#65;", "中文"};

// Every table test runs its checks once for each of these site code pages.
const char* const kSites[] = {"GB2312", "UTF-8"};

// What a reader of an answer gets: the characters XML cannot hold are left out of answers.
std::string Shown(std::string text) {
  // Of kCharacters only U+0007 is such a character, so erasing that one byte is enough; U+FFFD and
  // U+10FFFD are expected to appear as they are.
  std::erase(text, '\x07');
  return text;
}

class CodePageTable : public ArchiveSite {
 protected:
  // Tests switch the code page through Site::SetCodePage, so GB2312 is put back before the base
  // TearDown.
  void TearDown() override {
    Site::SetCodePage("GB2312");
    ArchiveSite::TearDown();
  }

  // The signed-in administrator's AdminID, used as the author of the articles and log rows, so
  // they show up in the lists that administrator sees.
  std::string AdminId() {
    return conn()
        .Scalar("select AdminID from Admin where AdminName = ?", {Variant(TestDb::kAdminName)})
        .ToText();
  }

  // The answer's bytes parsed by libxml2 strictly in the encoding they declare, and rendered by
  // the server-side XSL transformation; both give the document's text.
  void ExpectReadable(const RecordingResponse& r, const std::vector<std::string>& expected,
                      const std::string& what) {
    SCOPED_TRACE(what);
    const std::string& bytes = r.Bytes();
    std::string text;
    // If the answer does not parse strictly, the failure shows its first 400 bytes decoded as
    // GB2312 and the remaining checks are skipped.
    try {
      text = Xml::Document::LoadBytes(bytes).Root().Text();
    } catch (const CmsError& e) {
      ADD_FAILURE() << e.Description() << "\n" << Codepage::ToUtf8(bytes.substr(0, 400), "GB2312");
      return;
    }
    // The stylesheet copies the whole document's text into a single element, written as UTF-8 XML,
    // so the rendered output holds every value escaped.
    const std::string sheet = Files::Join(site(), "/backup/all-text.xsl");
    Files::WriteBytes(
        sheet,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet version=\"1.0\" "
        "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
        "method=\"xml\" encoding=\"UTF-8\"/><xsl:template match=\"/\"><t><xsl:value-of "
        "select=\".\"/></t></xsl:template></xsl:stylesheet>");
    std::string rendered;
    try {
      rendered = XslRender::Transform(bytes, sheet);
    } catch (const CmsError& e) {
      // An XSL failure is recorded, but the checks still run, against an empty rendered text.
      ADD_FAILURE() << "XSL: " << e.Description();
    }
    for (const std::string& value : expected) {
      EXPECT_NE(text.find(Shown(value)), std::string::npos) << value;
      // The rendered output is XML, so each value is searched in escaped form, e.g. "&#65;" must
      // appear as "&amp;#65;".
      EXPECT_NE(rendered.find(Xml::EscapeText(Shown(value))), std::string::npos) << value;
    }
  }
};

// The article list, 我的文章 and the log page answer XML that libxml2 reads in its declared
// encoding, whatever the titles hold.
TEST_F(CodePageTable, XmlAnswersReadStrictly) {
  for (const char* codePage : kSites) {
    SCOPED_TRACE(codePage);
    Site::SetCodePage(codePage);
    // Raised to 100, well above the 15 titles added in a round.
    host().App().Set("ListViewNum", Variant(100));
    // Articles and log rows are cleared each round, so the lists hold only the titles of the
    // current code page.
    conn().Execute("delete from Article");
    conn().Execute("delete from Log");
    // Channels are not deleted between rounds, so the code page in the name keeps the second
    // channel distinct.
    const int channel = AddChannel("频道" + std::string(codePage), "/c/", "/up/c/");
    std::vector<std::string> titles;
    for (const std::string& c : kCharacters) {
      // Each character sits between two Han characters, so its neighbours must also come through
      // intact.
      titles.push_back("朱" + c + "基");
      test::AddArticle(conn(), channel, titles.back(), {{"InsertManID", Variant(AdminId())}});
      // One log row per title, with the title as its description, so the log list has to show
      // every character.
      conn().Execute("insert into Log (AdminID, LogOpr, LogTime, Description) values (?, ?, ?, ?)",
                     {Variant(AdminId()), Variant("新增文章"),
                      Variant(*DateTime::Parse("2006-05-12 10:00:00")), Variant(titles.back())});
    }
    const std::string id = std::to_string(channel);
    const RecordingResponse list =
        host().Call("XMLArticle.List", QueryStringOf({{"arrBefore14", id}, {"arrAfter14", id}}));
    ExpectReadable(list, titles, "article list");
    ExpectReadable(host().Call("XMLArticle.MyAddList", InProcessRequest()), titles, "my articles");
    ExpectReadable(host().Call("XMLSystem.LogList", InProcessRequest()), titles, "log list");
  }
}

// Archive export -> browse -> import gives every value back, with and without IsDelRecord.
TEST_F(CodePageTable, ArchiveRoundTrip) {
  // Four rounds: each site code page, exporting with and without IsDelRecord.
  for (const char* codePage : kSites) {
    for (const char* del : {"0", "1"}) {
      SCOPED_TRACE(std::string(codePage) + " IsDelRecord=" + del);
      Site::SetCodePage(codePage);
      conn().Execute("delete from FieldContent");
      conn().Execute("delete from Article");
      const int news = AddChannel("新闻", "/news/", "/up/news/");
      const int target = AddChannel("目标", "/target/", "/up/target/");
      // Both channels get a field of the same name; the imported notes are expected to land in the
      // target's field.
      const int newsField = AddField(news, "备注");
      AddField(target, "备注");
      std::vector<std::string> titles, contents, notes;
      for (const std::string& c : kCharacters) {
        titles.push_back("价格 100 " + c + " 起");
        // The content adds CR LF and a tab after the markup, so line breaks and whitespace must
        // survive the archive.
        contents.push_back("<p>" + c + "</p>\r\n\t" + c);
        notes.push_back(c);
        const int id = AddArticle(news, {.title = titles.back(), .content = contents.back()});
        SetValue(id, newsField, c);
      }
      RecordingResponse r =
          Export(news, {{"IsDelRecord", del}, {"TextOnly", "1"}, {"IsOutputCustomField", "1"}});
      ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
      // With IsDelRecord=1 the export must delete the exported articles from the source channel;
      // otherwise all of them remain.
      EXPECT_EQ(Count("select count(*) from Article where ChannelID = ?", {Variant(news)}),
                std::string(del) == "1" ? 0 : static_cast<int64_t>(kCharacters.size()));

      // Browsing reads the file just written, so its bytes must parse strictly and render every
      // title.
      const RecordingResponse view =
          Call("ActionArchive.ArticleViewFromXML", {{"XmlPath", "/backup/archive/news.xml"},
                                                    {"StartIndex", "1"},
                                                    {"Number", "100"},
                                                    {"ChannelID", std::to_string(target)}});
      ExpectReadable(view, titles, "browse");

      r = Call("ActionArchive.ArticleImportAll", {{"XmlPath", "/backup/archive/news.xml"},
                                                  {"ChannelID", std::to_string(target)},
                                                  {"TextOnly", "1"},
                                                  {"IsInputCustomField", "1"}});
      ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
      std::vector<std::string> gotTitles, gotContents, gotNotes;
      // The left join keeps articles without a field value, giving an empty note. Ordering by
      // ArticleID matches the file order to the insertion order.
      for (RecordSet rs = conn().Query(
               "select Article.Title, Article.Content, FieldContent.Content from Article left join "
               "FieldContent on FieldContent.ArticleID = Article.ArticleID where "
               "Article.ChannelID = ? order by Article.ArticleID",
               {Variant(target)});
           !rs.Eof(); rs.MoveNext()) {
        gotTitles.push_back(rs.Text(0));
        gotContents.push_back(rs.Text(1));
        gotNotes.push_back(rs.Text(2));
      }
      EXPECT_EQ(gotTitles, titles);
      EXPECT_EQ(gotContents, contents);
      EXPECT_EQ(gotNotes, notes);
      // Custom fields and channels are removed too, so the next round creates its channels and
      // fields afresh.
      conn().Execute("delete from FieldContent");
      conn().Execute("delete from Article");
      conn().Execute("delete from CustomField");
      conn().Execute("delete from Channel");
    }
  }
}

// Random strings over every plane come back from an archive exactly (U+0000 aside: the
// databases keep no NUL in text).
TEST_F(CodePageTable, RandomStringsThroughTheArchive) {
  // The fixed seed gives the same strings on every run, so a failure reproduces.
  std::mt19937 random(37);
  for (const char* codePage : kSites) {
    SCOPED_TRACE(codePage);
    Site::SetCodePage(codePage);
    const int news = AddChannel("新闻", "/news/", "/up/news/");
    const int target = AddChannel("目标", "/target/", "/up/target/");
    std::vector<std::string> titles;
    for (int n = 0; n < 40; ++n) {
      std::string title;
      // Each title is 1 to 12 code points long.
      const int length = 1 + static_cast<int>(random() % 12);
      for (int k = 0; k < length; ++k) {
        char32_t cp;
        do {
          // Case 0 gives ASCII 1 to 0x7F, never NUL; case 1 gives the rest of the BMP; cases 2 and
          // 3 give 0x10000 to 0x10FFFF, so about half the picks are beyond the BMP.
          switch (random() % 4) {
            case 0:
              cp = 1 + random() % 0x7F;
              break;
            case 1:
              cp = 0x80 + random() % (0x10000 - 0x80);
              break;
            default:
              cp = 0x10000 + random() % (0x110000 - 0x10000);
          }
        } while (cp >= 0xD800 && cp <= 0xDFFF);
        Codepage::AppendUtf8(title, cp);
      }
      titles.push_back(title);
      AddArticle(news, {.title = title});
    }
    // IsDelRecord=1 empties the source channel, so the titles read back can only come from the
    // import into the target.
    ASSERT_EQ(ErrorInfoOf(Export(news, {{"IsDelRecord", "1"}, {"TextOnly", "1"}}).Body()),
              "<no error>");
    ASSERT_EQ(
        ErrorInfoOf(Call("ActionArchive.ArticleImportAll", {{"XmlPath", "/backup/archive/news.xml"},
                                                            {"ChannelID", std::to_string(target)},
                                                            {"TextOnly", "1"}})
                        .Body()),
        "<no error>");
    std::vector<std::string> got;
    for (RecordSet rs = conn().Query(
             "select Title from Article where ChannelID = ? order by ArticleID", {Variant(target)});
         !rs.Eof(); rs.MoveNext()) {
      got.push_back(rs.Text(0));
    }
    EXPECT_EQ(got, titles);
    // Clearing articles and channels lets the next code page start from empty tables.
    conn().Execute("delete from Article");
    conn().Execute("delete from Channel");
  }
}

// An archive written before XML output became strict (GBK bytes, € as 0x80) still imports, and
// a byte invalid in GB2312 gives U+FFFD and a progress line that names the record.
TEST_F(CodePageTable, OldArchivesImport) {
  const int target = AddChannel("目标", "/target/", "/up/target/");
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Articles><Infomation><TextOnly>True</TextOnly>"
      "<ChannelPath>/news/</ChannelPath></Infomation><Records>"
      "<Record ID=\"5\" Title=\"价格 100 € 起\" Content=\"朱镕基\" AddTime=\"2006-5-12\" />\r\n"
      "<Record ID=\"6\" Title=\"坏@字节\" AddTime=\"2006-5-12\" />"
      "</Records></Articles>\r\n";
  // The assertion confirms that € was written as the single byte 0x80, as GBK writes it.
  std::string bytes = Codepage::FromUtf8(text, "GB2312");
  ASSERT_NE(bytes.find('\x80'), std::string::npos);
  // The ASCII '@' in record 6 only marks a position; after encoding, its byte is swapped for 0xFF.
  bytes.replace(bytes.find('@'), 1, "\xFF");
  WriteSiteFile("/backup/archive/old.xml", bytes);
  const RecordingResponse r =
      Call("ActionArchive.ArticleImportAll", {{"XmlPath", "/backup/archive/old.xml"},
                                              {"ChannelID", std::to_string(target)},
                                              {"TextOnly", "1"}});
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  // Only record 6, whose byte cannot be decoded, gets a progress line; record 5, with 0x80 and a
  // GBK character, decodes without one.
  EXPECT_NE(r.Body().find("记录 ID 6"), std::string::npos) << r.Body();
  EXPECT_EQ(r.Body().find("记录 ID 5"), std::string::npos);
  std::vector<std::string> titles;
  for (RecordSet rs =
           conn().Query("select Title, Content from Article where ChannelID = ? order by ArticleID",
                        {Variant(target)});
       !rs.Eof(); rs.MoveNext()) {
    titles.push_back(rs.Text(0) + "|" + rs.Text(1));
  }
  // Record 6 has no Content, so its content reads back empty, and the bad byte comes back as the
  // UTF-8 bytes of U+FFFD.
  EXPECT_EQ(titles, (std::vector<std::string>{"价格 100 € 起|朱镕基", "坏\xEF\xBF\xBD字节|"}));
}

// Collection settings: export -> import keeps every character; an old file with 0x80 imports.
TEST_F(CodePageTable, SettingsRoundTrip) {
  for (const char* codePage : kSites) {
    SCOPED_TRACE(codePage);
    Site::SetCodePage(codePage);
    // Each round starts from an empty PickList and adds one row per character, with the character
    // both in SiteName and in NewContent.
    conn().Execute("delete from PickList");
    std::string ids;
    for (const std::string& c : kCharacters) {
      const int64_t id = conn().Insert(
          "PickList", "PickID",
          {{"ChannelID", Variant(1)}, {"SiteName", Variant("站" + c)}, {"NewContent", Variant(c)}});
      // The exporter takes the exported PickIDs as a comma-separated list, e.g. "3,4,5".
      ids += (ids.empty() ? "" : ",") + std::to_string(id);
    }
    PickSettingExport exporter;
    exporter.XmlPath = Physical("/backup/pick.xml");
    exporter.PickList = ids;
    exporter.Export(conn());
    // The file reads strictly in its declaration.
    EXPECT_NO_THROW(Xml::Document::LoadFile(exporter.XmlPath));
    conn().Execute("delete from PickList");
    PickSettingImport importer;
    importer.XmlPath = exporter.XmlPath;
    std::vector<std::string> damaged;
    // Import returns the number of records it added, and the damaged list must stay empty for a
    // file the exporter wrote.
    EXPECT_EQ(importer.Import(conn(), &damaged), static_cast<int>(kCharacters.size()));
    EXPECT_TRUE(damaged.empty());
    std::vector<std::string> got;
    for (RecordSet rs = conn().Query("select SiteName, NewContent from PickList order by PickID");
         !rs.Eof(); rs.MoveNext()) {
      got.push_back(rs.Text(0) + "|" + rs.Text(1));
    }
    std::vector<std::string> expected;
    for (const std::string& c : kCharacters) expected.push_back("站" + c + "|" + c);
    EXPECT_EQ(got, expected);
  }

  // Written before: GBK bytes, € as 0x80, a plain rule after it.
  conn().Execute("delete from PickList");
  Files::WriteBytes(
      Physical("/backup/old-pick.xml"),
      Codepage::FromUtf8("<?xml version=\"1.0\" encoding=\"gb2312\"?><Setting><Record>"
                         "<SiteName>价格 € 镕</SiteName></Record><Record><SiteName>"
                         "plain</SiteName></Record></Setting>\r\n",
                         "GB2312"));
  PickSettingImport old;
  old.XmlPath = Physical("/backup/old-pick.xml");
  EXPECT_EQ(old.Import(conn()), 2);
  // Ordered by PickID, the scalar is the first record, the one with € and a GBK character.
  EXPECT_EQ(conn().Scalar("select SiteName from PickList order by PickID").ToText(), "价格 € 镕");
}

// The log export is text that decodes in the site code page to what the log held.
TEST_F(CodePageTable, LogExportReadsBack) {
  for (const char* codePage : kSites) {
    SCOPED_TRACE(codePage);
    Site::SetCodePage(codePage);
    // IsDelete is 0 in the request, so the export leaves the log rows in place; they are cleared
    // here so each round holds only its own.
    conn().Execute("delete from Log");
    std::string all;
    for (const std::string& c : kCharacters) {
      conn().Execute("insert into Log (AdminID, LogOpr, LogTime, Description) values (?, ?, ?, ?)",
                     {Variant(AdminId()), Variant("操作"),
                      Variant(*DateTime::Parse("2006-05-12 10:00:00")), Variant("说明" + c)});
      all += c;
    }
    const std::string name = std::string("log-") + codePage + ".txt";
    const RecordingResponse r = Call("SystemAction.BackUpLog", {{"LogPath", "/backup/logs/"},
                                                                {"FileName", name},
                                                                {"LastTime", "2006-12-31"},
                                                                {"IsDelete", "0"}});
    // The command answers a successful export with a redirect; an empty redirect fails the test
    // and prints the body.
    ASSERT_FALSE(r.RedirectUrl().empty()) << r.Body();
    // The file is decoded in the round's own code page, since the written text is expected in the
    // site's code page.
    const std::string text =
        Codepage::ToUtf8(Files::ReadBytes(Physical("/backup/logs/" + name)), codePage);
    for (const std::string& c : kCharacters) {
      // Each log line must end with the description followed by CR LF, and the "]-" pins the
      // separator written before it.
      EXPECT_NE(text.find("]-说明" + c + "\r\n"), std::string::npos) << c << "\n" << text;
    }
  }
}

// Synchronisation documents: the statements the sender writes reach the receiver's database
// with every character.
TEST_F(CodePageTable, SynchronisationDocumentsReachTheReceiver) {
  // The receiver gets its own folder under the site, with a data subfolder for its database and
  // token file.
  const fs::path root = fs::path(site()) / "receiver";
  fs::create_directories(root / "data");
  {
    // The empty file is created first and opened as SQLite; the block closes this connection
    // before Receive uses the same file.
    std::ofstream(root / "data" / "Remote.mdb");
    auto remote = Connection::Open("sqlite:" + (root / "data" / "Remote.mdb").string());
    Schema::CreateRemote(*remote);
  }
  const std::string key = SynchroReceiver::NewKey();
  // The token file is written under data, and its site path is passed to Receive together with the
  // key.
  std::ofstream(root / "data" / "abcdefghij.asp") << SynchroReceiver::TokenText(key);
  std::string sqls;
  // Pre-increment gives IDs 101 to 115; the reading loop resets to 100 to look them up in the same
  // order.
  int id = 100;
  for (const std::string& c : kCharacters) {
    SynchroStatements::ArticleRow row;
    row.articleID = ++id;
    row.channelID = 7;
    row.title = "标题" + c;
    row.content = "<p>" + c + "</p>";
    row.addTime = "2006-05-12 14:05:09";
    // Each insert statement is wrapped as its own element, and all of them travel in one document.
    sqls += SynchroReceiver::SqlElement(SynchroStatements::InsertArticle(row));
  }
  const SynchroReceiver::Answer a = SynchroReceiver::Receive(
      root.string(), "/data/abcdefghij.asp", key,
      SynchroReceiver::DocumentText("", "", sqls, "http://h:1/data/Remote.mdb"));
  // The answer must contain <Result>1</Result>; otherwise the test stops and prints the body.
  ASSERT_NE(a.body.find("<Result>1</Result>"), std::string::npos) << a.body;
  auto remote = Connection::Open("sqlite:" + (root / "data" / "Remote.mdb").string());
  id = 100;
  for (const std::string& c : kCharacters) {
    EXPECT_EQ(
        remote->Scalar("select Title from Article where ArticleID = ?", {Variant(++id)}).ToText(),
        "标题" + c);
  }
}

}  // namespace
}  // namespace tavro::test
