/*
 * Tests for browsing an archive file and importing its records into another channel. The fixture
 * creates a news and a sports channel, and MakeArchive fills news and exports it to kArchive.
 * View, InputByList and ImportAll then call the three import commands with the sports channel as
 * target. Results are read back through Titles, direct queries, the site's files and PageOf for
 * browse pages. The cases cover paging with keywords, error answers, rewriting of paths from the
 * old channel to the new one, custom values, copying of upload folders, refusal of traversal and
 * links, partial failure and characters outside GB2312.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveSite.h"

namespace tavro::test {
namespace {

// Where a plain export of the /news/ channel writes its file, and the archive every helper reads
// by default.
const char* kArchive = "/backup/archive/news.xml";

class ImportTest : public ArchiveSite {
 protected:
  void SetUp() override {
    ArchiveSite::SetUp();
    // When the base setup skips the test, no channels are made.
    if (IsSkipped()) return;
    // news is created before sports in every test.
    news_ = AddChannel("新闻", "/news/", "/up/news/");
    sports_ = AddChannel("体育", "/sports/", "/up/sports/");
  }

  // count articles in news, article i with upload folder a<i> holding p.jpg, the body naming
  // it, and the custom values Color and Size; exported to kArchive.
  void MakeArchive(int count, const Fields& exportChange = {}) {
    const int color = AddField(news_, "Color");
    const int size = AddField(news_, "Size");
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      const int id = AddArticle(
          news_, {.title = (i % 10 == 5 ? "下雨" : "晴天") + n,
                  .addTime = "2006-05-12 14:05:" + std::string(i < 10 ? "0" : "") + n,
                  .content = "<img src=\"/up/news/a" + n + "/p.jpg\"> see /news/2006/a.html",
                  .uploadPath = "/up/news/a" + n,
                  .imagePath = "/up/news/a" + n + "/s_p.jpg",
                  .author = "作者" + n});
      // Requires that no article was added before in the test. A fatal assertion here returns only
      // from MakeArchive, not from the test.
      ASSERT_EQ(id, i);  // the picking tests name records by id
      SetValue(id, color, "红" + n);
      SetValue(id, size, "大");
      WriteSiteFile("/up/news/a" + n + "/p.jpg", "picture " + n);
    }
    // Custom values are always exported; exportChange adds to that.
    Fields change = {{"IsOutputCustomField", "1"}};
    change.insert(change.end(), exportChange.begin(), exportChange.end());
    ASSERT_EQ(ErrorInfoOf(Export(news_, change).Body()), "<no error>");
  }

  // The fields given replace or add to the default archive and target channel; the error tests
  // rely on this when they pass their own XmlPath.
  RecordingResponse View(const Fields& fields) {
    return Call("ActionArchive.ArticleViewFromXML",
                With({{"XmlPath", kArchive}, {"ChannelID", std::to_string(sports_)}}, fields));
  }

  // EndIndex -1 sets no upper bound, as the default call importing 3 and 7 shows; custom values
  // are on unless overridden.
  RecordingResponse InputByList(const std::string& list, const Fields& more = {}) {
    return Call("ActionArchive.ArticleInputByList", With({{"Article", list},
                                                          {"XmlPath", kArchive},
                                                          {"StartIndex", "1"},
                                                          {"EndIndex", "-1"},
                                                          {"ChannelID", std::to_string(sports_)},
                                                          {"IsInputCustomField", "1"}},
                                                         more));
  }

  RecordingResponse ImportAll(const Fields& more = {}, const std::string& xmlPath = kArchive) {
    return Call("ActionArchive.ArticleImportAll", With({{"XmlPath", xmlPath},
                                                        {"ChannelID", std::to_string(sports_)},
                                                        {"IsInputCustomField", "1"}},
                                                       more));
  }

  // "title|author" of the articles of a channel, by id.
  std::vector<std::string> Titles(int channelID) {
    std::vector<std::string> out;
    RecordSet rs =
        conn().Query("select Title, Author from Article where ChannelID = ? order by ArticleID",
                     {Variant(channelID)});
    for (; !rs.Eof(); rs.MoveNext()) out.push_back(rs.Text(0) + "|" + rs.Text(1));
    return out;
  }

  // Unlike the export back script, this one uses the capitalised path; each is matched literally.
  std::string BackScript() {
    return Script("setBackURL('/CMS/Xml/Channel/View.asp?ChannelID=" + std::to_string(sports_) +
                  "')");
  }

  int news_ = 0;
  int sports_ = 0;
};

// One page of the browse list: its information and the IDs of its records.
struct Page {
  std::string info;  // "StartIndex EndIndex Number"
  std::vector<std::string> ids;
  std::string firstRecord;  // child names and values of the first record
};

Page PageOf(const RecordingResponse& r) {
  Page page;
  EXPECT_EQ(r.ContentType(), "text/xml");
  // The browse response is read as GB18030.
  const Xml::Document doc = Xml::Document::LoadBytes(r.Bytes(), {.encoding = "GB18030"});
  const Xml::Node info = doc.Root().FirstChild("Information");
  page.info = info.ChildText("StartIndex") + " " + info.ChildText("EndIndex") + " " +
              info.ChildText("Number");
  for (const Xml::Node& record : doc.Root().FirstChild("Records").Children("Record")) {
    page.ids.push_back(record.ChildText("ID"));
    // Only the first record's children are kept, as name=value; pairs.
    if (page.firstRecord.empty()) {
      for (const Xml::Node& child : record.Children()) {
        page.firstRecord += child.Name() + "=" + child.Text() + ";";
      }
    }
  }
  return page;
}

// Both ends are included.
std::vector<std::string> Range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST_F(ImportTest, BrowsesAnArchivePageByPage) {
  MakeArchive(45);
  struct Case {
    Fields fields;
    std::string info;
    std::vector<std::string> ids;
  };
  // With 45 records and Number 20: start 1 yields 1–20 and EndIndex 21, the next start. Start 41
  // yields the last 5 and EndIndex -1, because nothing follows. Start 46 yields none. With the
  // keyword, start 1 and Number 2 shows 5 and 15, and EndIndex 16 is the position after 15. From
  // 16 only 25, 35 and 45 match, so the end is reached.
  const std::vector<Case> cases = {
      {{{"StartIndex", "1"}, {"Number", "20"}}, "1 21 20", Range(1, 20)},
      {{{"StartIndex", "21"}, {"Number", "20"}}, "21 41 20", Range(21, 40)},
      {{{"StartIndex", "41"}, {"Number", "20"}}, "41 -1 20", Range(41, 45)},
      {{{"StartIndex", "1"}, {"Number", "45"}}, "1 46 45", Range(1, 45)},
      {{{"StartIndex", "46"}, {"Number", "20"}}, "46 -1 20", {}},
      // Positions count every record; the keyword only chooses which are shown.
      {{{"StartIndex", "1"}, {"Number", "2"}, {"Keywords", "雨"}}, "1 16 2", {"5", "15"}},
      {{{"StartIndex", "16"}, {"Number", "5"}, {"Keywords", "雨"}}, "16 -1 5", {"25", "35", "45"}},
  };
  for (const Case& c : cases) {
    RecordingResponse r = View(c.fields);
    ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
    const Page page = PageOf(r);
    EXPECT_EQ(page.info, c.info) << c.info;
    EXPECT_EQ(page.ids, c.ids) << c.info;
  }

  // Nothing matches, so only the header is checked. The keyword is escaped, and TextOnly and
  // IsInputCustomField are echoed as True and False.
  RecordingResponse r = View({{"StartIndex", "1"},
                              {"Number", "1"},
                              {"Keywords", "<&>"},
                              {"TextOnly", "1"},
                              {"IsInputCustomField", "0"}});
  EXPECT_EQ(r.Body().rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?><?xml-stylesheet "
                           "type=\"text/xsl\" href=\"/cms/xsl/channel/backup/list.xsl\"?>"
                           "<Article><Information><XmlPath>/backup/archive/news.xml</XmlPath>"
                           "<StartIndex>1</StartIndex><EndIndex>-1</EndIndex><Number>1</Number>"
                           "<Keywords>&lt;&amp;&gt;</Keywords><ChannelID>" +
                               std::to_string(sports_) +
                               "</ChannelID><TextOnly>True</TextOnly>"
                               "<IsInputCustomField>False</IsInputCustomField></Information>"
                               "<Records></Records></Article>",
                           0),
            0u)
      << r.Body();
  // A browse record holds only ID, title, source, source path, author and add time; no content,
  // image path or custom values.
  EXPECT_EQ(PageOf(View({{"StartIndex", "3"}, {"Number", "1"}})).firstRecord,
            "ID=3;Title=晴天3;Source=本站;SourcePath=http://example.com/;Author=作者3;"
            "AddTime=2006-5-12 14:05:03;");
}

// Browsing answers its errors with the error-back form, never to the host.
TEST_F(ImportTest, BrowsingAnswersErrorsWithTheErrorBackForm) {
  MakeArchive(1);
  // The Record element is never closed, so the file cannot be parsed.
  WriteSiteFile("/backup/broken.xml", "<Articles><Records><Record ID=\"1\"></Articles>");
  struct Case {
    std::string xmlPath, error;
  };
  // A missing file and a broken one both fail under Xml. Paths outside /backup, including one
  // escaping through "..", fail under XmlPath.
  const std::vector<Case> cases = {
      {"/backup/missing.xml", "ActionArchive.ArticleViewFromXML - Xml | "},
      {"/backup/broken.xml", "ActionArchive.ArticleViewFromXML - Xml | "},
      {"/data/site.db", "ActionArchive.ArticleViewFromXML - XmlPath | 归档文件只能放在 /backup"},
      {"/backup/../data/x.xml", "ActionArchive.ArticleViewFromXML - XmlPath | "},
  };
  for (const Case& c : cases) {
    RecordingResponse r = View({{"XmlPath", c.xmlPath}, {"Number", "10"}});
    // Errors go through the error-back form, and the response is ended.
    EXPECT_EQ(ErrorBackOf(r.Body()).rfind(c.error, 0), 0u) << ErrorBackOf(r.Body());
    EXPECT_TRUE(r.Ended());
  }
  host().Sess().Set("IsAdmin", Variant("False"));
  EXPECT_EQ(ErrorBackOf(View({{"Number", "10"}}).Body()),
            "ActionArchive.ArticleViewFromXML - Purview | 没有权限！");
}

TEST_F(ImportTest, ImportsChosenRecordsWithRewrittenPathsAndCustomValues) {
  MakeArchive(15);
  // The target has Color but not Size, so only Color values can arrive.
  const int color = AddField(sports_, "Color");
  // Present before the import: kept as it is.
  WriteSiteFile("/up/sports/a7/keep.jpg", "mine");

  // The space after the comma is accepted.
  RecordingResponse r = InputByList("3, 7");
  ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{"接收页面数据...", "开始提取记录...", "开始导入记录...",
                                      "导入记录成功！！"}));
  EXPECT_NE(r.Body().find(BackScript()), std::string::npos);
  EXPECT_EQ(LastLog(), "导入频道内容 | 编号：" + std::to_string(sports_));
  EXPECT_EQ(Titles(sports_), (std::vector<std::string>{"晴天3|作者3", "晴天7|作者7"}));

  int64_t first = 0;
  {
    RecordSet rs = conn().Query(
        "select ArticleID, Content, ImagePath, UploadPath, IsRelease, AddTime, Source, Keywords, "
        "Summary, SourcePath from Article where ChannelID = ? order by ArticleID",
        {Variant(sports_)});
    ASSERT_FALSE(rs.Eof());
    first = rs.Int("ArticleID");
    // IDs 1 to 15 belong to news, so the imports get new IDs above them.
    EXPECT_GT(first, 15);
    // /up/news/ becomes /up/sports/, and /news/ becomes /sports/.
    EXPECT_EQ(rs.Text("Content"), "<img src=\"/up/sports/a3/p.jpg\"> see /sports/2006/a.html");
    EXPECT_EQ(rs.Text("ImagePath"), "/up/sports/a3/s_p.jpg");
    // The upload path is stored empty, and the import is left unreleased.
    EXPECT_EQ(rs.Text("UploadPath"), "");
    EXPECT_EQ(rs.Int("IsRelease"), 0);
    EXPECT_EQ(rs.Field("AddTime").ToDate().ToIso(), "2006-05-12 14:05:03");
    EXPECT_EQ(rs.Text("Source") + rs.Text("Keywords") + rs.Text("Summary") + rs.Text("SourcePath"),
              "本站经济摘要http://example.com/");
  }
  // Only the field the target channel has arrives.
  EXPECT_EQ(Count("select count(*) from FieldContent where ArticleID = ?", {Variant(first)}), 1);
  EXPECT_EQ(conn()
                .Scalar("select Content from FieldContent where ArticleID = ? and FieldID = ?",
                        {Variant(first), Variant(color)})
                .ToText(),
            "红3");
  EXPECT_EQ(Files::ReadBytes(Physical("/up/sports/a3/p.jpg")), "picture 3");
  EXPECT_EQ(Files::ListFiles(Physical("/up/sports/a7")), std::vector<std::string>{"keep.jpg"});
  // a13 was not chosen, so its folder is not copied.
  EXPECT_FALSE(SiteFolderExists("/up/sports/a13"));

  // Positions bound the choice; without the custom-field choice no value is stored.
  const int64_t valuesBefore = Count("select count(*) from FieldContent");
  // Of 3, 7 and 13 only 7 lies in positions 5 to 10. Custom values are turned off.
  ASSERT_EQ(ErrorBackOf(
                InputByList("3,7,13",
                            {{"StartIndex", "5"}, {"EndIndex", "10"}, {"IsInputCustomField", "0"}})
                    .Body()),
            "<no error>");
  EXPECT_EQ(Titles(sports_).size(), 3u);
  // The new article is a second copy of record 7.
  EXPECT_EQ(Titles(sports_).back(), "晴天7|作者7");
  EXPECT_EQ(Count("select count(*) from FieldContent"), valuesBefore);
}

TEST_F(ImportTest, ImportsEveryRecordWhileReading) {
  MakeArchive(12);
  // Only Size exists in the target this time, so each of the 12 articles gets one value.
  AddField(sports_, "Size");
  RecordingResponse r = ImportAll();
  ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
  EXPECT_EQ(ProgressLines(r.Body()),
            (std::vector<std::string>{"接收页面数据...", "开始导入记录...", "导入记录成功！！"}));
  EXPECT_NE(r.Body().find(BackScript()), std::string::npos);
  EXPECT_EQ(LastLog(), "导入频道内容 | 编号：" + std::to_string(sports_));
  std::vector<std::string> titles = Titles(sports_);
  ASSERT_EQ(titles.size(), 12u);
  // The fifth imported record, i = 5, has the other title word.
  EXPECT_EQ(titles[4], "下雨5|作者5");
  EXPECT_EQ(Count("select count(*) from FieldContent fc inner join Article a on a.ArticleID = "
                  "fc.ArticleID where a.ChannelID = ?",
                  {Variant(sports_)}),
            12);
  // Both rewrites happened in all 12 bodies.
  EXPECT_EQ(Count("select count(*) from Article where ChannelID = ? and Content like ?",
                  {Variant(sports_), Variant("%/up/sports/a%/p.jpg%/sports/2006/a.html")}),
            12);
  EXPECT_EQ(Files::ReadBytes(Physical("/up/sports/a12/p.jpg")), "picture 12");

  // A second import makes a second copy of every article; the folders are there already.
  WriteSiteFile("/up/sports/a1/p.jpg", "changed since");
  ASSERT_EQ(ErrorBackOf(ImportAll({{"IsInputCustomField", "0"}}).Body()), "<no error>");
  EXPECT_EQ(Titles(sports_).size(), 24u);
  EXPECT_EQ(Count("select count(distinct ArticleID) from Article where ChannelID = ?",
                  {Variant(sports_)}),
            24);
  EXPECT_EQ(Files::ReadBytes(Physical("/up/sports/a1/p.jpg")), "changed since");
  // The second import stores no custom values, so the count stays at 12.
  EXPECT_EQ(Count("select count(*) from FieldContent fc inner join Article a on a.ArticleID = "
                  "fc.ArticleID where a.ChannelID = ?",
                  {Variant(sports_)}),
            12);
  // Importing never removes the source channel's articles.
  EXPECT_EQ(Count("select count(*) from Article where ChannelID = ?", {Variant(news_)}), 12);
}

// An archive written without folders copies none, whatever the form asks.
TEST_F(ImportTest, TextOnlyArchivesCopyNoFolders) {
  // The archive is written with TextOnly, so its information block says no folders were exported.
  MakeArchive(3, {{"TextOnly", "1"}});
  // Folders placed beside the archive by hand are not taken either.
  WriteSiteFile("/backup/archive/news/a1/p.jpg", "by hand");
  // Each command gets the same fields and uses the ones it reads. TextOnly 0 from the form cannot
  // override the file.
  for (const char* command :
       {"ActionArchive.ArticleImportAll", "ActionArchive.ArticleInputByList"}) {
    RecordingResponse r = Call(command, {{"XmlPath", kArchive},
                                         {"Article", "1,2,3"},
                                         {"StartIndex", "1"},
                                         {"EndIndex", "-1"},
                                         {"ChannelID", std::to_string(sports_)},
                                         {"TextOnly", "0"}});
    ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>") << command;
  }
  // Three records from each command.
  EXPECT_EQ(Titles(sports_).size(), 6u);
  // The target picture folder was never created.
  EXPECT_FALSE(SiteFolderExists("/up/sports"));
  // The form alone can ask for text only too.
  ASSERT_EQ(ErrorInfoOf(Export(news_, {{"FileName", "full.xml"}}).Body()), "<no error>");
  ASSERT_TRUE(SiteFileExists("/backup/archive/full/a2/p.jpg"));
  // Here the form's TextOnly stops the copy even though the archive has folders.
  ASSERT_EQ(ErrorBackOf(ImportAll({{"TextOnly", "1"}}, "/backup/archive/full.xml").Body()),
            "<no error>");
  EXPECT_EQ(Titles(sports_).size(), 9u);
  EXPECT_FALSE(SiteFolderExists("/up/sports"));
}

// Names and paths from the file never lead outside the picture folder or into the site's own
// folders, and links are never followed or copied.
TEST_F(ImportTest, RefusesTraversalFromTheFile) {
  // ok holds a real file, a link to a file outside and a link to a folder; link itself points to
  // /data.
  WriteSiteFile("/data/secret.txt", "secret");
  WriteSiteFile("/backup/evil/ok/p.jpg", "fine");
  ASSERT_EQ(
      ::symlink(Physical("/data/secret.txt").c_str(), Physical("/backup/evil/ok/s.jpg").c_str()),
      0);
  ASSERT_EQ(::symlink(Physical("/data").c_str(), Physical("/backup/evil/ok/d").c_str()), 0);
  ASSERT_EQ(::symlink(Physical("/data").c_str(), Physical("/backup/evil/link").c_str()), 0);
  std::string records;
  // Every record has the same ID and title. Of the seven folder names, only ok is plain and lies
  // inside the archive folder.
  for (const char* name : {"../../data", "..", ".", "a/b", "a\\b", "link", "ok"}) {
    records += "<Record ID=\"1\" Title=\"t\" Content=\"/x/y\" ImageFolderName=\"" +
               std::string(name) + "\" />";
  }
  WriteSiteFile("/backup/evil.xml",
                "<?xml version=\"1.0\" encoding=\"gb2312\"?><Articles><Infomation><TextOnly>False"
                "</TextOnly><ChannelPath>/</ChannelPath></Infomation><Records>" +
                    records + "</Records></Articles>");

  RecordingResponse r = ImportAll({}, "/backup/evil.xml");
  ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
  // Every record is imported, whatever its folder name.
  EXPECT_EQ(Titles(sports_).size(), 7u);
  // The old channel path "/" rewrites nothing.
  EXPECT_EQ(Count("select count(*) from Article where ChannelID = ? and Content = ?",
                  {Variant(sports_), Variant("/x/y")}),
            7);
  // Only ok is copied, and only its real file: neither link inside it comes along.
  EXPECT_EQ(Files::ListFolders(Physical("/up/sports")), std::vector<std::string>{"ok"});
  EXPECT_EQ(Files::ListFiles(Physical("/up/sports/ok")), std::vector<std::string>{"p.jpg"});
  EXPECT_TRUE(Files::ListFolders(Physical("/up/sports/ok")).empty());
  EXPECT_FALSE(SiteFileExists("/up/data/secret.txt"));
  EXPECT_FALSE(SiteFileExists("/data/data/secret.txt"));
  const std::vector<std::string> progress = ProgressLines(r.Body());
  // Six names are refused with a warning each: the two ".." forms, ".", both separators and the
  // link.
  EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                          [](const std::string& line) {
                            return line.find("图片目录名不合法") != std::string::npos;
                          }),
            6);

  // The archive itself must lie below /backup, reached without a link.
  for (const char* xmlPath : {"/data/site.db", "/up/evil.xml", "/backup/evil/link/x.xml",
                              "/backup/../backup/../data/site.db"}) {
    RecordingResponse refused = ImportAll({}, xmlPath);
    EXPECT_EQ(ErrorBackOf(refused.Body())
                  .rfind("ActionArchive-ArticleImportAll()-XmlPath | 导入出错-", 0),
              0u)
        << xmlPath << ": " << ErrorBackOf(refused.Body());
  }
  // None of the refused imports added anything.
  EXPECT_EQ(Titles(sports_).size(), 7u);
}

TEST_F(ImportTest, ReportsFailuresAndKeepsTheRecordsBefore) {
  MakeArchive(2);
  struct Case {
    std::string command;
    Fields fields;
    std::string error;
  };
  // An unknown target channel is reported under a different source by each command.
  const std::vector<Case> cases = {
      {"ActionArchive.ArticleImportAll",
       {{"XmlPath", kArchive}, {"ChannelID", "999"}},
       "ActionArchive-ArticleImportAll()-ArchiveImportAll.GetChannelInfo() - Recordset | "
       "导入出错-找不到制定频道"},
      {"ActionArchive.ArticleInputByList",
       {{"XmlPath", kArchive}, {"ChannelID", "999"}, {"Article", "1"}, {"EndIndex", "-1"}},
       "ActionArchive-ArticleInputByList()-ActionInput.GetChannelInfo() - Recordset | "
       "导入出错-找不到制定频道"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = Call(c.command, c.fields);
    EXPECT_EQ(ErrorBackOf(r.Body()), c.error);
    EXPECT_TRUE(r.Ended());
  }

  // The second record's date is no date: the first stays imported, the rest is not.
  WriteSiteFile("/backup/dates.xml",
                "<?xml version=\"1.0\" encoding=\"gb2312\"?><Articles><Records>"
                "<Record ID=\"1\" Title=\"one\" AddTime=\"2006-5-12\" />"
                "<Record ID=\"2\" Title=\"two\" AddTime=\"someday\" />"
                "<Record ID=\"3\" Title=\"three\" /></Records></Articles>");
  RecordingResponse r = ImportAll({}, "/backup/dates.xml");
  // The error names the failing record's ID and how many records were imported before it.
  EXPECT_EQ(ErrorBackOf(r.Body()),
            "ActionArchive-ArticleImportAll()-ArchiveImportAll.InsertBaseInfo() - AddTime | "
            "导入出错-类型不匹配（记录 ID 2，此前已导入 1 条）");
  // Only the first record remains; the third is never reached.
  EXPECT_EQ(Titles(sports_), std::vector<std::string>{"one|"});

  // Both import commands refuse a non-super administrator, and nothing more is imported.
  host().Sess().Set("IsAdmin", Variant("False"));
  EXPECT_EQ(ErrorBackOf(ImportAll().Body()),
            "ActionArchive-ArticleImportAll()-Purview | 导入出错-没有权限！");
  EXPECT_EQ(ErrorBackOf(InputByList("1").Body()),
            "ActionArchive-ArticleInputByList()-Purview | 导入出错-没有权限！");
  EXPECT_EQ(Titles(sports_).size(), 1u);
}

// A character only GBK has, in a file declared gb2312, is written as a reference (strict readers
// take the file) and survives export and import.
TEST_F(ImportTest, GbkCharactersSurviveARoundTrip) {
  // The title also holds "&lt;" as literal text, which must come back unchanged rather than become
  // "<".
  const std::string title = "朱镕基访问喆 &lt; 😀";
  AddArticle(news_, {.title = title, .content = "镕\r\n喆"});
  ASSERT_EQ(ErrorInfoOf(Export(news_).Body()), "<no error>");
  const std::string bytes = Files::ReadBytes(Physical(kArchive));
  // A character outside GB2312 is written as a decimal character reference between GB2312 bytes.
  EXPECT_NE(bytes.find(Codepage::FromUtf8("朱&#38229;基", "GB2312")), std::string::npos);
  EXPECT_NE(bytes.find("&#128512;"), std::string::npos);  // not in the code page
  EXPECT_NO_THROW(Xml::Document::LoadBytes(bytes));       // read strictly as GB2312

  ASSERT_EQ(ErrorBackOf(ImportAll().Body()), "<no error>");
  ASSERT_EQ(ErrorBackOf(InputByList("1").Body()), "<no error>");
  // Both import paths store the title and the CR LF body exactly as they were.
  EXPECT_EQ(Count("select count(*) from Article where ChannelID = ? and Title = ? and Content = ?",
                  {Variant(sports_), Variant(title), Variant("镕\r\n喆")}),
            2);
  // The browse page shows the same title, decoded from the archive.
  const Page page = PageOf(View({{"StartIndex", "1"}, {"Number", "5"}}));
  EXPECT_NE(page.firstRecord.find("Title=" + title + ";"), std::string::npos) << page.firstRecord;
}

}  // namespace
}  // namespace tavro::test
