// Article pages written by worker threads: the same files and progress lines as one thread,
// addresses of the whole run on every page, failures in their place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "publish/PublishSite.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class ParallelPublishTest : public PublishSite {
 protected:
  void SetUp() override {
    PublishSite::SetUp();
    if (IsSkipped()) return;
    // Related articles, the trail and the channel: everything a page reads of other rows.
    WriteTemplate("/templates/detail.html",
                  "<html><p><!--tavro:Position IndexText='home' HasLink='false'/--></p><h1>"
                  "<!--tavro:ContentField FieldName='title'/--></h1><div><!--tavro:ContentField "
                  "FieldName='content'/--></div><!--tavro:PageCount CurPageCss='cur'-->"
                  "<!--tavro:page/--><!--/tavro:PageCount--><b><!--tavro:ChannelField "
                  "FieldName='channelname'/--></b><ul><!--tavro:Correlation Number='5'--><li><a "
                  "href=\"<!--tavro:ContentField FieldName='articlepath'/-->\"><!--tavro:"
                  "ContentField FieldName='title'/--></a></li><!--/tavro:Correlation--></ul>"
                  "</html>");
  }

  void Threads(int n) { host().App().Set("PublishThreads", Variant(n)); }

  // Two leaves under one top channel; each article names the one before and the one after it
  // as related, some bodies have several pages.
  int32_t MakeSite(int perLeaf, bool released) {
    const int32_t top = AddChannel("Top", 0);
    const int32_t left = AddChannel("Left", top);
    const int32_t right = AddChannel("Right", top);
    std::vector<int32_t> ids;
    for (int i = 0; i < 2 * perLeaf; ++i) {
      const std::string body = i % 5 == 0 ? "one<!--Tavro:Split /-->two<!--Tavro:Split /-->three"
                                          : "body " + std::to_string(i);
      ids.push_back(AddArticle(i % 2 ? right : left, "t" + std::to_string(i), released, body));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string related;
      if (i > 0) related = std::to_string(ids[i - 1]);
      if (i + 1 < ids.size()) related += (related.empty() ? "" : ",") + std::to_string(ids[i + 1]);
      conn().Execute("update Article set CorrelationIDs = ? where ArticleID = ?",
                     {Variant(related), Variant(ids[i])});
    }
    return top;
  }

  std::vector<std::string> PublishAll(int32_t top) {
    RecordingResponse r =
        Call("ActionChannel.PublicAll", InProcessRequest().Form("ChannelID", std::to_string(top)));
    std::vector<std::string> lines;
    for (const std::string& l : ProgressLines(r.Body())) {
      // Timings differ from run to run.
      if (l.rfind("总用时[", 0) != 0 && l.rfind("平均用时[", 0) != 0) lines.push_back(l);
    }
    return lines;
  }

  // Every file under the channels' folder: site path -> bytes.
  std::map<std::string, std::string> Pages() {
    std::map<std::string, std::string> files;
    const fs::path root = host().Srv().MapPath("/c/");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), root).string()] = Files::ReadBytes(entry.path().string());
    }
    return files;
  }
};

TEST_F(ParallelPublishTest, WorkerThreadsWriteWhatOneThreadWrites) {
  const int32_t top = MakeSite(20, false);
  Threads(1);
  PublishAll(top);  // first generation: addresses chosen, articles published
  const std::vector<std::string> oneLines = PublishAll(top);
  const std::map<std::string, std::string> one = Pages();
  ASSERT_GT(one.size(), 40u);

  fs::remove_all(host().Srv().MapPath("/c/"));
  Threads(4);
  const std::vector<std::string> fourLines = PublishAll(top);
  EXPECT_EQ(Joined(fourLines), Joined(oneLines));
  const std::map<std::string, std::string> four = Pages();
  ASSERT_EQ(four.size(), one.size());
  for (const auto& [path, bytes] : one) {
    ASSERT_TRUE(four.count(path)) << path;
    EXPECT_EQ(four.at(path), bytes) << path;
  }
  // Related lists are filled: the pages show the published neighbours.
  size_t links = 0;
  for (const auto& [path, bytes] : four) {
    for (size_t p = bytes.find("<li><a href=\"/c/"); p != std::string::npos;
         p = bytes.find("<li><a href=\"/c/", p + 1)) {
      ++links;
    }
  }
  EXPECT_GT(links, 40u);
}

TEST_F(ParallelPublishTest, PagesOfTheRunLinkToArticlesGeneratedLaterInIt) {
  // Published articles that have no pages yet: an early page lists a later article.
  const int32_t top = MakeSite(10, true);
  for (int threads : {1, 3}) {
    Threads(threads);
    conn().Execute("update Article set ArticlePath = ''");
    fs::remove_all(host().Srv().MapPath("/c/"));
    PublishAll(top);
    RecordSet rs = conn().Query("select ArticleID, ArticlePath from Article order by ArticleID");
    ASSERT_FALSE(rs.Eof());
    const std::string first = rs.Text(1);
    rs.MoveNext();
    const std::string second = rs.Text(1);
    ASSERT_FALSE(second.empty());
    // The first article's page links to the second, generated after it.
    EXPECT_NE(Page(first).find("<a href=\"" + second + "\">t1</a>"), std::string::npos)
        << threads << " threads: " << Page(first);
  }
}

TEST_F(ParallelPublishTest, ANewExtensionReachesEveryLinkOfTheRun) {
  const int32_t top = MakeSite(10, true);
  PublishAll(top);
  for (const auto& [threads, extension] : {std::pair{1, ".htm"}, std::pair{4, ".shtml"}}) {
    Threads(threads);
    const std::string oldFirst =
        conn().Scalar("select ArticlePath from Article order by ArticleID").ToText();
    conn().Execute("update Channel set FileExpend = ?", {Variant(extension)});
    PublishAll(top);
    RecordSet rs = conn().Query("select ArticlePath from Article order by ArticleID");
    const std::string first = rs.Text(0);
    rs.MoveNext();
    const std::string second = rs.Text(0);
    EXPECT_EQ(first.substr(first.size() - std::string(extension).size()), extension);
    EXPECT_EQ(first.substr(0, first.rfind('.')), oldFirst.substr(0, oldFirst.rfind('.')));
    EXPECT_FALSE(Exists(oldFirst)) << oldFirst;
    // The first page already links to the second one's new address.
    EXPECT_NE(Page(first).find("<a href=\"" + second + "\">t1</a>"), std::string::npos)
        << threads << " threads: " << Page(first);
  }
}

TEST_F(ParallelPublishTest, AFailureStopsTheRunInItsPlace) {
  const int32_t top = AddChannel("Top", 0);
  const int32_t good = AddChannel("Good", top);
  const int32_t bad = AddChannel("Bad", top, true, "/templates/none.html");
  std::vector<int32_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(AddArticle(i < 5 ? good : bad, "t"));
  for (int threads : {1, 4}) {
    Threads(threads);
    fs::remove_all(host().Srv().MapPath("/c/"));
    const std::vector<std::string> lines = PublishAll(top);
    // The articles up to the first failing one, then the error; nothing after it.
    ASSERT_GE(lines.size(), 7u) << Joined(lines);
    for (int i = 0; i <= 5; ++i) {
      EXPECT_EQ(lines[1 + i], "正在发布文章[" + std::to_string(ids[i]) + "]") << threads;
    }
    const std::string rest = Joined(std::vector<std::string>(lines.begin() + 7, lines.end()));
    EXPECT_NE(rest.find("ReleaseCommon.DoCreateArticleByID()"), std::string::npos) << rest;
    EXPECT_NE(rest.find("文件不存在"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("正在发布文章["), std::string::npos) << rest;
    for (int i = 0; i < 5; ++i) {
      const std::string path =
          conn()
              .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(ids[i])})
              .ToText();
      EXPECT_TRUE(Exists(path)) << threads << " threads, article " << i;
    }
  }
}

TEST_F(ParallelPublishTest, AnUnchangedPageKeepsItsFileButGetsANewTime) {
  const int32_t top = MakeSite(5, true);
  PublishAll(top);
  const std::string path =
      conn().Scalar("select ArticlePath from Article order by ArticleID").ToText();
  const std::string file = host().Srv().MapPath(path);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // An old time, so that a new one shows.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  PublishAll(top);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_GT(after.st_mtim.tv_sec, 1000000000);

  // A page whose text changed is written anew.
  conn().Execute("update Article set Title = 'changed' where ArticlePath = ?", {Variant(path)});
  PublishAll(top);
  EXPECT_NE(Page(path).find("<h1>changed</h1>"), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
