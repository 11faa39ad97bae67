// Two channels in one folder would overwrite each other's pages: adding a channel whose folder
// another channel already uses is refused.

#include <gtest/gtest.h>

#include <string>

#include "ChannelFixture.h"
#include "content/DBCommon.h"

namespace tavro::test {
namespace {

using ChannelPath = ChannelTest;

TEST_F(ChannelPath, AFolderAnotherChannelUsesIsRefusedInEveryWriting) {
  const int news = AddChannel("新闻", 0, "/news/", "/news/images/");
  const std::string refusal = "ActionChannel.Insert()-ChannelPath | 新增频道-频道目录";
  const std::string named =
      "已被频道[新闻]（编号 " + std::to_string(news) + "）使用，两个频道的页面会相互覆盖！";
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
  const auto pairs = DBCommon::SameChannelPaths(conn());
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].firstID, a);
  EXPECT_EQ(pairs[0].firstName, "A");
  EXPECT_EQ(pairs[0].secondID, c);
  EXPECT_EQ(pairs[0].path, "\\A");
  EXPECT_EQ(DBCommon::SameChannelPaths(conn(), {b}).size(), 0u);
  EXPECT_EQ(DBCommon::SameChannelPaths(conn(), {c}).size(), 1u);
}

}  // namespace
}  // namespace tavro::test
