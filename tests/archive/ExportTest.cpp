/*
 * Tests for exporting one channel's articles to an archive file, run against the ArchiveSite
 * fixture. Each test adds channels, articles, custom fields and upload files, calls Export with
 * form fields, and checks the error text, progress lines, back script and log in the response. It
 * then reads the written file back, either as raw lines or through the XML parser. The cases cover
 * time bounds, the line layout, the exact record form and its escaping, copying of upload folders,
 * deletion with IsDelRecord, refused paths and rights, and the older P_Archive writer driven
 * directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveExport.h"
#include "archive/ArchiveSite.h"
#include "platform/CmsError.h"
#include "support/Expect.h"

namespace tavro::test {
namespace {

// Adds nothing to ArchiveSite; it only gives these tests their own suite name.
class ExportTest : public ArchiveSite {};

// Script that sends the browser back to the channel view, expected in both successful and refused
// exports; the lower-case path is matched literally.
std::string BackScript(int channelID) {
  return Script("setBackURL('/cms/xml/channel/view.asp?ChannelID=" + std::to_string(channelID) +
                "')");
}

// The bounds are days: a start takes its day from 00:00:00, an end its day up to 23:59:59.
TEST_F(ExportTest, ExportsTheArticlesOfTheTimeSpan) {
  // The article in the other channel falls inside every span and must still never appear, because
  // an export reads only the channel it is given.
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  const int other = AddChannel("其他", "/other/", "/up/other/");
  // Each of before and after lies one second outside a day bound, so an error of one second at
  // either end changes the expected IDs.
  const int before = AddArticle(news, {.addTime = "2006-05-11 23:59:59"});
  const int first = AddArticle(news, {.addTime = "2006-05-12 00:00:00"});
  const int last = AddArticle(news, {.addTime = "2006-05-20 23:59:59"});
  const int after = AddArticle(news, {.addTime = "2006-05-21 00:00:00"});
  AddArticle(other, {.addTime = "2006-05-15 12:00:00"});
  // Joins IDs with commas in the form ArchiveIDs returns, e.g. {3, 4} gives "3,4" and an empty
  // vector gives "".
  auto ids = [](std::vector<int> v) {
    std::string out;
    for (int id : v) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  };

  struct Case {
    std::string start, end, expected;
  };
  // Traced for the first case: first (12th 00:00:00) and last (20th 23:59:59) are in, while before
  // (11th 23:59:59) and after (21st 00:00:00) are out. An empty bound is open, surrounding spaces
  // are trimmed and "/" separates like "-". A span that matches nothing still exports
  // successfully.
  const std::vector<Case> cases = {
      {"2006-5-12", "2006-5-20", ids({first, last})},
      {"2006-5-12", "", ids({first, last, after})},
      {"", "2006-5-20", ids({before, first, last})},
      {" 2006-05-11 ", "2006/5/21", ids({before, first, last, after})},
      {"2006-5-21", "2006-5-21", ids({after})},
      {"2007-1-1", "", ""},
  };
  // Each export rewrites the file, so ArchiveIDs and ArchiveLines reflect only the case just run.
  for (const Case& c : cases) {
    RecordingResponse r = Export(news, {{"StartTime", c.start}, {"EndTime", c.end}});
    ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>") << c.start << " " << c.end;
    EXPECT_EQ(ArchiveIDs(), c.expected) << c.start << " .. " << c.end;
    const std::vector<std::string> lines = ArchiveLines();
    ASSERT_FALSE(lines.empty());
    // The bounds are echoed exactly as sent, spaces included, into StartTime and EndtTime.
    EXPECT_NE(
        lines[0].find("<StartTime>" + c.start + "</StartTime><EndtTime>" + c.end + "</EndtTime>"),
        std::string::npos)
        << lines[0];
  }

  // A final export checks the progress lines, the back script and the log entry for one successful
  // run.
  RecordingResponse r = Export(news, {{"StartTime", "2006-5-12"}, {"EndTime", "2006-5-20"}});
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{"接收页面数据...", "开始导出频道内容信息...",
                                      "导出频道信息内容成功！！"}));
  EXPECT_NE(r.Body().find(BackScript(news)), std::string::npos);
  EXPECT_EQ(LastLog(), "导出频道内容 | 编号：" + std::to_string(news));
  // Without IsDelRecord the five articles from both channels are all still there after seven
  // exports.
  EXPECT_EQ(Count("select count(*) from Article"), 5);  // nothing deleted
}

// Line 1 holds the declaration and the information; records go 50 to a line, then the rest
// (an empty line when nothing is left), then the closing line.
TEST_F(ExportTest, WritesFiftyRecordsToALine) {
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  struct Case {
    int articles;
    std::vector<size_t> recordsPerLine;
  };
  // added carries across cases, so articles accumulate: 0, then 120 more, then 30 more to reach
  // 150.
  int added = 0;
  // Case 150 fills three lines exactly and still gets an empty fourth record line. Case 0 has one
  // empty record line.
  for (const Case& c : std::vector<Case>{{0, {0}}, {120, {50, 50, 20}}, {150, {50, 50, 50, 0}}}) {
    for (; added < c.articles; ++added) {
      AddArticle(news, {.title = "文章" + std::to_string(added)});
    }
    ASSERT_EQ(ErrorInfoOf(Export(news).Body()), "<no error>");
    const std::vector<std::string> lines = ArchiveLines();
    // Two extra lines: the header line and the closing line.
    ASSERT_EQ(lines.size(), c.recordsPerLine.size() + 2) << c.articles;
    // rfind(..., 0) == 0 is a prefix test. With no bounds given the start is written as 2000-1-1
    // and the end as empty, and Count equals the number of articles.
    EXPECT_EQ(lines[0].rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?><Articles><Infomation>"
                             "<TextOnly>False</TextOnly><ChannelID>" +
                                 std::to_string(news) +
                                 "</ChannelID><ChannelPath>/news/</ChannelPath>"
                                 "<StartTime>2000-1-1</StartTime><EndtTime></EndtTime><Count>" +
                                 std::to_string(c.articles) + "</Count><ArchiveTime>",
                             0),
              0u)
        << lines[0];
    // The archive time varies, so only what follows it is checked. 36 is the length of
    // "</ArchiveTime></Infomation><Records>".
    EXPECT_EQ(lines[0].substr(lines[0].size() - 36), "</ArchiveTime></Infomation><Records>");
    for (size_t i = 0; i < c.recordsPerLine.size(); ++i) {
      size_t records = 0;
      // The trailing space in "<Record " keeps "<Records>" from being counted.
      for (size_t p = lines[i + 1].find("<Record "); p != std::string::npos;
           p = lines[i + 1].find("<Record ", p + 1)) {
        ++records;
      }
      EXPECT_EQ(records, c.recordsPerLine[i]) << c.articles << " line " << i + 2;
    }
    EXPECT_EQ(lines.back(), "</Records></Articles>");
  }
}

TEST_F(ExportTest, WritesEachRecordInItsExactForm) {
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  // Color is a usable attribute name. "two words" has a space, and "Title" clashes with a built-in
  // attribute.
  const int color = AddField(news, "Color");
  const int badName = AddField(news, "two words");
  const int clash = AddField(news, "Title");
  // The title and content hold every character that needs escaping in an attribute: & < > " ' plus
  // CR, LF and tab.
  const int id = AddArticle(news, {.title = "A&B <new>",
                                   .addTime = "2006-05-12 14:05:09",
                                   .content = "line1\r\nline2\t\"q\" 'a'",
                                   .uploadPath = "/up/news/a17",
                                   .imagePath = "/up/news/a17/s_x.jpg"});
  // The custom value needs escaping too.
  SetValue(id, color, "红&蓝");
  SetValue(id, badName, "x");
  SetValue(id, clash, "y");

  RecordingResponse r = Export(news, {{"IsOutputCustomField", "1"}});
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  const std::vector<std::string> lines = ArchiveLines();
  ASSERT_EQ(lines.size(), 3u);
  // Attributes are separated by two spaces. Markup characters become entity references, and CR, LF
  // and tab become character references. AddTime drops leading zeros from month and day but keeps
  // them in the time. ImageFolderName is the last part of the upload path. Color is the only
  // custom value written.
  EXPECT_EQ(lines[1], "<Record  ID=\"" + std::to_string(id) +
                          "\"  Title=\"A&amp;B &lt;new&gt;\"  Source=\"本站\"  "
                          "SourcePath=\"http://example.com/\"  Author=\"记者\"  Keywords=\"经济\"  "
                          "Summary=\"摘要\"  "
                          "Content=\"line1&#13;&#10;line2&#9;&quot;q&quot; &apos;a&apos;\"  "
                          "ImagePath=\"/up/news/a17/s_x.jpg\"  AddTime=\"2006-5-12 14:05:09\"  "
                          "ImageFolderName=\"a17\"  Color=\"红&amp;蓝\"  />");
  // The two fields whose names cannot be attributes are left out, and said so.
  const std::vector<std::string> progress = ProgressLines(r.Body());
  // Each skipped field gets its own warning line in the progress list.
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      "<span class='font_jingjie'>自定义字段“two words”的名称不能作为 XML "
                      "属性名，未导出</span>"),
            progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      "<span class='font_jingjie'>自定义字段“Title”的名称不能作为 XML "
                      "属性名，未导出</span>"),
            progress.end());

  // The values read back exactly, line breaks included.
  const Xml::Document doc =
      Xml::Document::LoadFile(Physical("/backup/archive/news.xml"), {.encoding = "GB18030"});
  // A parser would normalize literal CR, LF and tab in an attribute to spaces. The character
  // references are what let the content read back unchanged.
  const Xml::Node record = doc.Root().FirstChild("Records").FirstChild("Record");
  EXPECT_EQ(record.AttributeOr("Content"), "line1\r\nline2\t\"q\" 'a'");
  EXPECT_EQ(record.AttributeOr("Title"), "A&B <new>");

  // Without the custom-field choice no value is written.
  ASSERT_EQ(ErrorInfoOf(Export(news).Body()), "<no error>");
  // The file was rewritten by the plain export, so its record line has no custom attribute.
  EXPECT_EQ(ArchiveLines()[1].find("Color="), std::string::npos);
}

// A channel path or name holding & or < still gives a well-formed file.
TEST_F(ExportTest, EscapesTheInformationBlock) {
  // Both the channel name and its path hold & and <.
  const int odd = AddChannel("A&B", "/a&b<c>/", "/up/ab/");
  AddArticle(odd, {});
  // The start time is rejected as a type mismatch, and no file is written, as the next check
  // confirms.
  ASSERT_EQ(ErrorInfoOf(Export(odd, {{"StartTime", "2006-5-1 & <x>"}}).Body()),
            "ActionArchive.Archive()-ArchiveExport.Run() - ArchiveExport.GetArchiveRS() - "
            "StartTime | 导出频道内容-类型不匹配");  // no date at all
  EXPECT_FALSE(SiteFileExists("/backup/archive/news.xml"));
  ASSERT_EQ(ErrorInfoOf(Export(odd).Body()), "<no error>");
  // Raw, the path is escaped; parsed, it comes back as written.
  EXPECT_NE(ArchiveLines()[0].find("<ChannelPath>/a&amp;b&lt;c&gt;/</ChannelPath>"),
            std::string::npos);
  const Xml::Document doc =
      Xml::Document::LoadFile(Physical("/backup/archive/news.xml"), {.encoding = "GB18030"});
  EXPECT_EQ(doc.Root().FirstChild("Infomation").ChildText("ChannelPath"), "/a&b<c>/");
}

TEST_F(ExportTest, CopiesUploadFoldersBesideTheFile) {
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  AddArticle(news, {.uploadPath = "/up/news/a1"});
  AddArticle(news, {.uploadPath = "/up/news/a2/"});   // a trailing "/" names the same folder
  AddArticle(news, {.uploadPath = "/up/news/gone"});  // removed by hand: skipped
  AddArticle(news, {.uploadPath = ""});
  // a1 holds a nested subfolder, so the copy must go below its top level.
  WriteSiteFile("/up/news/a1/x.jpg", "picture 1");
  WriteSiteFile("/up/news/a1/sub/y.txt", "nested");
  WriteSiteFile("/up/news/a2/z.jpg", "picture 2");
  // Already in the archive folder from an earlier export: left as it is.
  WriteSiteFile("/backup/archive/news/a2/old.jpg", "earlier");

  // The folder copies go beside the file, in a folder named after the file without its extension.
  ASSERT_EQ(ErrorInfoOf(Export(news).Body()), "<no error>");
  EXPECT_EQ(Files::ReadBytes(Physical("/backup/archive/news/a1/x.jpg")), "picture 1");
  EXPECT_EQ(Files::ReadBytes(Physical("/backup/archive/news/a1/sub/y.txt")), "nested");
  // Because a2 already exists in the archive folder, nothing is copied into it: z.jpg is absent
  // and old.jpg stays.
  EXPECT_FALSE(SiteFileExists("/backup/archive/news/a2/z.jpg"));
  EXPECT_TRUE(SiteFileExists("/backup/archive/news/a2/old.jpg"));
  // A missing source folder creates no empty folder in the archive.
  EXPECT_FALSE(SiteFolderExists("/backup/archive/news/gone"));
  EXPECT_TRUE(SiteFileExists("/up/news/a1/x.jpg"));  // copied, not moved
  // The trailing "/" is dropped before the last part of the path is taken.
  EXPECT_NE(ArchiveLines()[1].find("ImageFolderName=\"a2\""), std::string::npos);

  // TextOnly copies nothing.
  ASSERT_EQ(ErrorInfoOf(Export(news, {{"TextOnly", "1"}, {"FileName", "text.xml"}}).Body()),
            "<no error>");
  EXPECT_TRUE(SiteFileExists("/backup/archive/text.xml"));
  // The archive folder for text.xml has no subfolders: nothing was copied.
  EXPECT_TRUE(Files::ListFolders(Physical("/backup/archive/text")).empty());
  EXPECT_NE(ArchiveLines("/backup/archive/text.xml")[0].find("<TextOnly>True</TextOnly>"),
            std::string::npos);
}

// With IsDelRecord the file and the copies are made first; the rows go in one transaction, and
// only then the upload folders that belong to nobody else.
TEST_F(ExportTest, DeletesExportedArticlesAndOnlyTheirOwnFolders) {
  // own has a folder of its own. shared uses common, which staying (outside the span) also uses.
  // atChannel's upload path is the channel's picture folder itself.
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  const int field = AddField(news, "Color");
  const int own = AddArticle(news, {.addTime = "2006-05-12 10:00:00", .uploadPath = "/up/news/a1"});
  const int shared =
      AddArticle(news, {.addTime = "2006-05-12 11:00:00", .uploadPath = "/up/news/common"});
  const int staying =
      AddArticle(news, {.addTime = "2007-01-01 10:00:00", .uploadPath = "/up/news/common"});
  const int atChannel =
      AddArticle(news, {.addTime = "2006-05-12 12:00:00", .uploadPath = "/up/news"});
  SetValue(own, field, "red");
  SetValue(staying, field, "blue");
  WriteSiteFile("/up/news/a1/x.jpg", "1");
  WriteSiteFile("/up/news/common/y.jpg", "2");

  RecordingResponse r =
      Export(news, {{"StartTime", "2006-5-12"}, {"EndTime", "2006-5-12"}, {"IsDelRecord", "1"}});
  ASSERT_EQ(ErrorInfoOf(r.Body()), "<no error>");
  // The three articles dated on the 12th are exported in ID order; staying is dated in 2007 and
  // left out.
  EXPECT_EQ(ArchiveIDs(),
            std::to_string(own) + "," + std::to_string(shared) + "," + std::to_string(atChannel));
  // The file is complete even though rows are deleted afterwards.
  EXPECT_EQ(ArchiveLines().back(), "</Records></Articles>");
  // Count returns the first column of the query, so the ArticleID queries check which row
  // survives.
  EXPECT_EQ(Count("select count(*) from Article"), 1);
  EXPECT_EQ(Count("select ArticleID from Article"), staying);
  // Custom values of the deleted articles go with them; staying's value remains.
  EXPECT_EQ(Count("select count(*) from FieldContent"), 1);
  EXPECT_EQ(Count("select ArticleID from FieldContent"), staying);
  // Copied into the archive; removed from the site only where nobody else uses it.
  EXPECT_TRUE(SiteFileExists("/backup/archive/news/a1/x.jpg"));
  EXPECT_TRUE(SiteFileExists("/backup/archive/news/common/y.jpg"));
  // Only a1 is removed, because no article still present uses it.
  EXPECT_FALSE(SiteFolderExists("/up/news/a1"));
  EXPECT_TRUE(SiteFileExists("/up/news/common/y.jpg"));
  EXPECT_TRUE(SiteFolderExists("/up/news"));  // the channel's picture folder

  // TextOnly with IsDelRecord: the rows go, the folders stay.
  const int textOnly = AddArticle(news, {.uploadPath = "/up/news/t1"});
  WriteSiteFile("/up/news/t1/t.jpg", "t");
  ASSERT_EQ(ErrorInfoOf(Export(news, {{"StartTime", "2006-5-12"},
                                      {"EndTime", "2006-5-12"},
                                      {"IsDelRecord", "1"},
                                      {"TextOnly", "1"},
                                      {"FileName", "t.xml"}})
                            .Body()),
            "<no error>");
  EXPECT_EQ(Count("select count(*) from Article where ArticleID = ?", {Variant(textOnly)}), 0);
  // With TextOnly nothing was copied, and the upload folder is kept.
  EXPECT_TRUE(SiteFileExists("/up/news/t1/t.jpg"));
}

// The deletion goes through the whole list, piece by piece.
TEST_F(ExportTest, DeletesLongListsInChunks) {
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  const int keep = AddChannel("保留", "/keep/", "/up/keep/");
  {
    // The 1200 inserts are committed together.
    Transaction tx(conn());
    for (int i = 0; i < 1200; ++i) AddArticle(news, {.title = "t" + std::to_string(i)});
    // The article in the other channel must survive the deletion.
    AddArticle(keep, {});
    tx.Commit();
  }
  ASSERT_EQ(ErrorInfoOf(Export(news, {{"IsDelRecord", "1"}}).Body()), "<no error>");
  EXPECT_EQ(Count("select count(*) from Article"), 1);
  // Traced: 1200 / 50 gives 24 full lines. Nothing is left, so one empty line follows, plus the
  // header and closing lines.
  EXPECT_EQ(ArchiveLines().size(), 2u + 24u + 1u);
}

TEST_F(ExportTest, RefusesWhatItMustNotDo) {
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  AddArticle(news, {});
  // /backup/linked is a link to /data, for the symbolic-link case.
  Files::CreateFolders(Physical("/backup"));
  ASSERT_EQ(::symlink(Physical("/data").c_str(), Physical("/backup/linked").c_str()), 0);

  struct Case {
    Fields change;
    std::string error;
  };
  // Errors are matched as substrings. Refused cases are blank times, an unknown channel, folders
  // outside /backup, served folders, the root, ".." escaping /backup, a link, a file name with no
  // extension and a bare extension.
  const std::vector<Case> cases = {
      {{{"StartTime", ""}, {"EndTime", " "}},
       "ActionArchive.Archive()-Time | 导出频道内容-时间不能为空！"},
      {{{"ChannelID", "999"}}, "ActionArchive.Archive()-ChannelID | 导出频道内容-频道不存在"},
      {{{"FilePath", "/data/"}}, "OutputPath | 导出频道内容-归档文件只能放在 /backup 目录下"},
      {{{"FilePath", "/news/"}}, "OutputPath"},  // a served folder
      {{{"FilePath", "/"}}, "OutputPath"},
      {{{"FilePath", "/backup/../../"}}, "OutputPath"},
      {{{"FilePath", "/backup/linked/"}}, "OutputPath | 导出频道内容-路径经过符号链接"},
      {{{"FileName", "archive"}},
       "OutputPath | 导出频道内容-归档文件名必须带扩展名"},  // no extension: the folder would be a
                                                             // parent
      {{{"FileName", ".xml"}}, "OutputPath"},
      {{{"FilePath", "/backup"}, {"FileName", ".xml"}}, "OutputPath"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = Export(news, c.change);
    const std::string error = ErrorInfoOf(r.Body());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Every refusal carries the same action prefix.
    EXPECT_EQ(error.rfind("ActionArchive.Archive()-", 0), 0u) << error;
    // The back script names the requested channel, 999 in the case that changes ChannelID; each
    // case's first field decides.
    EXPECT_NE(r.Body().find(BackScript(c.change[0].first == "ChannelID" ? 999 : news)),
              std::string::npos);
  }
  // No refused case wrote a file or made a folder, /data still holds its files, and nothing was
  // logged.
  EXPECT_FALSE(SiteFileExists("/data/news.xml"));
  EXPECT_FALSE(SiteFileExists("/news/news.xml"));
  EXPECT_FALSE(SiteFileExists("/news.xml"));
  EXPECT_TRUE(Files::ListFiles(Physical("/data")).size() > 0);
  EXPECT_FALSE(SiteFileExists("/data/archive"));
  EXPECT_EQ(LastLog(), "<no log>");

  // A signed-in administrator who is not a super administrator may not export.
  host().Sess().Set("IsAdmin", Variant("False"));
  const std::string error = ErrorInfoOf(Export(news).Body());
  EXPECT_EQ(error, "ActionArchive.Archive()-Purview | 导出频道内容-没有权限！");
  EXPECT_FALSE(SiteFileExists("/backup/archive/news.xml"));
}

// The older writer: the channel path from its caller, another information block, no folder name
// and no custom values.
TEST_F(ExportTest, OlderWriterKeepsItsOwnLayout) {
  // The color value is set, but the older writer must not write it even with custom fields turned
  // on.
  const int news = AddChannel("新闻", "/news/", "/up/news/");
  const int color = AddField(news, "Color");
  const int id = AddArticle(news, {.uploadPath = "/up/news/a1"});
  SetValue(id, color, "red");
  WriteSiteFile("/up/news/a1/x.jpg", "1");

  InProcessRequest request;
  RecordingResponse response;
  ScriptingContext objSC(host().App(), host().Sess(), host().Srv(), response, request);
  // The setters must come before Init, and Init before Run. Init checks the output path and Run
  // reads the dates, as the error checks below show.
  P_Archive archive;
  archive.SetOutputPath("/backup/old/news.xml");
  archive.SetChannelID(news);
  archive.SetChannelPath("/given/");
  archive.SetStartTime("2006-5-12");
  archive.SetIsExportCustomField(true);
  archive.Init(objSC, conn());
  archive.Run();

  const std::vector<std::string> lines = ArchiveLines("/backup/old/news.xml");
  ASSERT_EQ(lines.size(), 3u);
  // The information block order is TextOnly, ArchiveTime, ChannelID, Count, then ChannelPath. The
  // path is the one the caller gave, not the channel's own.
  EXPECT_NE(lines[0].find("<Infomation><TextOnly>False</TextOnly><ArchiveTime>"),
            std::string::npos);
  EXPECT_NE(lines[0].find("</ArchiveTime><ChannelID>" + std::to_string(news) +
                          "</ChannelID><Count>1</Count><ChannelPath>/given/</ChannelPath>"
                          "</Infomation><Records>"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].find("ImageFolderName"), std::string::npos);
  EXPECT_EQ(lines[1].find("Color"), std::string::npos);
  // The record ends right after AddTime, with no folder name or custom value.
  EXPECT_NE(lines[1].find("  AddTime=\"2006-5-12 14:05:09\"  />"), std::string::npos) << lines[1];
  // Folders are still copied beside the file.
  EXPECT_TRUE(SiteFileExists("/backup/old/news/a1/x.jpg"));

  // Its errors carry its own names.
  P_Archive refused;
  refused.SetOutputPath("/data/x.xml");
  {
    // kAnyNumber accepts the CmsError whatever its number; only its source is checked.
    const CmsError e = ExpectCmsError([&] { refused.Init(objSC, conn()); }, kAnyNumber);
    EXPECT_EQ(e.Source(), "Archive.Init() - OutputPath");
  }
  P_Archive badDate;
  badDate.SetOutputPath("/backup/old/x.xml");
  badDate.SetStartTime("someday");
  // Init succeeds with an unparsable start time; the date is only read in Run.
  badDate.Init(objSC, conn());
  {
    const CmsError e = ExpectCmsError([&] { badDate.Run(); }, kAnyNumber);
    EXPECT_EQ(e.Source(), "Archive.Run() - Archive.GetArchiveRS() - StartTime");
  }
}

}  // namespace
}  // namespace tavro::test
