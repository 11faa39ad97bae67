/*
 * Exercises the Files layer on a real temporary folder: reading and writing bytes and code-page
 * text, copying, moving, listing and deleting files and folders, and the numbered CmsError each
 * failure raises with the path in its text. It also checks that writers make or replace a file
 * only whole and leave no temporary files. Each fixture test gets its own folder from mkdtemp, and
 * ErrorOf turns a raised CmsError into a value the cases can compare.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/CmsError.h"
#include "platform/Files.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh folder per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces XXXXXX in place with a unique name, so the pattern must be a writable array.
  void SetUp() override {
    char pattern[] = "/tmp/tavro-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Owner permissions are added back first because AccessErrors can leave a folder without write
    // permission, which would stop remove_all. The error_code overloads keep teardown from
    // throwing.
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }

  std::string root_;
};

// The CmsError a call raises (number 0 and empty description when it raises none).
CmsError ErrorOf(const std::function<void()>& call) {
  // Only CmsError is caught, so any other exception still fails the test. The zero-numbered result
  // makes a Number() check fail plainly when nothing was raised.
  try {
    call();
  } catch (const CmsError& e) {
    return e;
  }
  return CmsError(0, "", "");
}

TEST_F(FilesTest, WriteCreatesFoldersAndReadGivesTheBytesBack) {
  const std::string path = At("a/b/c/page.htm");
  const std::string bytes = "line\r\n\0binary\xFF"s;
  // The three missing parent folders are created, and the CR LF, NUL and 0xFF bytes show nothing
  // is translated.
  Files::WriteBytes(path, bytes);
  EXPECT_TRUE(Files::FolderExists(At("a/b/c")));
  EXPECT_TRUE(Files::FileExists(path));
  EXPECT_FALSE(Files::FolderExists(path));
  EXPECT_FALSE(Files::FileExists(At("a/b")));
  EXPECT_EQ(Files::ReadBytes(path), bytes);
  EXPECT_EQ(Files::FileSize(path), static_cast<int64_t>(bytes.size()));

  Files::WriteBytes(path, "short");  // replaces the whole file
  EXPECT_EQ(Files::ReadBytes(path), "short");
  EXPECT_EQ(Files::ListFiles(At("a/b/c")), std::vector<std::string>{"page.htm"});
}

TEST_F(FilesTest, TextIsStoredInTheCodePage) {
  const std::string path = At("t/gb.htm");
  // ä has no GB2312 form, so it is stored as the reference &#228;, and reading back gives that
  // reference, not ä.
  Files::WriteText(path, "<title>新闻 ä</title>", "GB2312");
  EXPECT_EQ(Files::ReadBytes(path), "<title>\xD0\xC2\xCE\xC5 &#228;</title>"s);
  EXPECT_EQ(Files::ReadText(path, "GB2312"), "<title>新闻 &#228;</title>");

  Files::WriteText(path, "中文", "UTF-8");
  EXPECT_EQ(Files::ReadBytes(path), "中文");
  EXPECT_EQ(Files::ReadText(path, "utf-8"), "中文");

  // A byte-order mark marks UTF-8 text whatever the code page.
  Files::WriteBytes(path, "\xEF\xBB\xBF中文");
  // The three bytes EF BB BF are dropped and the rest is read as UTF-8, even though GB2312 was
  // asked for.
  EXPECT_EQ(Files::ReadText(path, "GB2312"), "中文");
  EXPECT_EQ(Files::ReadText(path, "UTF-8"), "中文");
}

TEST_F(FilesTest, CopyMoveAndDelete) {
  const std::string a = At("a.txt");
  Files::WriteBytes(a, "A");
  Files::CopyFile(a, At("b.txt"));
  EXPECT_EQ(Files::ReadBytes(At("b.txt")), "A");

  Files::WriteBytes(a, "A2");
  Files::CopyFile(a, At("b.txt"));  // overwrites by default
  EXPECT_EQ(Files::ReadBytes(At("b.txt")), "A2");
  // Passing false forbids overwriting. The copy fails with 58, the number paired with 文件已存在 (file
  // already exists), and b.txt keeps A2.
  EXPECT_EQ(ErrorOf([&] { Files::CopyFile(a, At("b.txt"), false); }).Number(), 58);
  EXPECT_EQ(Files::ReadBytes(At("b.txt")), "A2");

  Files::MoveFile(At("b.txt"), At("c.txt"));
  EXPECT_FALSE(Files::FileExists(At("b.txt")));
  EXPECT_EQ(Files::ReadBytes(At("c.txt")), "A2");
  // MoveFile never replaces an existing target, and the source stays in place.
  EXPECT_EQ(ErrorOf([&] { Files::MoveFile(a, At("c.txt")); }).Number(), 58);
  EXPECT_TRUE(Files::FileExists(a));

  Files::DeleteFile(At("c.txt"));
  EXPECT_FALSE(Files::FileExists(At("c.txt")));
  EXPECT_EQ(Files::ListFiles(root_), std::vector<std::string>{"a.txt"});
}

TEST_F(FilesTest, FoldersCopyMoveListAndDelete) {
  Files::WriteBytes(At("src/index.htm"), "i");
  Files::WriteBytes(At("src/img/logo.gif"), "g");
  Files::WriteBytes(At("src/css/site.css"), "c");
  Files::CreateFolders(At("src/empty"));

  // Listings are compared as ordered vectors, so the names must come back sorted, with files and
  // folders listed apart.
  EXPECT_EQ(Files::ListFolders(At("src")), (std::vector<std::string>{"css", "empty", "img"}));
  EXPECT_EQ(Files::ListFiles(At("src")), std::vector<std::string>{"index.htm"});

  Files::CopyFolder(At("src"), At("copy"));
  EXPECT_EQ(Files::ReadBytes(At("copy/img/logo.gif")), "g");
  EXPECT_TRUE(Files::FolderExists(At("copy/empty")));
  // Copying onto an existing tree merges and overwrites.
  Files::WriteBytes(At("src/index.htm"), "i2");
  Files::WriteBytes(At("copy/extra.htm"), "x");
  Files::CopyFolder(At("src"), At("copy"));
  EXPECT_EQ(Files::ReadBytes(At("copy/index.htm")), "i2");
  EXPECT_TRUE(Files::FileExists(At("copy/extra.htm")));
  // Copying a folder into its own subfolder is refused with 75.
  EXPECT_EQ(ErrorOf([&] { Files::CopyFolder(At("src"), At("src/inner")); }).Number(), 75);

  Files::MoveFolder(At("copy"), At("moved"));
  EXPECT_FALSE(Files::FolderExists(At("copy")));
  EXPECT_EQ(Files::ReadBytes(At("moved/css/site.css")), "c");
  EXPECT_EQ(ErrorOf([&] { Files::MoveFolder(At("src"), At("moved")); }).Number(), 58);

  Files::DeleteFolder(At("moved"));
  EXPECT_FALSE(Files::FolderExists(At("moved")));
  EXPECT_EQ(Files::ListFolders(root_), std::vector<std::string>{"src"});

  // CreateFolders does nothing for an existing folder but raises 58 when a file stands at the path
  // or anywhere along it.
  Files::CreateFolders(At("src"));  // existing folder: nothing to do
  EXPECT_EQ(ErrorOf([&] { Files::CreateFolders(At("src/index.htm")); }).Number(), 58);
  EXPECT_EQ(ErrorOf([&] { Files::CreateFolders(At("src/index.htm/sub")); }).Number(), 58);
}

TEST_F(FilesTest, ErrorsCarryNumberAndPath) {
  Files::WriteBytes(At("here.txt"), "x");
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
    std::string path;
  };
  // Here 53 means a file is missing from an existing folder, 76 means a folder on the path is
  // missing, and 75 means the path is the wrong kind. 58 means a file stands where a folder must
  // be, and then the text names that file, not the whole path.
  const Case cases[] = {
      {"read missing file", [&] { Files::ReadBytes(At("none.txt")); }, 53, At("none.txt")},
      {"read in missing folder", [&] { Files::ReadBytes(At("no/none.txt")); }, 76,
       At("no/none.txt")},
      {"read a folder", [&] { Files::ReadBytes(root_); }, 75, root_},
      {"text of missing file", [&] { Files::ReadText(At("none.txt"), "GB2312"); }, 53,
       At("none.txt")},
      {"delete missing file", [&] { Files::DeleteFile(At("none.txt")); }, 53, At("none.txt")},
      {"delete missing folder", [&] { Files::DeleteFolder(At("nodir")); }, 76, At("nodir")},
      {"copy missing file", [&] { Files::CopyFile(At("none.txt"), At("x.txt")); }, 53,
       At("none.txt")},
      {"copy into missing folder", [&] { Files::CopyFile(At("here.txt"), At("no/x.txt")); }, 76,
       At("no/x.txt")},
      {"move missing file", [&] { Files::MoveFile(At("none.txt"), At("x.txt")); }, 53,
       At("none.txt")},
      {"copy missing folder", [&] { Files::CopyFolder(At("nodir"), At("x")); }, 76, At("nodir")},
      {"move missing folder", [&] { Files::MoveFolder(At("nodir"), At("x")); }, 76, At("nodir")},
      {"list missing folder", [&] { Files::ListFiles(At("nodir")); }, 76, At("nodir")},
      {"list missing folders", [&] { Files::ListFolders(At("nodir")); }, 76, At("nodir")},
      {"size of missing file", [&] { Files::FileSize(At("none.txt")); }, 53, At("none.txt")},
      {"time of missing file", [&] { Files::ModifiedTime(At("none.txt")); }, 53, At("none.txt")},
      {"write over a folder", [&] { Files::WriteBytes(root_, "x"); }, 75, root_},
      {"write under a file", [&] { Files::WriteBytes(At("here.txt/x"), "x"); }, 58, At("here.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CmsError e = ErrorOf(c.call);
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_NE(e.Description().find(c.path), std::string::npos) << e.Description();
  }
  const CmsError missing = ErrorOf([&] { Files::ReadBytes(At("none.txt")); });
  EXPECT_EQ(missing.Description(), "文件未找到: " + At("none.txt"));
  EXPECT_EQ(ErrorOf([&] { Files::ReadBytes(At("no/none.txt")); }).Description(),
            "路径未找到: " + At("no/none.txt"));
}

TEST_F(FilesTest, AccessErrors) {
  // A name longer than the file system allows cannot be written or read.
  const std::string tooLong = At(std::string(300, 'n') + ".htm");
  EXPECT_EQ(ErrorOf([&] { Files::WriteBytes(tooLong, "x"); }).Number(), 75);
  EXPECT_EQ(ErrorOf([&] { Files::ReadBytes(tooLong); }).Number(), 75);
  EXPECT_FALSE(Files::FileExists(tooLong));

  if (geteuid() == 0) return;  // permissions do not bind the superuser
  Files::WriteBytes(At("locked/a.txt"), "x");
  ::chmod(At("locked").c_str(), 0500);
  EXPECT_EQ(ErrorOf([&] { Files::WriteBytes(At("locked/b.txt"), "y"); }).Number(), 75);
  EXPECT_EQ(ErrorOf([&] { Files::DeleteFile(At("locked/a.txt")); }).Number(), 75);
  ::chmod(At("locked").c_str(), 0700);  // so that the folder can be removed
}

// Names in the folder left by the writers' temporary files.
std::vector<std::string> Leftovers(const std::string& folder) {
  // A missing folder gives an empty list, because the error_code form of directory_iterator does
  // not throw.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(FilesTest, FailedWritesSayWhyAndLeaveNothingBehind) {
  Files::WriteBytes(At("here.txt"), "x");
  Files::CreateFolders(At("folder/inside"));
  struct Case {
    const char* what;
    std::string path;
    int number;
    std::string description;  // whole text, or only the path it must name
    bool whole;
  };
  const std::string tooLong = At(std::string(300, 'n') + ".htm");
  // Cases marked whole must match the text exactly, including the reason in parentheses, which for
  // ENAMETOOLONG is strerror's message. The deeper case only requires here.txt/sub to appear.
  const Case cases[] = {
      {"over a folder", At("folder"), 75, "路径/文件访问错误: " + At("folder") + " (is a folder)",
       true},
      {"under a file", At("here.txt/x.htm"), 58, "文件已存在: " + At("here.txt"), true},
      {"deeper under a file", At("here.txt/sub/x.htm"), 58, At("here.txt/sub"), false},
      {"name too long", tooLong, 75,
       "路径/文件访问错误: " + tooLong + " (" + std::strerror(ENAMETOOLONG) + ")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CmsError e = ErrorOf([&] { Files::WriteBytes(c.path, "new"); });
    EXPECT_EQ(e.Number(), c.number);
    if (c.whole) {
      EXPECT_EQ(e.Description(), c.description);
    } else {
      EXPECT_NE(e.Description().find(c.description), std::string::npos) << e.Description();
    }
  }
  EXPECT_EQ(Files::ReadBytes(At("here.txt")), "x");
  EXPECT_TRUE(Files::FolderExists(At("folder/inside")));
  EXPECT_EQ(Leftovers(root_), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(At("folder")), std::vector<std::string>{});
}

TEST_F(FilesTest, AWholeFileGetsItsNameOnlyWhenCompleteAndNeverReplacesOne) {
  auto writeText = [](const std::string& text) {
    return [text](const std::string& temp) { Files::WriteBytes(temp, text); };
  };
  // The writer gets a temporary path, and the result takes its final name only after the writer
  // returns. It has the requested mode 0600 and a single link, so no second name remains.
  Files::CreateWhole(At("a.db"), writeText("complete"), 0600);
  EXPECT_EQ(Files::ReadBytes(At("a.db")), "complete");
  struct stat st {};
  ASSERT_EQ(::stat(At("a.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);

  // A writer that fails part-way leaves nothing; an existing name is kept as it is.
  const CmsError failed = ErrorOf([&] {
    Files::CreateWhole(At("b.db"), [](const std::string& temp) {
      Files::WriteBytes(temp, "half");
      throw CmsError(61, "disk", "disk full");
    });
  });
  EXPECT_EQ(failed.Description(), "disk full");
  // Unlike WriteBytes, CreateWhole neither replaces an existing name (58) nor creates a missing
  // parent folder (76).
  EXPECT_EQ(ErrorOf([&] { Files::CreateWhole(At("a.db"), writeText("other")); }).Number(), 58);
  EXPECT_EQ(Files::ReadBytes(At("a.db")), "complete");
  EXPECT_EQ(ErrorOf([&] { Files::CreateWhole(At("none/c.db"), writeText("x")); }).Number(), 76);
  EXPECT_EQ(Leftovers(root_), std::vector<std::string>{});
  EXPECT_EQ(Files::ListFiles(root_), std::vector<std::string>{"a.db"});
}

TEST_F(FilesTest, ReplacedFileKeepsItsMode) {
  const std::string path = At("site/page.htm");
  Files::WriteBytes(path, "1");
  // The umask can only be read by setting it, so it is set to 0 and restored at once. A new file
  // gets 0644 less the umask, for example 0644 under 022.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644 & ~umask);  // a new file

  // A rewrite keeps whatever mode the file had, even 0444, where the write still succeeds and the
  // file stays read-only.
  for (mode_t mode : {0600, 0755, 0444}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    Files::WriteBytes(path, "page " + std::to_string(mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(Files::ReadBytes(path), "page " + std::to_string(mode));
  }
  EXPECT_EQ(Files::ListFiles(At("site")), std::vector<std::string>{"page.htm"});
}

TEST_F(FilesTest, ThreadsWriteIntoOneNewFolderAtOnce) {
  // All four threads create html/news/2006 at once and race on index.htm. The folder must end with
  // 4 × 200 pages plus the index, 801 files, and no temporary files.
  constexpr int kThreads = 4;
  constexpr int kFiles = 200;
  const std::string folder = At("html/news/2006");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        try {
          // Every thread writes its own pages, and all of them rewrite the shared index.
          Files::WriteBytes(folder + "/" + std::to_string(t) + "_" + std::to_string(i) + ".htm",
                            std::string(1000 + i, static_cast<char>('a' + t)));
          Files::WriteBytes(folder + "/index.htm", std::string(5000, static_cast<char>('a' + t)));
        } catch (const CmsError&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Files::ListFiles(folder).size(), static_cast<size_t>(kThreads * kFiles + 1));
  EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
  for (int t = 0; t < kThreads; ++t) {
    // Every 37th page is checked: i = 0, 37, 74, 111, 148 and 185.
    for (int i = 0; i < kFiles; i += 37) {
      EXPECT_EQ(
          Files::ReadBytes(folder + "/" + std::to_string(t) + "_" + std::to_string(i) + ".htm"),
          std::string(1000 + i, static_cast<char>('a' + t)));
    }
  }
  // The index is one writer's whole page.
  const std::string index = Files::ReadBytes(folder + "/index.htm");
  // A page made of one letter throughout shows that one writer's whole file won, with no bytes
  // mixed in from another writer.
  ASSERT_EQ(index.size(), 5000u);
  EXPECT_EQ(index, std::string(5000, index[0]));
}

TEST_F(FilesTest, ModifiedTimeFollowsWrites) {
  const std::string path = At("m.txt");
  Files::WriteBytes(path, "1");
  // utimensat takes the access time first and the modification time second. ModifiedTime answers
  // in nanoseconds since 1970, here 10^9 seconds × 10^9 + 500.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(Files::ModifiedTime(path), 1000000000LL * 1000000000LL + 500);
  Files::WriteBytes(path, "2");
  EXPECT_GT(Files::ModifiedTime(path), 1000000000LL * 1000000000LL + 500);
}

TEST(FilesJoin, CollapsesDotsLexically) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // Join works on the text alone. Backslashes become slashes, repeated slashes and . collapse, and
  // .. removes a folder but stops at /. A relative base keeps any .. it cannot resolve, so site +
  // ../../x gives ../x, and an empty result becomes a single dot.
  const Case cases[] = {
      {"/site", "html/index.htm", "/site/html/index.htm"},
      {"/site/", "/html/index.htm", "/site/html/index.htm"},
      {"/site", "./html/./a.htm", "/site/html/a.htm"},
      {"/site/html", "../css/a.css", "/site/css/a.css"},
      {"/site", "a/b/../../c", "/site/c"},
      {"/site", "../../..", "/"},
      {"/site", "", "/site"},
      {"/site//cms", "x//y/", "/site/cms/x/y"},
      {"/site", "html\\news\\a.htm", "/site/html/news/a.htm"},
      {"site", "../../x", "../x"},
      {"", "a", "a"},
      {"", "", "."},
      {"/", "", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(Files::Join(c.a, c.b), c.joined);
  }
}

}  // namespace
}  // namespace tavro
