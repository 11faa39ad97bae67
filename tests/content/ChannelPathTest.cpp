// Two channels in one folder would overwrite each other's pages: adding a channel whose folder
// another channel already uses is refused, and so is a folder of the site's own.

#include <gtest/gtest.h>

#include <string>

#include "ChannelFixture.h"
#include "content/DBCommon.h"

namespace tavro::test {
namespace {

using ChannelPath = ChannelTest;

// Checks that ActionChannel.Insert refuses a channel folder another channel already uses, in any
// spelling that leads to the same place, and refuses the site's reserved folders and paths above
// the root. A refusal must leave the channel count unchanged, and the error quotes the path as
// typed. Folders below, beside or merely sharing a prefix are accepted. DBCommon::SameChannelPaths
// is also checked on clashing pairs already stored, written with SQL around the command.
TEST_F(ChannelPath, AFolderAnotherChannelUsesIsRefusedInEveryWriting) {
  const int news = AddChannel("新闻", 0, "/news/", "/news/images/");
  const std::string refusal = "ActionChannel.Insert()-ChannelPath | 新增频道-频道目录";
  const std::string named =
      "已被频道[新闻]（编号 " + std::to_string(news) + "）使用，两个频道的页面会相互覆盖！";
  // Case, slash direction, a missing leading slash, "./", "//" and "../" all lead to /news.
  for (const char* path : {"/news/", "/news", "/NEWS/", "/News", "\\news\\", "news", "/news/./",
                           "/news//", "/other/../news/"}) {
    const int64_t before = ChannelCount();
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm("第二", 0, path, "/second/images/")));
    EXPECT_EQ(ErrorOf(r.Body()), refusal + path + named) << path;
    EXPECT_EQ(ChannelCount(), before) << path;
  }
  // Below it, beside it, or a name that only starts the same: another folder.
  for (const char* path : {"/news/sport/", "/newsletter/", "/", "/old/news/"}) {
    const int64_t before = ChannelCount();
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm(path, 0, path, "/up/images/")));
    EXPECT_EQ(ErrorOf(r.Body()), "<no error>") << path;
    EXPECT_EQ(ChannelCount(), before + 1) << path;
  }
}

TEST_F(ChannelPath, PairsAlreadyStoredAreFound) {
  const int a = AddChannel("A", 0, "/a/");
  const int b = AddChannel("B", 0, "/b/");
  const int c = AddChannel("C", 0, "/c/");
  // An older site may hold such pairs: written around the command.
  conn().Execute("update Channel set ChannelPath = '\\A' where ChannelID = ?", {Variant(c)});
  // One pair: the channel added first, with its name, and the later channel, with its path as
  // stored.
  const auto pairs = DBCommon::SameChannelPaths(conn());
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].firstID, a);
  EXPECT_EQ(pairs[0].firstName, "A");
  EXPECT_EQ(pairs[0].secondID, c);
  EXPECT_EQ(pairs[0].path, "\\A");
  // The pair is reported when c is passed but not when b is passed.
  EXPECT_EQ(DBCommon::SameChannelPaths(conn(), {b}).size(), 0u);
  EXPECT_EQ(DBCommon::SameChannelPaths(conn(), {c}).size(), 1u);
}

TEST_F(ChannelPath, TheSitesOwnFoldersAndPathsOutsideTheRootAreRefused) {
  const std::string reserved =
      "是网站的保留目录（/data、/backup、/cms、/templates 及其下级目录），不能使用！";
  struct Case {
    std::string channelPath, imagePath, error;
  };
  // The check covers the folder, what lies below it, any case, backslashes, a missing leading
  // slash and a path that reaches a reserved folder through "..". ImagePath is checked the same
  // way, and the error names the field that failed.
  const Case cases[] = {
      {"/data/", "/x/images/", "ChannelPath | 新增频道-频道目录/data/" + reserved},
      {"/cms/", "/x/images/", "ChannelPath | 新增频道-频道目录/cms/" + reserved},
      {"/backup", "/x/images/", "ChannelPath | 新增频道-频道目录/backup" + reserved},
      {"/templates/", "/x/images/", "ChannelPath | 新增频道-频道目录/templates/" + reserved},
      {"/DATA/", "/x/images/", "ChannelPath | 新增频道-频道目录/DATA/" + reserved},
      {"/Cms/news/", "/x/images/", "ChannelPath | 新增频道-频道目录/Cms/news/" + reserved},
      {"\\data\\", "/x/images/", "ChannelPath | 新增频道-频道目录\\data\\" + reserved},
      {"data", "/x/images/", "ChannelPath | 新增频道-频道目录data" + reserved},
      {"/news/../data/x", "/x/images/",
       "ChannelPath | 新增频道-频道目录/news/../data/x" + reserved},
      {"/../outside/", "/x/images/",
       "ChannelPath | 新增频道-频道目录/../outside/在网站目录之外，不能使用！"},
      {"/x/", "/data/images/", "ImagePath | 新增频道-频道上传目录/data/images/" + reserved},
      {"/x/", "/TEMPLATES/", "ImagePath | 新增频道-频道上传目录/TEMPLATES/" + reserved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channelPath + " " + c.imagePath);
    const int64_t before = ChannelCount();
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm("保留", 0, c.channelPath, c.imagePath)));
    EXPECT_EQ(ErrorOf(r.Body()), "ActionChannel.Insert()-" + c.error);
    EXPECT_EQ(ChannelCount(), before);
  }
  // Folders whose names only start like them are ordinary folders.
  for (const char* path : {"/database/", "/cmsnews/", "/news/data/", "/templates2/"}) {
    const int64_t before = ChannelCount();
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm(path, 0, path, std::string(path) + "img/")));
    EXPECT_EQ(ErrorOf(r.Body()), "<no error>") << path;
    EXPECT_EQ(ChannelCount(), before + 1) << path;
  }
}

}  // namespace
}  // namespace tavro::test
