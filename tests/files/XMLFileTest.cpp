// The file browser's folder listing: its entries and their order, paging, links left unfollowed,
// the protected folders, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FilesFixture.h"
#include "platform/PasswordDigest.h"
#include "platform/Variant.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using Query = std::vector<std::pair<std::string, std::string>>;

class XMLFileTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    if (IsSkipped()) return;
    // Clears any /news left from an earlier run so the listing holds exactly the six entries the
    // tests expect.
    fs::remove_all(Physical("/news"));
    // Sizes are byte counts: "BBBB" is 4 and "A" is 1, and "运动" is 6 because each of its two
    // characters takes three bytes in UTF-8.
    Write("/news/b.html", "BBBB");
    Write("/news/a.html", "A");
    Write("/news/体育.txt", "运动");
    Write("/news/zeta/inner.html", "X");
    fs::create_directories(Physical("/news/Alpha"));
    // The outside folder sits beside the site folder and takes its name, so the symlink made below
    // points outside the site root.
    outside_ = fs::path(site()).parent_path() / ("outside-" + fs::path(site()).filename().string());
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret.txt") << "secret";
    // The listing must show this entry as type "link" and must not read through it, so "secret"
    // never appears in the body.
    fs::create_directory_symlink(outside_, Physical("/news/link"));
  }
  // outside_ lies outside the site folder, so it is removed here; it stays empty when SetUp
  // returned early for a skipped test.
  void TearDown() override {
    if (!outside_.empty()) fs::remove_all(outside_);
    FilesTest::TearDown();
  }

  // Each pair becomes one query parameter, in order, and the request goes in-process to
  // XMLFile.List through the host.
  RecordingResponse List(const Query& query) {
    InProcessRequest request;
    for (const auto& [name, value] : query) request.Query(name, value);
    return host().Call("XMLFile.List", std::move(request));
  }

  // "name|type|size|path|protected" of each record, in order.
  static std::vector<std::string> Rows(const std::string& body) {
    // Takes fields 0, 1, 2, 4 and 5, skipping field 3, which holds the modified time. Each record
    // must have at least six fields.
    std::vector<std::string> rows;
    size_t pos = 0;
    while ((pos = body.find("<record>", pos)) != std::string::npos) {
      const size_t end = body.find("</record>", pos);
      std::vector<std::string> fields;
      for (size_t f = body.find("<field>", pos); f != std::string::npos && f < end;
           f = body.find("<field>", f + 1)) {
        const size_t close = body.find("</field>", f);
        // 7 is the length of "<field>", so the substring is the text between the tags.
        fields.push_back(DecodeXml(body.substr(f + 7, close - f - 7)));
      }
      rows.push_back(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[4] + "|" +
                     fields[5]);
      // Resumes the search after this record, so each <record> is read once.
      pos = end;
    }
    return rows;
  }

  // The value of an attribute of the first element that has it.
  static std::string Attribute(const std::string& body, const std::string& name) {
    const std::string marker = " " + name + "=\"";
    const size_t start = body.find(marker);
    if (start == std::string::npos) return "<none>";
    const size_t from = start + marker.size();
    return DecodeXml(body.substr(from, body.find('"', from) - from));
  }

  fs::path outside_;
};

TEST_F(XMLFileTest, ListsFoldersFirstThenFilesWithSizesAndLinksUnfollowed) {
  RecordingResponse r = List({{"path", "/news/"}});
  ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>") << r.Body();
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(r.CharSet(), "GB2312");
  // Declared GB2312, with the browser's style sheet when the query names none.
  EXPECT_EQ(r.Body().rfind(
                "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
                "href=\"/cms/xsl/file/list.xsl\"?><node>",
                0),
            0u)
      << r.Body();
  // Folders come first (Alpha, zeta), then files and the link by name. Size is empty for folders
  // and the link, and the last column is the protected flag.
  EXPECT_EQ(Rows(r.Body()), (std::vector<std::string>{
                                "Alpha|folder||/news/Alpha|False",
                                "zeta|folder||/news/zeta|False",
                                "a.html|file|1|/news/a.html|False",
                                "b.html|file|4|/news/b.html|False",
                                "link|link||/news/link|False",
                                "体育.txt|file|6|/news/体育.txt|False",
                            }));
  // The path comes back with its trailing slash, and the parent is the folder above it.
  EXPECT_EQ(Attribute(r.Body(), "path"), "/news/");
  EXPECT_EQ(Attribute(r.Body(), "parent"), "/");
  EXPECT_EQ(r.Body().find("secret"), std::string::npos);

  // The modified time, as the server's clock writes it.
  const auto when = std::chrono::system_clock::now() - std::chrono::hours(30 * 24);
  fs::last_write_time(Physical("/news/a.html"), fs::file_time_type::clock::from_sys(when));
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &tm);
  // A path without a trailing slash lists the same folder.
  const std::string body = List({{"path", "/news"}}).Body();
  EXPECT_NE(body.find("<field>a.html</field><field>file</field><field>1</field><field>" +
                      std::string(expected) + "</field>"),
            std::string::npos)
      << body;
}

TEST_F(XMLFileTest, TheRootMarksTheProtectedFoldersAndTheyCannotBeOpened) {
  fs::create_directories(Physical("/data"));
  fs::create_directories(Physical("/templates"));
  fs::create_directories(Physical("/Backup"));
  // An empty path lists the site root, whose path is "/" and whose parent is empty.
  const std::string body = List({{"path", ""}}).Body();
  ASSERT_EQ(ErrorBackOf(body), "<no error>") << body;
  const std::vector<std::string> rows = Rows(body);
  auto has = [&](const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  EXPECT_TRUE(has("data|folder||/data|True")) << body;
  EXPECT_TRUE(has("templates|folder||/templates|True")) << body;
  EXPECT_TRUE(has("Backup|folder||/Backup|True")) << body;
  EXPECT_TRUE(has("news|folder||/news|False")) << body;
  EXPECT_EQ(Attribute(body, "path"), "/");
  EXPECT_EQ(Attribute(body, "parent"), "");

  struct Case {
    std::string path, error;
  };
  // The folder names match without regard to case ("/DATA/", "/backup"). The link and "/../" are
  // refused by the site-path check. A missing folder and a plain file both get the does-not-exist
  // error with the path.
  const std::vector<Case> cases = {
      {"/data", "XMLFile.List() - SitePaths"},
      {"/DATA/", "XMLFile.List() - SitePaths"},
      {"/templates", "XMLFile.List() - SitePaths"},
      {"/backup", "XMLFile.List() - SitePaths"},
      {"/news/link", "XMLFile.List() - SitePaths"},
      {"/news/link/", "XMLFile.List() - SitePaths"},
      {"/../", "XMLFile.List() - SitePaths"},
      {"/news/missing", "XMLFile.List() - path | 目录不存在：/news/missing"},
      {"/news/a.html", "XMLFile.List() - path | 目录不存在：/news/a.html"},
  };
  for (const Case& c : cases) {
    const std::string answer = List({{"path", c.path}}).Body();
    // rfind(..., 0) == 0 is a prefix test, so the error may carry more text after the expected
    // part.
    EXPECT_EQ(ErrorBackOf(answer).rfind(c.error, 0), 0u) << c.path << ": " << ErrorBackOf(answer);
    EXPECT_EQ(answer.find("<record>"), std::string::npos) << c.path;
  }
}

TEST_F(XMLFileTest, PagesAndTheBrowsersOwnFields) {
  // With two entries per page, the six entries make three pages.
  host().App().Set("ListViewNum", Variant(2));
  struct Case {
    Query query;
    std::string nowPage;
    std::vector<std::string> names;
  };
  // page= picks the page like nowPage. Empty or non-numeric values fall back to page 1, and 99 is
  // clamped to the last page, 3.
  const std::vector<Case> cases = {
      {{{"path", "/news"}}, "1", {"Alpha", "zeta"}},
      {{{"path", "/news"}, {"nowPage", "2"}}, "2", {"a.html", "b.html"}},
      // The file manager hands back page= as it got it, empty included.
      {{{"path", "/news"}, {"page", "3"}}, "3", {"link", "体育.txt"}},
      {{{"path", "/news"}, {"page", ""}}, "1", {"Alpha", "zeta"}},
      {{{"path", "/news"}, {"page", "x"}}, "1", {"Alpha", "zeta"}},
      {{{"path", "/news"}, {"nowPage", "99"}}, "3", {"link", "体育.txt"}},
  };
  for (const Case& c : cases) {
    const std::string body = List(c.query).Body();
    ASSERT_EQ(ErrorBackOf(body), "<no error>") << body;
    EXPECT_EQ(Attribute(body, "nowPage"), c.nowPage) << body;
    EXPECT_EQ(Attribute(body, "allPage"), "3");
    EXPECT_EQ(Attribute(body, "allCount"), "6");
    std::vector<std::string> names;
    // Keeps only the name, the text before the first '|'.
    for (const std::string& row : Rows(body)) names.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(names, c.names) << c.nowPage;
  }

  // An empty folder; a root for the browser, above which it does not go; the caller's style
  // sheet and NoPaths handed back.
  fs::create_directories(Physical("/news/zeta/empty"));
  // An empty folder yields "<records />". Its parent here equals rootPath, and xslPath and NoPaths
  // are echoed in the output.
  std::string body = List({{"path", "/news/zeta/empty"},
                           {"rootPath", "/news/zeta/"},
                           {"NoPaths", "1"},
                           {"xslPath", "/cms/xsl/other.xsl"}})
                         .Body();
  EXPECT_NE(body.find("href=\"/cms/xsl/other.xsl\""), std::string::npos) << body;
  EXPECT_NE(body.find("<folder path=\"/news/zeta/empty/\" parent=\"/news/zeta/\" "
                      "rootPath=\"/news/zeta/\" NoPaths=\"1\" /><records /></node>"),
            std::string::npos)
      << body;
  // When path equals rootPath, parent is empty, so the browser cannot go higher. A rootPath
  // without a trailing slash still matches.
  body = List({{"path", "/news/zeta"}, {"rootPath", "/news/zeta"}}).Body();
  EXPECT_NE(body.find("parent=\"\""), std::string::npos) << body;
  // A path above rootPath is refused with the out-of-range error.
  EXPECT_EQ(ErrorBackOf(List({{"path", "/news"}, {"rootPath", "/news/zeta"}}).Body()),
            "XMLFile.List() - path | 目录不在浏览范围内：/news");
}

TEST_F(XMLFileTest, OnlyASuperAdministratorLists) {
  // The editor row has IsAdmin 0, so it can sign in but is not a super administrator.
  conn().Insert("Admin", "AdminID",
                {{"AdminName", Variant("editor")},
                 {"Password", Variant(PasswordDigest("editor123"))},
                 {"IsAdmin", Variant(0)},
                 {"Description", Variant("")}});
  // Clears the session so the first call runs with nobody signed in.
  host().Sess().Clear();
  EXPECT_EQ(ErrorBackOf(List({{"path", "/news"}}).Body()), "XMLFile.List() - Purview | 没有权限！");
  SignIn("editor", "editor123");
  const std::string body = List({{"path", "/news"}}).Body();
  EXPECT_EQ(ErrorBackOf(body), "XMLFile.List() - Purview | 没有权限！");
  // The refusal must not leak any entry of the folder.
  EXPECT_EQ(body.find("a.html"), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
