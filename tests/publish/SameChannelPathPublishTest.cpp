// A site that already holds two channels in one folder is published with a warning naming
// both; publishing goes on.

#include <gtest/gtest.h>

#include <string>

#include "publish/PublishSite.h"

namespace tavro::test {
namespace {

using SameChannelPathPublish = PublishSite;

// Both channels of the shared folder are published with each of the two publish commands, four
// runs in all, and every run must warn and still finish; Other is the control channel.
TEST_F(SameChannelPathPublish, PublishingWarnsNamingBothChannelsAndGoesOn) {
  const int32_t news = AddChannel("News", 0);
  const int32_t copy = AddChannel("Copy", 0);
  const int32_t other = AddChannel("Other", 0);
  AddArticle(news, "one");
  AddArticle(copy, "two");
  AddArticle(other, "three");
  // Gives Copy the same ChannelPath as News, which is the folder the warning text names.
  conn().Execute("update Channel set ChannelPath = '/C/news' where ChannelID = ?", {Variant(copy)});
  const std::string warning = "<span class='font_jingjie'>警告：频道[Copy]（编号 " +
                              std::to_string(copy) + "）与频道[News]（编号 " +
                              std::to_string(news) +
                              "）的目录相同（/C/news），两者生成的页面会相互覆盖</span>";

  for (const int32_t channel : {news, copy}) {
    for (const char* command : {"ActionChannel.PublicAll", "ActionChannel.PublicIndex"}) {
      const RecordingResponse r =
          Call(command, InProcessRequest().Form("ChannelID", std::to_string(channel)));
      const std::vector<std::string> shown = ProgressLines(r.Body());
      ASSERT_GE(shown.size(), 2u) << r.Body();
      // The warning is the second progress line, and it names Copy before News whichever of the
      // two is being published.
      EXPECT_EQ(shown[1], warning) << command;
      // The last line is still the completion message, so the warning did not stop the run.
      EXPECT_EQ(shown.back(), "发布完成！！") << command << "\n" << r.Body();
    }
  }
  // A channel of neither pair publishes without it.
  const RecordingResponse r =
      Call("ActionChannel.PublicAll", InProcessRequest().Form("ChannelID", std::to_string(other)));
  EXPECT_EQ(r.Body().find("警告"), std::string::npos) << r.Body();
  EXPECT_TRUE(Exists("/c/News/index.html"));
}

}  // namespace
}  // namespace tavro::test
