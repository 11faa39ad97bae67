// `tavro publish` killed (SIGKILL) at several moments of a run: the database opens and holds
// what it held, no page at its final name is half written, and the next run writes exactly
// the pages of a clean run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>

#include "publish/PublishSite.h"
#include "support/ChildProcess.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

using Pages = std::map<std::string, std::string>;  // site path -> bytes

class PublishKillTest : public PublishSite {
 protected:
  void MakeSite() {
    for (const char* name : {"channel", "detail", "index"}) {
      const std::string path = std::string("/templates/") + name + ".html";
      ASSERT_TRUE(Page(path).ends_with("</html>")) << path;
    }
    WriteTemplate("/templates/extra.html",
                  "<html><p>extra <!--tavro:Position IndexText='home' HasLink='false'/-->"
                  "</p></html>");
    int n = 0;
    for (int t = 1; t <= 3; ++t) {
      const int32_t top = AddChannel("T" + std::to_string(t), 0);
      AddAdditive(top, "side", "side.html", true);
      for (int c = 1; c <= 2; ++c) {
        const int32_t leaf = AddChannel("T" + std::to_string(t) + "C" + std::to_string(c), top);
        for (int a = 0; a < 80; ++a, ++n) {
          const std::string body =
              n % 4 == 0 ? "one<!--Tavro:Split /-->two<!--Tavro:Split /-->three" : "body";
          AddArticle(leaf, "article " + std::to_string(n), false, body);
        }
      }
    }
    AddAdditive(0, "map", "map.html", true);
  }

  std::vector<std::string> PublishArgs() const {
    return {TAVRO_BINARY, "publish", "--site", site(), "--all"};
  }

  // Every file under the web root but the site's own folders; temporary files apart.
  Pages ReadPages(std::vector<std::string>* temps = nullptr) {
    Pages pages;
    const fs::path root = host().Srv().WebRoot();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
      const std::string rel = "/" + fs::relative(it->path(), root).generic_string();
      if (rel == "/data" || rel == "/templates" || rel == "/cms") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      if (Files::IsWriteTemp(it->path().filename().string())) {
        if (temps) temps->push_back(rel);
        continue;
      }
      pages[rel] = Files::ReadBytes(it->path().string());
    }
    return pages;
  }

  std::map<int64_t, std::string> Addresses() {
    std::map<int64_t, std::string> addresses;
    for (RecordSet rs = conn().Query("select ArticleID, ArticlePath from Article"); !rs.Eof();
         rs.MoveNext()) {
      addresses[rs.Int(0)] = rs.Text(1);
    }
    return addresses;
  }

  // The database as another process finds it after the kill.
  void ExpectDatabaseIntact(const std::map<int64_t, std::string>& addresses) {
    std::unique_ptr<Connection> db = SiteConfig::Load(site()).Open();
    if (db->Kind() == DbKind::Sqlite) {
      EXPECT_EQ(db->Scalar("pragma integrity_check").ToText(), "ok");
    }
    EXPECT_EQ(db->Scalar("select count(*) from Channel").ToInt64(), 9);
    EXPECT_EQ(db->Scalar("select count(*) from Article where IsRelease not in (0, 1)").ToInt64(),
              0);
    std::map<int64_t, std::string> now;
    for (RecordSet rs = db->Query("select ArticleID, ArticlePath from Article"); !rs.Eof();
         rs.MoveNext()) {
      now[rs.Int(0)] = rs.Text(1);
    }
    EXPECT_EQ(now, addresses);
    // It still takes writes.
    db->Insert(
        "Log", "LogID",
        {{"AdminID", Variant(1)}, {"LogOpr", Variant("kill")}, {"Description", Variant("after")}});
  }
};

TEST_F(PublishKillTest, AKilledRunLeavesNoHalfPageAndTheNextRunWritesAllOfThem) {
  MakeSite();
  // The clean run: the pages every later run must write, and the articles' addresses (chosen
  // by this first generation, kept by every later one).
  std::vector<std::string> lines;
  {
    ChildProcess run(PublishArgs());
    while (std::optional<std::string> line = run.ReadLine()) lines.push_back(*line);
    ASSERT_EQ(run.Wait(), 0) << (lines.empty() ? "" : lines.back());
  }
  const Pages clean = ReadPages();
  const std::map<int64_t, std::string> addresses = Addresses();
  ASSERT_GT(clean.size(), 500u);
  ASSERT_GT(lines.size(), 480u);
  for (const auto& [path, bytes] : clean) ASSERT_TRUE(bytes.ends_with("</html>\r\n")) << path;

  // Moments after which more output follows than the pipe holds (4 KB), so that the program
  // is still running, or waiting for the test to read, when the signal comes.
  size_t last = 0, after = 0;
  for (const std::string& line : lines) after += line.size() + 1;
  for (size_t n = 0; n < lines.size() && after > 5120; ++n) {
    last = n;
    after -= lines[n].size() + 1;
  }
  ASSERT_GT(last, 60u);
  const size_t moments[] = {3, last / 3, 2 * last / 3, last};
  for (size_t m = 0; m < std::size(moments); ++m) {
    const size_t moment = moments[m];
    SCOPED_TRACE("killed after " + std::to_string(moment) + " lines");
    // Half the runs start without pages, half over pages to be replaced.
    for (const auto& [path, bytes] : clean) {
      const std::string file = host().Srv().MapPath(path);
      if (m % 2 == 0) {
        Files::DeleteFile(file);
      } else {
        Files::WriteBytes(file, "old\r\n");
      }
    }
    conn().Execute("update Article set IsRelease = 0, PublicTime = null, PublicManID = null");

    {
      ChildProcess run(PublishArgs());
      for (size_t n = 0; n < moment; ++n) ASSERT_TRUE(run.ReadLine()) << n;
      // The program cannot have ended: more output than its pipe holds is still unread.
      ASSERT_TRUE(run.Kill());
    }
    ExpectDatabaseIntact(addresses);
    const Pages killed = ReadPages();
    size_t written = 0;
    for (const auto& [path, bytes] : killed) {
      ASSERT_TRUE(clean.contains(path)) << path;
      if (bytes == "old\r\n") continue;
      ASSERT_TRUE(bytes.ends_with("</html>\r\n")) << path;
      ++written;
    }
    EXPECT_LT(written, clean.size());

    ChildProcess rerun(PublishArgs());
    std::string output;
    ASSERT_EQ(rerun.Wait(&output), 0) << output;
    std::vector<std::string> temps;
    const Pages again = ReadPages(&temps);
    EXPECT_TRUE(temps.empty()) << temps.front();
    ASSERT_EQ(again.size(), clean.size());
    for (const auto& [path, bytes] : clean) {
      auto it = again.find(path);
      ASSERT_NE(it, again.end()) << path;
      EXPECT_EQ(it->second, bytes) << path;
    }
    EXPECT_EQ(Addresses(), addresses);
    EXPECT_EQ(Count("select count(*) from Article where IsRelease = 0"), 0);
  }
}

}  // namespace
}  // namespace tavro::test
