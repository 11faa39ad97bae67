#pragma once
// A small real site for the list tags and page templates, on the engine TestDb takes from the
// environment (TAVRO_TEST_DB=sqlite or pg; pg without TAVRO_TEST_PG skips).
//
//   新闻 /news/ (top, IsPublicBy)   国内 /news/china/   国际 /news/world/   (under 新闻)
//   体育 /sports/ (top)
//
// Articles, every one published unless said otherwise, with fixed times:
//   国内: 31 articles 国内新闻01 .. 国内新闻31, added 2006-05-01 01:00 + n hours (n = 1..31),
//         published an hour later, Clicks n, ArticlePath /news/china/nNN.html; 05 is pinned,
//         07 and 09 are recommended, 03 has a title picture, 10 has the keyword 展望; one
//         more, unpublished (keyword 经济).
//   国际: 世界经济展望 (keywords 经济,展望; related to 国内新闻02 and the unpublished one),
//         经济观察 (keywords 经济), 长篇报道 (two page-break markers in the body).
//   新闻 itself: 新闻频道直属 (filed in a channel that has sub-channels).
//   体育: 足球快讯 (added now, 50 clicks, keyword 经济), 篮球快讯 (added now, 80 clicks,
//         recommended).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/InProcessHost.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Golden.h"
#include "support/PageContext.h"
#include "support/TestDb.h"
#include "template/TemplateCommon.h"

namespace tavro::test {

class ListSite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    db_ = TestDb::Create(&reason);
    if (!db_) GTEST_SKIP() << reason;
    host_ = std::make_unique<PageContext>(site(), db_->ConnectionString());
    BuildSite();
  }
  void TearDown() override {
    host_.reset();
    db_.reset();
  }

  Connection& conn() { return db_->Conn(); }
  const std::string& site() const { return db_->Site(); }
  const std::string& connectionString() const { return db_->ConnectionString(); }
  ScriptingContext& ctx() { return host_->ctx; }
  std::string MapPath(const std::string& sitePath) { return host_->server.MapPath(sitePath); }

  int64_t AddChannel(const std::string& name, int64_t parent, const std::string& path) {
    return test::AddChannel(conn(), name, path, static_cast<int>(parent),
                            {{"NamedRule", Variant(1)},
                             {"IndexTemplate", Variant("/templates/channel.html")},
                             {"TitleListNum", Variant(0)},
                             {"IndexCount", Variant(0)}});
  }

  struct ArticleSpec {
    int64_t channel = 0;
    std::string title;
    DateTime added;
    bool release = true;
    bool top = false;
    bool commend = false;
    int clicks = 0;
    std::string keywords;
    std::string correlation;
    std::string imagePath;
    std::string articlePath;
    std::string content = "<p>正文</p>";
  };

  int64_t AddArticle(const ArticleSpec& a) {
    std::vector<std::pair<std::string, Variant>> cols = {
        {"ChannelID", Variant(a.channel)},
        {"Title", Variant(a.title)},
        {"Source", Variant("本站")},
        {"Author", Variant("编辑部")},
        {"Keywords", Variant(a.keywords)},
        {"Summary", Variant(a.title + "的摘要")},
        {"Content", Variant(a.content)},
        {"ImagePath", Variant(a.imagePath)},
        {"IsIndexShow", Variant(1)},
        {"IsTop", Variant(a.top ? 1 : 0)},
        {"IsCommend", Variant(a.commend ? 1 : 0)},
        {"IsRelease", Variant(a.release ? 1 : 0)},
        {"ArticlePath", Variant(a.articlePath)},
        {"AddTime", Variant(a.added)},
        {"Clicks", Variant(a.clicks)},
        {"CorrelationIDs", Variant(a.correlation)}};
    if (a.release) cols.push_back({"PublicTime", Variant(a.added.AddSeconds(3600))});
    return conn().Insert("Article", "ArticleID", cols);
  }

  void BuildSite() {
    news = AddChannel("新闻", 0, "/news/");
    china = AddChannel("国内", news, "/news/china/");
    world = AddChannel("国际", news, "/news/world/");
    sports = AddChannel("体育", 0, "/sports/");
    conn().Execute("update Channel set IsPublicBy = 1 where ChannelID = ?", {Variant(news)});

    const DateTime base{2006, 5, 1, 1, 0, 0};
    for (int n = 1; n <= 31; ++n) {
      ArticleSpec a;
      a.channel = china;
      a.title = "国内新闻" + Two(n);
      a.added = base.AddSeconds(3600LL * n);
      a.clicks = n;
      a.top = n == 5;
      a.commend = n == 7 || n == 9;
      a.imagePath = n == 3 ? "/upload/s_pic03.jpg" : "";
      a.keywords = n == 10 ? "展望" : "";
      a.articlePath = "/news/china/n" + Two(n) + ".html";
      chinaIds.push_back(AddArticle(a));
    }
    {
      ArticleSpec a;
      a.channel = china;
      a.title = "未发布的文章";
      a.added = base;
      a.release = false;
      a.keywords = "经济";
      unpublished = AddArticle(a);
    }
    {
      ArticleSpec a;
      a.channel = world;
      a.title = "世界经济展望";
      a.added = DateTime{2006, 6, 2, 9, 0, 0};
      a.keywords = "经济,展望";
      a.correlation = std::to_string(chinaIds[1]) + "," + std::to_string(unpublished);
      a.articlePath = "/news/world/outlook.html";
      outlook = AddArticle(a);
    }
    {
      ArticleSpec a;
      a.channel = world;
      a.title = "经济观察";
      a.added = DateTime{2006, 6, 1, 9, 0, 0};
      a.keywords = "经济";
      a.articlePath = "/news/world/watch.html";
      watch = AddArticle(a);
    }
    {
      ArticleSpec a;
      a.channel = world;
      a.title = "长篇报道";
      a.added = DateTime{2006, 6, 3, 9, 0, 0};
      a.content = "<p>第一页</p><!--Tavro:Split /--><p>第二页</p><!--Tavro:Split /--><p>第三页</p>";
      longReport = AddArticle(a);
    }
    {
      ArticleSpec a;
      a.channel = news;
      a.title = "新闻频道直属";
      a.added = DateTime{2006, 7, 1, 9, 0, 0};
      direct = AddArticle(a);
    }
    const DateTime now = DateTime::Now();
    {
      ArticleSpec a;
      a.channel = sports;
      a.title = "足球快讯";
      a.added = now;
      a.clicks = 50;
      a.keywords = "经济";
      football = AddArticle(a);
    }
    {
      ArticleSpec a;
      a.channel = sports;
      a.title = "篮球快讯";
      a.added = now;
      a.clicks = 80;
      a.commend = true;
      basketball = AddArticle(a);
    }
  }

  static std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

  // Writes a template file (site code page) at a site path.
  void WriteTemplate(const std::string& sitePath, const std::string& text) {
    Files::WriteText(MapPath(sitePath), text, Site::CodePage());
  }
  // A generated page as UTF-8.
  std::string ReadPage(const std::string& sitePath) {
    return Files::ReadText(MapPath(sitePath), Site::CodePage());
  }
  bool PageExists(const std::string& sitePath) { return Files::FileExists(MapPath(sitePath)); }

  // Compares with tests/data/template/<name> (see support/Golden.h).
  static void ExpectGolden(const std::string& name, const std::string& actual) {
    test::ExpectGolden("template/" + name, actual);
  }

  std::unique_ptr<TestDb> db_;
  std::unique_ptr<PageContext> host_;
  int64_t news = 0, china = 0, world = 0, sports = 0;
  std::vector<int64_t> chinaIds;  // 国内新闻01 .. 31
  int64_t unpublished = 0, outlook = 0, watch = 0, longReport = 0, direct = 0;
  int64_t football = 0, basketball = 0;
};

}  // namespace tavro::test
