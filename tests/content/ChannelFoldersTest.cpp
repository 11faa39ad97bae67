// Deleting a channel removes its folders only when they are its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChannelFixture.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Checks that deleting a channel removes its page and upload folders only when no other part of
// the site depends on them. Touch and Exists map site paths such as "/news/a.html" under the site
// folder by dropping the leading slash. ChannelWithFolders adds a channel through the normal
// command and then overwrites its two paths with SQL, so paths that Insert would refuse can still
// be tried. DeleteOk requires a clean answer and the row gone. The cases cover owned folders,
// missing ones, folders that are shared, reserved, outside the root or reached through a link, and
// a folder freed once its last user is deleted.
class ChannelFolders : public ChannelTest {
 protected:
  void Touch(const std::string& sitePath) {
    const fs::path p = fs::path(site()) / sitePath.substr(1);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  bool Exists(const std::string& sitePath) {
    return fs::exists(fs::path(site()) / sitePath.substr(1));
  }
  // Adds a channel whose folders are set directly, so that any path can be tried.
  int ChannelWithFolders(const std::string& name, const std::string& channelPath,
                         const std::string& imagePath) {
    const int id = AddChannel(name, 0);
    conn().Execute("update Channel set ChannelPath = ?, ImagePath = ? where ChannelID = ?",
                   {Variant(channelPath), Variant(imagePath), Variant(id)});
    return id;
  }
  void DeleteOk(int id) {
    RecordingResponse r = DeleteChannel(id);
    EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
    EXPECT_EQ(Count("select count(*) from Channel where ChannelID = ?", {Variant(id)}), 0);
  }
};

TEST_F(ChannelFolders, OwnFoldersGoWithEverythingInThem) {
  const int id = ChannelWithFolders("news", "/news", "/upload/news/");
  Touch("/news/index.html");
  Touch("/news/2006/5/a.html");
  Touch("/upload/news/1/pic.jpg");
  // A file beside the channel's upload folder, not inside it, must stay.
  Touch("/upload/other.jpg");
  DeleteOk(id);
  EXPECT_FALSE(Exists("/news"));
  EXPECT_FALSE(Exists("/upload/news"));
  EXPECT_TRUE(Exists("/upload/other.jpg"));
}

TEST_F(ChannelFolders, MissingFoldersAreNothingToRemove) {
  // Neither folder exists, and the upload path has no trailing slash; delete must still succeed.
  const int id = ChannelWithFolders("news", "/news", "/upload/news");
  DeleteOk(id);
}

TEST_F(ChannelFolders, FoldersThatAreNotTheChannelsOwnStay) {
  // Files of a sibling folder outside the web root.
  const fs::path outside = fs::path(site()).parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "x";
  // The link inside the site points at the outside folder, which must survive every case.
  fs::create_symlink(outside, fs::path(site()) / "linked");

  struct Case {
    const char* what;
    std::string channelPath;
    std::string imagePath;
    std::vector<std::string> mustStay;  // site paths
  };
  // Each case gives a channel folder or upload folder the site still needs, and lists files that
  // must outlive the delete.
  const std::vector<Case> cases = {
      {"the web root", "/", "\\", {"/index.html", "/a/b.html"}},
      {"holds another channel's folder", "/news", "/up", {"/news/sports/x.html", "/news/a.html"}},
      {"another channel's upload folder", "/n2", "/shared/up", {"/shared/up/p.jpg"}},
      {"the site's data folder", "/data", "/backup", {"/data", "/data/host.conf"}},
      {"the administration folder", "/cms/", "/templates", {"/cms/x.asp", "/templates/t.html"}},
      {"holds a template of another channel", "/t", "/t2", {"/t/sports.html"}},
      {"above the web root", "/../outside", "/..", {}},
      {"through a link", "/linked", "/linked/", {"/linked/keep.txt"}},
  };
  // A channel that stays uses /news/sports, /shared/up and the template /t/sports.html.
  const int sports =
      AddChannel("sports", 0, "/news/sports", "/shared/up", {{"IndexTemplate", "/t/sports.html"}});
  ASSERT_GT(sports, 0);
  for (const Case& c : cases) {
    for (const std::string& p : c.mustStay) {
      // Earlier cases may already have made a file, and /data exists from the site itself.
      if (!Exists(p)) Touch(p);
    }
    const int id = ChannelWithFolders("x", c.channelPath, c.imagePath);
    DeleteOk(id);
    for (const std::string& p : c.mustStay) EXPECT_TRUE(Exists(p)) << c.what << ": " << p;
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << c.what;
    EXPECT_TRUE(fs::is_symlink(fs::path(site()) / "linked")) << c.what;
  }
  EXPECT_TRUE(fs::exists(fs::path(site()) / "data"));
}

TEST_F(ChannelFolders, AFolderSharedWithAChannelThatIsStillThereStays) {
  const int a = ChannelWithFolders("a", "/same", "/same/up");
  const int b = ChannelWithFolders("b", "/same", "/b/up");
  Touch("/same/index.html");
  Touch("/b/up/p.jpg");
  // /same is still a's folder, so only b's upload folder goes.
  DeleteOk(b);
  EXPECT_TRUE(Exists("/same/index.html"));
  EXPECT_FALSE(Exists("/b/up"));
  // Once it is the last channel using it, the folder goes.
  DeleteOk(a);
  EXPECT_FALSE(Exists("/same"));
}

}  // namespace
}  // namespace tavro::test
