/*
 * Tests ArchiveCommon's helpers: rewriting a channel folder inside text, taking the upload folder
 * name from a path, copying a folder tree while leaving symbolic links out, and placing archive
 * files below the backup folder. The two table tests run every case through one call and stream
 * the inputs so a failure names its case. The two filesystem tests work in a fresh mkdtemp folder
 * and remove it when they finish.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveCommon.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "support/Expect.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// In the first case both "/news/2006" and "/up/news/a17" change, so every occurrence is rewritten,
// not only one at the start of the text. In the second, "/news" and "sports" behave as "/news/"
// and "/sports/", yet "/newsletter/" is untouched, so the old path only matches as a whole folder.
TEST(ArchiveCommonTest, RewritesTheChannelFolder) {
  struct Case {
    std::string text, oldPath, newPath, expected;
  };
  const std::vector<Case> cases = {
      {"/news/2006/a.jpg and /up/news/a17/x.jpg", "/news/", "/sports/",
       "/sports/2006/a.jpg and /up/sports/a17/x.jpg"},
      {"/news/a.jpg /newsletter/b.jpg", "/news", "sports", "/sports/a.jpg /newsletter/b.jpg"},
      {"/a/b/c.jpg", "/", "/sports/", "/a/b/c.jpg"},            // the root would touch every "/"
      {"/a/b/c.jpg", "", "/sports/", "/a/b/c.jpg"},             // no old path
      {"/news/a.jpg", "/news/", "/", "/a.jpg"},                 // into the root channel
      {"/news/a.jpg", "/../news/", "/sports/", "/news/a.jpg"},  // no site path
      {"/NEWS/a.jpg", "/news/", "/sports/", "/NEWS/a.jpg"},     // letter case counts
      {"", "/news/", "/sports/", ""},
  };
  // All cases share one test, so the streamed old and new paths identify the case that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(ArchiveCommon::RewriteChannelPath(c.text, c.oldPath, c.newPath), c.expected)
        << c.oldPath << " -> " << c.newPath;
  }
}

// The expectations ask for the last folder name, with a trailing separator ignored and backslashes
// treated as separators. A bare name comes back as it is, and the root, an empty path or a path
// with ".." gives "".
TEST(ArchiveCommonTest, NamesTheUploadFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/up/news/a17", "a17"},
      {"/up/news/a17/", "a17"},
      {"up\\news\\a18", "a18"},
      {"a19", "a19"},
      {"/", ""},
      {"", ""},
      {"/../x", ""},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(ArchiveCommon::UploadFolderName(path), name) << path;
}

// The source holds a plain file, a file in a subfolder, a link to a file outside the source and a
// link to a folder outside it, so only real files and folders should reach the copy.
TEST(ArchiveCommonTest, CopiesFoldersWithoutLinks) {
  char pattern[] = "/tmp/tavro-archive-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  Files::WriteBytes(root + "/secret/s.txt", "secret");
  Files::WriteBytes(root + "/from/a.txt", "a");
  Files::WriteBytes(root + "/from/sub/b.txt", "b");
  ASSERT_EQ(::symlink((root + "/secret/s.txt").c_str(), (root + "/from/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/secret").c_str(), (root + "/from/sub/dir").c_str()), 0);

  // The target's parent "/deep" does not exist yet, so the copy has to create the intermediate
  // folders.
  ArchiveCommon::CopyFolderWithoutLinks(root + "/from", root + "/deep/to");
  EXPECT_EQ(Files::ReadBytes(root + "/deep/to/a.txt"), "a");
  EXPECT_EQ(Files::ReadBytes(root + "/deep/to/sub/b.txt"), "b");
  // Only a.txt is listed: link.txt is neither followed nor copied as a file.
  EXPECT_EQ(Files::ListFiles(root + "/deep/to"), std::vector<std::string>{"a.txt"});
  // The link "dir" to the secret folder must not become a folder inside the copied sub.
  EXPECT_TRUE(Files::ListFolders(root + "/deep/to/sub").empty());
  // symlink_status looks at the entry itself without following it, so this also catches a link
  // copied as a link, even one whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/deep/to/link.txt")));

  // An existing target and a source that is a link are refused.
  EXPECT_THROW(ArchiveCommon::CopyFolderWithoutLinks(root + "/from", root + "/deep/to"), CmsError);
  // "linked" points at a real folder, so the refusal comes from the source being a link; the check
  // that "/x" does not exist shows nothing was created before the throw.
  ASSERT_EQ(::symlink((root + "/secret").c_str(), (root + "/linked").c_str()), 0);
  EXPECT_THROW(ArchiveCommon::CopyFolderWithoutLinks(root + "/linked", root + "/x"), CmsError);
  EXPECT_FALSE(fs::exists(root + "/x"));
  // An ASSERT failure above returns early and leaves the temporary folder behind.
  fs::remove_all(root);
}

// "/Backup/news/../2006.05.xml" collapses to "/Backup/2006.05.xml", keeping its letter case. The
// folder is that path without ".xml", and both are also given as physical paths under root.
TEST(ArchiveCommonTest, PlacesArchivesBelowTheBackupFolder) {
  char pattern[] = "/tmp/tavro-archive-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const ArchiveCommon::Location at =
      ArchiveCommon::ArchiveAt(root, "/Backup/news/../2006.05.xml", "FilePath");
  EXPECT_EQ(at.sitePath, "/Backup/2006.05.xml");
  EXPECT_EQ(at.folderSitePath, "/Backup/2006.05");
  EXPECT_EQ(at.file, fs::path(root + "/Backup/2006.05.xml"));
  EXPECT_EQ(at.folder, fs::path(root + "/Backup/2006.05"));
  // Refused are the folder alone, a name without ".xml", a bare ".xml", a file outside the folder
  // or at the site root, the look-alike "/backups", and a path that climbs above the site root.
  for (const char* refused : {"/backup", "/backup/", "/backup/a", "/backup/.xml", "/data/a.xml",
                              "/a.xml", "/backups/a.xml", "/../backup/a.xml"}) {
    {
      // ExpectCmsError requires error code 8000; the error's Source must then be the field name
      // passed as the third argument.
      const CmsError e =
          test::ExpectCmsError([&] { ArchiveCommon::ArchiveAt(root, refused, "FilePath"); }, 8000);
      EXPECT_EQ(e.Source(), "FilePath") << refused;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavro
