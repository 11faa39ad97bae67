// ActionChannel.ClearFiles: which upload sub-folders go, and what is never touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "publish/PublishSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class ClearFilesTest : public PublishSite {
 protected:
  // Site paths start with '/', which substr drops; joined with an absolute path, fs::path would
  // replace the site root instead of appending to it.
  void MakeFile(const std::string& sitePath) {
    const fs::path p = fs::path(site()) / sitePath.substr(1);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  bool Has(const std::string& sitePath) {
    return fs::exists(fs::path(site()) / sitePath.substr(1));
  }
  RecordingResponse Clear(int32_t channelID) {
    return Call("ActionChannel.ClearFiles",
                InProcessRequest().Form("ChannelID", std::to_string(channelID)));
  }
  void SetImagePath(int32_t channelID, const std::string& imagePath) {
    conn().Execute("update Channel set ImagePath = ? where ChannelID = ?",
                   {Variant(imagePath), Variant(channelID)});
  }
};

// a17 is used by an article of this channel and stays. b2 is used only by another channel's
// article and goes. junk goes with everything nested in it. A loose file directly in the upload
// folder is not a sub-folder and is left alone.
TEST_F(ClearFilesTest, DeletesSubFoldersNoArticleOfTheChannelUses) {
  const int32_t news = AddChannel("news", 0);
  const int32_t other = AddChannel("other", 0);
  SetImagePath(news, "/upload/news/");
  AddArticle(news, "kept", false, "b", "/upload/news/a17");
  AddArticle(other, "elsewhere", false, "b", "/upload/news/b2");
  MakeFile("/upload/news/a17/pic.jpg");
  MakeFile("/upload/news/b2/pic.jpg");
  MakeFile("/upload/news/junk/deep/pic.jpg");
  MakeFile("/upload/news/loose.txt");

  RecordingResponse r = Clear(news);
  // Every sub-folder gets a line, and only the deleted ones are followed by the junk-folder
  // notice.
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "开始清理\n"
            "开始清理/upload/news/a17文件夹\n"
            "开始清理/upload/news/b2文件夹\n"
            "<span class='font_jingjie'>&nbsp;&nbsp;&nbsp;此文件夹为垃圾文件夹，删除！</span>\n"
            "开始清理/upload/news/junk文件夹\n"
            "<span class='font_jingjie'>&nbsp;&nbsp;&nbsp;此文件夹为垃圾文件夹，删除！</span>\n"
            "清理结束\n");
  EXPECT_TRUE(Has("/upload/news/a17/pic.jpg"));
  EXPECT_FALSE(Has("/upload/news/b2"));
  EXPECT_FALSE(Has("/upload/news/junk"));
  EXPECT_TRUE(Has("/upload/news/loose.txt"));
  // The log entry names the channel number, and the only script sets the back link to the channel
  // view.
  EXPECT_EQ(LastLog(), "清理频道文件 | 编号：" + std::to_string(news));
  EXPECT_EQ(OtherScripts(r.Body()),
            std::vector<std::string>{
                "setBackURL('/cms/xml/channel/view.asp?ChannelID=" + std::to_string(news) + "')"});
}

TEST_F(ClearFilesTest, MissingChannelAndMissingFolder) {
  // An unknown channel yields progress lines carrying the error's source and description rather
  // than a failed call.
  RecordingResponse r = Clear(4242);
  const std::string lines = Joined(ProgressLines(r.Body()));
  EXPECT_NE(lines.find("来源：ActionChannel.ClearFiles()-rs"), std::string::npos) << lines;
  EXPECT_NE(lines.find("描述：清理频道文件-找不到路径！"), std::string::npos) << lines;

  // With no upload folder on disk, only the opening and closing lines appear.
  const int32_t ch = AddChannel("empty", 0);  // its upload folder was never made
  r = Clear(ch);
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "开始清理\n清理结束\n");
}

// Upload folders that would reach the site's own files are refused whole; sub-folders that
// hold other channels' folders, templates or article pages stay.
TEST_F(ClearFilesTest, NeverTouchesTheSitesOtherFiles) {
  const int32_t ch = AddChannel("news", 0);
  const int32_t inner = AddChannel("inner", 0);
  AddArticle(inner, "page");
  MakeFile("/index.html");
  MakeFile("/stray/x.html");
  MakeFile("/data/keep.txt");
  MakeFile("/c/news/index.html");

  // The site root, its data and templates folders, and paths climbing out with ".." are each
  // refused with an error line, and the checks that follow show nothing was removed.
  for (const char* imagePath : {"/", "/data/", "/templates/", "/../", "/../../etc/"}) {
    SCOPED_TRACE(imagePath);
    SetImagePath(ch, imagePath);
    RecordingResponse r = Clear(ch);
    EXPECT_NE(Joined(ProgressLines(r.Body())).find("font_error"), std::string::npos);
    EXPECT_TRUE(Has("/stray/x.html"));
    EXPECT_TRUE(Has("/templates/channel.html"));
    EXPECT_TRUE(Has("/data/keep.txt"));
    EXPECT_TRUE(Has("/c/news/index.html"));
  }

  // A shared parent folder: another channel's pages and upload folder, an article's pages and
  // the templates inside it stay; only the junk goes.
  SetImagePath(ch, "/shared/");
  // The other channel's page folder and upload folder both sit under the shared folder, next to
  // the article pages set below.
  conn().Execute(
      "update Channel set ChannelPath = '/shared/inner/', ImagePath = "
      "'/shared/innerup/' where ChannelID = ?",
      {Variant(inner)});
  // With no where clause, every article's path is set, putting the article pages under the shared
  // folder as well.
  conn().Execute("update Article set ArticlePath = '/shared/pages/2026/a.html'");
  MakeFile("/shared/inner/index.html");
  MakeFile("/shared/innerup/x/p.jpg");
  MakeFile("/shared/pages/2026/a.html");
  MakeFile("/shared/junk/p.jpg");
  RecordingResponse r = Clear(ch);
  EXPECT_EQ(Joined(ProgressLines(r.Body())).find("font_error"), std::string::npos);
  EXPECT_TRUE(Has("/shared/inner/index.html"));
  EXPECT_TRUE(Has("/shared/innerup/x/p.jpg"));
  EXPECT_TRUE(Has("/shared/pages/2026/a.html"));
  EXPECT_FALSE(Has("/shared/junk"));
}

TEST_F(ClearFilesTest, LinksAreRemovedNotFollowed) {
  const int32_t ch = AddChannel("news", 0);
  SetImagePath(ch, "/upload/news/");
  const fs::path outside = fs::path(site()).parent_path() / "outside-target";
  fs::create_directories(outside);
  std::ofstream(outside / "precious.txt") << "x";
  MakeFile("/upload/news/real/p.jpg");
  // A link inside the upload folder is deleted as a link, and its target keeps its file. The real
  // folder goes because no article uses it.
  fs::create_directory_symlink(outside, fs::path(site()) / "upload/news/linked");

  RecordingResponse r = Clear(ch);
  EXPECT_EQ(Joined(ProgressLines(r.Body())).find("font_error"), std::string::npos) << r.Body();
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(site()) / "upload/news/linked")));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_FALSE(Has("/upload/news/real"));

  // An upload folder reached through a link is not the channel's own.
  fs::create_directory_symlink(outside, fs::path(site()) / "viaLink");
  // An upload path that passes through a link is refused with an error line, and the folder behind
  // the link keeps its sub-folder.
  SetImagePath(ch, "/viaLink/");
  fs::create_directories(outside / "sub");
  r = Clear(ch);
  EXPECT_NE(Joined(ProgressLines(r.Body())).find("font_error"), std::string::npos);
  EXPECT_TRUE(fs::exists(outside / "sub"));
  // The target lies outside the site folder, so it is removed here.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace tavro::test
