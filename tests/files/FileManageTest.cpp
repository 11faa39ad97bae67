// The file manager command: creating, renaming and deleting files and folders of the site, its
// redirects back to the browser page, its refusals, and the paths it never touches.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FilesFixture.h"
#include "files/FileManage.h"
#include "platform/Variant.h"
#include "support/Builders.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The browse page that every request below names as its referer by default; redirects and refusal
// scripts are expected to lead back to this path, with the browser's state appended as a query.
constexpr const char* kPage = "/cms/web/file/browse.asp";

// Each test starts from a signed-in site whose /news folder is rebuilt by ResetFiles, so the
// expected paths below can be listed by name.
class FileManageTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // When the base fixture has marked the test skipped there is no site to lay files into, so the
    // /news tree is not written.
    if (IsSkipped()) return;
    ResetFiles();
  }

  // The /news folder as every case starts with it.
  void ResetFiles() {
    // The whole tree is removed first so that entries created or renamed by an earlier case (such
    // as /news/new or /news/体育) do not survive into the next one.
    fs::remove_all(Physical("/news"));
    Write("/news/a.html", "A");
    Write("/news/b.html", "B");
    Write("/news/c.html", "C");
    // Writing the nested file also creates /news/old and /news/old/inner, which gives the folder
    // rename and delete cases a non-empty tree to move or remove.
    Write("/news/old/inner/x.html", "X");
    // An empty folder that exists only so that creating or renaming something onto the name
    // "taken" collides.
    fs::create_directories(Physical("/news/taken"));
  }

  // The fields are added in the order given. The referer decides which page the redirect or
  // refusal leads back to, and the host header lets an absolute referer of the same site count as
  // a page of this site, as the PageOf test shows.
  RecordingResponse Process(const Fields& fields, const std::string& referer = kPage) {
    InProcessRequest request;
    for (const auto& [name, value] : fields) request.Form(name, value);
    request.SetServerVariable("HTTP_REFERER", referer);
    request.SetServerVariable("HTTP_HOST", "cms.example:8080");
    return host().Call("FileManage.FileProcess", std::move(request));
  }

  // Every file and folder of the site (links not followed), with the files' contents.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    // By default a recursive_directory_iterator does not descend through a directory link, so a
    // linked folder shows up as one "link" entry and its target's contents are never listed.
    for (auto it = fs::recursive_directory_iterator(site());
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), site()).string();
      // rfind(...,0)==0 is a prefix test on the relative path, so it skips the data folder and
      // everything under it.
      if (rel.rfind("data", 0) == 0) continue;  // the database changes as it is used
      // Each entry maps to "link", the file's bytes, or "folder". Comparing two snapshots
      // therefore catches any entry that was created, removed, renamed or rewritten outside the
      // data folder.
      out[rel] = it->is_symlink() ? "link" : it->is_regular_file() ? Read("/" + rel) : "folder";
    }
    return out;
  }
};

// The exact script the command writes when it refuses; the cases compare whole bodies, so the
// message and the address must match byte for byte.
std::string Refusal(const std::string& message, const std::string& address) {
  return "<script>alert('" + message + "');window.location='" + address + "';</script>";
}

TEST_F(FileManageTest, MainPathsRedirectOrRefuseExactly) {
  struct Case {
    const char* what;
    Fields fields;
    std::string location;  // redirect target, or empty for a refusal
    std::string body;      // refusal script
    std::vector<std::string> present, absent;
  };
  // The browse page's state (NoPaths, rootPath, path, Page) that rename and delete requests carry
  // and that the redirect after success rebuilds.
  const Fields browser = {{"NoPaths", "1"}, {"rootPath", "/"}, {"path", "/news/"}, {"Page", "2"}};
  auto with = [&](Fields f) {
    f.insert(f.end(), browser.begin(), browser.end());
    return f;
  };
  // After success the browser state is re-encoded with '/' as %2F and "Page" sent back as "page";
  // for example rootPath "/" becomes rootPath=%2F.
  const std::string back = std::string(kPage) + "?NoPaths=1&rootPath=%2F&path=%2Fnews%2F&page=2";
  // The refusal address of a rename keeps only path and page; NoPaths and rootPath are dropped.
  const std::string refusedRename = std::string(kPage) + "?path=%2Fnews%2F&page=2";
  // Create-folder cases send PreUrl instead, and its value is placed after '?' as sent, without
  // re-encoding. In "delete files, the second missing", the files are taken in list order: a.html
  // is already gone when none.html is refused, and c.html is left in place.
  const std::vector<Case> cases = {
      {"create a folder",
       {{"action", "createFolder"},
        {"folderPath", "/news/"},
        {"folderName", "体育"},
        {"PreUrl", "path=/news/&page=3"}},
       std::string(kPage) + "?path=/news/&page=3",
       "",
       {"/news/体育"},
       {}},
      {"create a folder that exists",
       {{"action", "createFolder"},
        {"folderPath", "/news/"},
        {"folderName", "taken"},
        {"PreUrl", "path=/news/&page=3"}},
       "",
       Refusal("创建失败，该文件夹已存在！", std::string(kPage) + "?path=/news/&page=3"),
       {"/news/taken"},
       {}},
      {"rename a file",
       with({{"action", "ReNameFile"},
             {"filePath", "/news/"},
             {"oldFileName", "a.html"},
             {"newFileName", "新.html"}}),
       back,
       "",
       {"/news/新.html"},
       {"/news/a.html"}},
      {"rename a file onto another",
       with({{"action", "ReNameFile"},
             {"filePath", "/news/"},
             {"oldFileName", "a.html"},
             {"newFileName", "b.html"}}),
       "",
       Refusal("该文件名已存在，更名失败！", refusedRename),
       {"/news/a.html", "/news/b.html"},
       {}},
      {"rename a file to its own name",
       with({{"action", "ReNameFile"},
             {"filePath", "/news/"},
             {"oldFileName", "a.html"},
             {"newFileName", "a.html"}}),
       "",
       Refusal("该文件名已存在，更名失败！", refusedRename),
       {"/news/a.html"},
       {}},
      {"rename a folder",
       with({{"action", "ReNameFolder"},
             {"filePath", "/news/"},
             {"oldFolderName", "old"},
             {"newFolderName", "new"}}),
       back,
       "",
       {"/news/new/inner/x.html"},
       {"/news/old"}},
      {"rename a folder onto another",
       with({{"action", "ReNameFolder"},
             {"filePath", "/news/"},
             {"oldFolderName", "old"},
             {"newFolderName", "taken"}}),
       "",
       Refusal("该文件夹名已存在，更名失败！", refusedRename),
       {"/news/old/inner/x.html"},
       {}},
      {"delete files",
       with({{"action", "DelFile"}, {"filePath", "/news/a.html,/news/b.html"}}),
       back,
       "",
       {"/news/c.html"},
       {"/news/a.html", "/news/b.html"}},
      {"delete files, the second missing",
       with({{"action", "DelFile"}, {"filePath", "/news/a.html,/news/none.html,/news/c.html"}}),
       "",
       Refusal("文件/news/none.html不存在，删除失败！",
               std::string(kPage) + "?path=%2Fnews%2F&page=2"),
       {"/news/c.html"},
       {"/news/a.html"}},
      {"delete a folder with its contents",
       with({{"action", "DelFolder"}, {"folderName", "/news/old"}}),
       back,
       "",
       {"/news"},
       {"/news/old"}},
      {"delete a missing folder",
       with({{"action", "DelFolder"}, {"folderName", "/news/gone"}}),
       "",
       Refusal("文件夹/news/gone不存在，删除失败！",
               std::string(kPage) + "?path=%2Fnews%2F&page=2"),
       {"/news/old"},
       {}},
      {"a file is not deleted as a folder",
       with({{"action", "DelFolder"}, {"folderName", "/news/a.html"}}),
       "",
       Refusal("文件夹/news/a.html不存在，删除失败！",
               std::string(kPage) + "?path=%2Fnews%2F&page=2"),
       {"/news/a.html"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases rename or delete the shared entries, so the tree is rebuilt before each one.
    ResetFiles();
    RecordingResponse r = Process(c.fields);
    if (!c.location.empty()) {
      // A success is a 302 with the exact redirect. The body is printed only to help diagnose a
      // failing case.
      EXPECT_EQ(r.Status(), 302) << r.Body();
      EXPECT_EQ(r.RedirectUrl(), c.location);
    } else {
      // A refusal is answered with 200 and the script as the whole body, with no redirect.
      EXPECT_EQ(r.Status(), 200);
      EXPECT_EQ(r.Body(), c.body);
    }
    // Exists looks at the entry itself rather than what a link points to, so a link whose target
    // is missing still counts as present.
    for (const auto& p : c.present) EXPECT_TRUE(Exists(p)) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(Exists(p)) << p;
  }
}

// A name holding a comma is one entry of a list, never two: deleting "a,b" leaves "a" alone.
// New names with a comma are refused, so the lists the pages send stay readable.
TEST_F(FileManageTest, NamesWithACommaAreNeverSplit) {
  struct Case {
    const char* what;
    Fields fields;
    std::vector<std::string> present, absent;
  };
  // The third list only makes sense as the three existing names "x,a.html", "c.html" and ",.html".
  // Splitting at every comma would instead reach /news/x and /news/a.html, which must stay.
  const Case cases[] = {
      {"a folder named a,b",
       {{"action", "DelFolder"}, {"folderName", "/news/a,b"}},
       {"/news/a/keep.html", "/news/b/keep.html"},
       {"/news/a,b"}},
      {"a folder named a,b beside another",
       {{"action", "DelFolder"}, {"folderName", "/news/a,b,/news/old"}},
       {"/news/a/keep.html", "/news/b/keep.html"},
       {"/news/a,b", "/news/old"}},
      {"files with commas in a list",
       {{"action", "DelFile"}, {"filePath", "/news/x,a.html,/news/c.html,/news/,.html"}},
       {"/news/a.html", "/news/x"},
       {"/news/x,a.html", "/news/c.html", "/news/,.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFiles();
    // These are the entries a split at commas would wrongly hit: the folders a and b, the file x,
    // and the file a.html from ResetFiles. Beside them are the real targets "a,b", "x,a.html" and
    // ",.html".
    Write("/news/a/keep.html", "A");
    Write("/news/b/keep.html", "B");
    Write("/news/a,b/inner.html", "AB");
    Write("/news/x,a.html", "XA");
    Write("/news/,.html", "C");
    Write("/news/x", "X");
    RecordingResponse r = Process(c.fields);
    // Every comma case succeeds with a redirect. Only the present and absent lists tell a right
    // reading from a split one.
    EXPECT_EQ(r.Status(), 302) << r.Body();
    for (const auto& p : c.present) EXPECT_TRUE(Exists(p)) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(Exists(p)) << p;
  }

  // In each refused request the new name holding the comma is the last field, so fields.back() can
  // supply both the trace label and the expected end of the message.
  const Fields refused[] = {
      {{"action", "createFolder"}, {"folderPath", "/news/"}, {"folderName", "p,q"}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", "a,c.html"}},
      {{"action", "ReNameFolder"},
       {"filePath", "/news/"},
       {"oldFolderName", "old"},
       {"newFolderName", "old,new"}},
  };
  for (const Fields& fields : refused) {
    SCOPED_TRACE(fields.back().second);
    ResetFiles();
    // The snapshot is taken after the reset, so the comparison shows that the refusal changed
    // nothing on disk.
    const auto before = Snapshot();
    RecordingResponse r = Process(fields);
    // The refusal message has to name the offending value itself, right after the fixed text about
    // commas.
    EXPECT_NE(ErrorBackOf(r.Body()).find("名称不能包含逗号（,）：" + fields.back().second),
              std::string::npos)
        << r.Body();
    EXPECT_EQ(Snapshot(), before);
  }
}

// The reserved top folders are filled so that any deletion or rename shows in the snapshot. /Data
// is created with a capital letter to test names that differ from "data" only in case.
TEST_F(FileManageTest, ProtectedPathsAndTraversalAreRefusedAndNothingChanges) {
  Write("/templates/index.html", "T");
  Write("/cms/page.asp", "P");
  Write("/backup/site.db", "B");
  fs::create_directories(Physical("/Data"));
  // The cases cover the root and an empty name, data in several spellings and separators, ".."
  // traversal, the other reserved folders, lists that mix an allowed entry with a reserved one,
  // and new names holding separators, "..", or an embedded NUL.
  const std::vector<Fields> cases = {
      {{"action", "DelFolder"}, {"folderName", "/"}},
      {{"action", "DelFolder"}, {"folderName", ""}},
      {{"action", "DelFolder"}, {"folderName", "/data"}},
      {{"action", "DelFolder"}, {"folderName", "/DATA/"}},
      {{"action", "DelFolder"}, {"folderName", "/Data"}},
      {{"action", "DelFolder"}, {"folderName", "\\data"}},
      {{"action", "DelFolder"}, {"folderName", "/news/../data"}},
      {{"action", "DelFolder"}, {"folderName", "/backup"}},
      {{"action", "DelFolder"}, {"folderName", "/cms"}},
      {{"action", "DelFolder"}, {"folderName", "/templates"}},
      {{"action", "DelFolder"}, {"folderName", "/news/old,/data"}},
      {{"action", "DelFolder"}, {"folderName", "/../"}},
      {{"action", "DelFile"}, {"filePath", "/data/site.db"}},
      {{"action", "DelFile"}, {"filePath", "/data/host.conf"}},
      {{"action", "DelFile"}, {"filePath", "/templates/index.html"}},
      {{"action", "DelFile"}, {"filePath", "/news/a.html,/backup/site.db"}},
      {{"action", "DelFile"}, {"filePath", "../../etc/passwd"}},
      {{"action", "DelFile"}, {"filePath", "/news/../../outside.txt"}},
      {{"action", "ReNameFolder"},
       {"filePath", "/"},
       {"oldFolderName", "data"},
       {"newFolderName", "public"}},
      {{"action", "ReNameFolder"},
       {"filePath", "/"},
       {"oldFolderName", "news"},
       {"newFolderName", "Data"}},
      {{"action", "ReNameFolder"},
       {"filePath", "/"},
       {"oldFolderName", "news"},
       {"newFolderName", "templates"}},
      {{"action", "ReNameFolder"},
       {"filePath", "/data/"},
       {"oldFolderName", "x"},
       {"newFolderName", "y"}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", "../a.html"}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", "sub/a.html"}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", "x\\a.html"}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", ".."}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "a.html"},
       {"newFileName", std::string("a\0b.html", 8)}},
      {{"action", "ReNameFile"},
       {"filePath", "/news/"},
       {"oldFileName", "../news/a.html"},
       {"newFileName", "z.html"}},
      {{"action", "ReNameFile"},
       {"filePath", "/../"},
       {"oldFileName", "a.html"},
       {"newFileName", "z.html"}},
      {{"action", "createFolder"}, {"folderPath", "/data/"}, {"folderName", "x"}},
      {{"action", "createFolder"}, {"folderPath", "/"}, {"folderName", "cms"}},
      {{"action", "createFolder"}, {"folderPath", "/news/"}, {"folderName", ".."}},
      {{"action", "createFolder"}, {"folderPath", "/../"}, {"folderName", "x"}},
  };
  // A single snapshot covers the whole loop. Because "/news/old,/data" and
  // "/news/a.html,/backup/site.db" must also leave it unchanged, a list containing any reserved
  // entry is refused before its allowed entries are touched.
  const auto before = Snapshot();
  for (const Fields& fields : cases) {
    SCOPED_TRACE(fields[0].second + " " + fields[1].second);
    RecordingResponse r = Process(fields);
    // Each case must produce an error and must not redirect.
    EXPECT_NE(ErrorBackOf(r.Body()), "<no error>") << r.Body();
    EXPECT_NE(r.Status(), 302);
  }
  EXPECT_EQ(Snapshot(), before);
  // The database file is expected inside the data folder only for the SQLite kind; for any other
  // kind this check passes trivially.
  EXPECT_TRUE(Exists("/data/site.db") || kind() != DbKind::Sqlite);
  EXPECT_TRUE(DatabaseIntact());
}

// outside sits beside the site folder, not inside it, so anything reached through these links lies
// beyond the web root.
TEST_F(FileManageTest, SymbolicLinksAreNeverFollowed) {
  const fs::path outside = fs::path(site()).parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "S";
  fs::create_directory_symlink(outside, Physical("/news/link"));
  fs::create_symlink(outside / "secret.txt", Physical("/news/file-link"));

  // Through a link: refused, the target untouched.
  for (const Fields& fields : std::vector<Fields>{
           {{"action", "DelFile"}, {"filePath", "/news/link/secret.txt"}},
           {{"action", "ReNameFile"},
            {"filePath", "/news/link/"},
            {"oldFileName", "secret.txt"},
            {"newFileName", "x.txt"}},
           {{"action", "ReNameFolder"},
            {"filePath", "/news/"},
            {"oldFolderName", "link"},
            {"newFolderName", "moved"}},
           {{"action", "createFolder"}, {"folderPath", "/news/link/"}, {"folderName", "x"}}}) {
    // fields[1] is the path-bearing field of each request and labels the trace.
    SCOPED_TRACE(fields[1].second);
    RecordingResponse r = Process(fields);
    EXPECT_NE(ErrorBackOf(r.Body()), "<no error>") << r.Body();
    // After each refusal the target is still there, and neither x.txt nor x has appeared beside
    // it.
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    EXPECT_FALSE(fs::exists(outside / "x.txt"));
    EXPECT_FALSE(fs::exists(outside / "x"));
  }

  // Deleting a link deletes the link, never what it points to.
  RecordingResponse r = Process({{"action", "DelFolder"}, {"folderName", "/news/link"}});
  // DelFolder on a directory link succeeds, and DelFile on a file link succeeds as well.
  EXPECT_EQ(r.Status(), 302) << r.Body();
  r = Process({{"action", "DelFile"}, {"filePath", "/news/file-link"}});
  EXPECT_EQ(r.Status(), 302) << r.Body();
  EXPECT_FALSE(Exists("/news/link"));
  EXPECT_FALSE(Exists("/news/file-link"));
  // Reading the first byte shows that the target's content is unchanged, not merely that the file
  // exists.
  EXPECT_EQ(std::ifstream(outside / "secret.txt").get(), 'S');
  // outside lies beside the site folder, so it is removed here.
  fs::remove_all(outside);
}

TEST_F(FileManageTest, AnUnknownActionDoesNothing) {
  const auto before = Snapshot();
  // Actions are matched with their exact case: "delfile", "DELFOLDER" and "createfolder" differ
  // from the recognised spellings only in letter case, and they get the same empty answer as ""
  // and "Other".
  for (const char* action : {"delfile", "DELFOLDER", "createfolder", "", "Other"}) {
    RecordingResponse r = Process({{"action", action},
                                   {"filePath", "/news/a.html"},
                                   {"folderName", "/news/old"},
                                   {"folderPath", "/news/"}});
    // An unknown action gives neither a redirect nor a refusal script: an empty 200 body, and the
    // snapshot stays the same.
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.Body(), "") << action;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(FileManageTest, ScriptBreakingValuesStayInsideTheirStrings) {
  // The folder is made beforehand so that createFolder is refused, which makes the command write
  // both the name and PreUrl into a refusal script.
  fs::create_directories(Physical("/news/x');alert(1)"));
  RecordingResponse r = Process({{"action", "createFolder"},
                                 {"folderPath", "/news/"},
                                 {"folderName", "x');alert(1)"},
                                 {"PreUrl", "a='</script><script>alert(2)</script>"}});
  // In PreUrl, the quote and angle brackets become %27, %3C and %3E, while '/', '=' and the
  // parentheses pass through unchanged.
  EXPECT_EQ(r.Body(), "<script>alert('创建失败，该文件夹已存在！');window.location='" +
                          std::string(kPage) +
                          "?a=%27%3C/script%3E%3Cscript%3Ealert(2)%3C/script%3E';</script>");
  // The folder whose name contains a quote is still there, because the refusal happens before any
  // change.
  EXPECT_TRUE(IsFolder("/news/x');alert(1)"));

  r = Process({{"action", "DelFile"},
               {"filePath", "/news/it's</script>\".html"},
               {"path", "</script>'"},
               {"Page", "1"}});
  // Inside the alert string, ' becomes \', < and > become \x3C and \x3E, and " becomes \". The
  // path field is fully percent-encoded in the address, and Page "1" comes back as page=1.
  EXPECT_EQ(r.Body(),
            "<script>alert('文件/news/it\\'s\\x3C/script\\x3E\\\".html不存在，删除失败！');"
            "window.location='" +
                std::string(kPage) + "?path=%3C%2Fscript%3E%27&page=1';</script>");
}

TEST_F(FileManageTest, OnlyASuperAdministratorChangesFiles) {
  // An ordinary administrator account is added; the test asserts only that a positive id came
  // back.
  const int id = AddAdmin(conn(), "editor", "editor123");
  ASSERT_GT(id, 0);
  const Fields del = {{"action", "DelFile"}, {"filePath", "/news/a.html"}};
  // Clearing the session signs the super administrator out. Both the anonymous request and the
  // editor's request get the same Purview refusal, and the file stays.
  host().Sess().Clear();
  RecordingResponse r = Process(del);
  EXPECT_EQ(ErrorBackOf(r.Body()), "FileManage.FileProcess()-Purview | 文件管理-没有权限！");
  SignIn("editor", "editor123");
  r = Process(del);
  EXPECT_EQ(ErrorBackOf(r.Body()), "FileManage.FileProcess()-Purview | 文件管理-没有权限！");
  EXPECT_TRUE(Exists("/news/a.html"));
}

// PageOf keeps only the path of the referer. An absolute address counts only when its host matches
// HTTP_HOST; the scheme and host are compared regardless of case, and the query and fragment are
// dropped. A foreign host, a protocol-relative or javascript: address, a quote, traversal, or an
// empty referer all fall back to /cms/web/index.asp.
TEST(FileManagePage, TheCallingPageIsAPathOfThisSite) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/cms/web/file/browse.asp?path=/x", "/cms/web/file/browse.asp"},
      {"http://cms.example:8080/cms/file.asp#top", "/cms/file.asp"},
      {"HTTPS://CMS.example:8080/cms/file.asp", "/cms/file.asp"},
      {"http://evil.example/cms/file.asp", "/cms/web/index.asp"},
      {"//evil.example/x", "/cms/web/index.asp"},
      {"javascript:alert(1)", "/cms/web/index.asp"},
      {"/cms/a'b.asp", "/cms/web/index.asp"},
      {"/../../x", "/cms/web/index.asp"},
      {"", "/cms/web/index.asp"},
  };
  for (const auto& [referer, page] : cases) {
    InProcessRequest request;
    request.SetServerVariable("HTTP_REFERER", referer);
    request.SetServerVariable("HTTP_HOST", "cms.example:8080");
    EXPECT_EQ(FileManage::PageOf(request), page) << referer;
  }
}

}  // namespace
}  // namespace tavro::test
