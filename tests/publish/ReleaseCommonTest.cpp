// The page generation drivers on a real generated site.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "frame/IdList.h"
#include "platform/DateTime.h"
#include "publish/PublishSite.h"
#include "publish/ReleaseCommon.h"
#include "template/T_DetailTemp.h"

namespace tavro::test {
namespace {

using namespace ReleaseCommon;

// The fixture adds nothing to PublishSite, so each test gets a fresh site with the first
// administrator signed in and the small channel, detail, index and extra templates that setup
// writes.
class ReleaseCommonTest : public PublishSite {};

// Channel C under B under A: which channels DoCreateChannelIndex(C) regenerates.
TEST_F(ReleaseCommonTest, ChannelIndexFollowsTheIsPublicByChain) {
  // Each case sets the IsPublicBy flag of B and of A, and whether the driver is forced; published
  // lists the channels expected in the progress lines, in the order they appear.
  struct Case {
    bool bChained;
    bool aChained;
    bool force;
    std::vector<std::string> published;  // in order
  };
  // Traced through the cases: C is always written; B follows when B is chained or force is set; A
  // follows only when both B and A are chained. So the forced case with A chained but B not still
  // stops at B.
  const Case cases[] = {
      {true, false, false, {"C", "B"}},     {false, true, false, {"C"}},
      {false, true, true, {"C", "B"}},      {false, false, true, {"C", "B"}},
      {true, true, false, {"C", "B", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "B " << c.bChained << ", A " << c.aChained << ", force " << c.force);
    // Each case starts with no channels and no /c folder, so an index file left by an earlier case
    // cannot make Exists true.
    conn().Execute("delete from Channel");
    std::filesystem::remove_all(site() + "/c");
    const int32_t a = AddChannel("A", 0, c.aChained);
    const int32_t b = AddChannel("B", a, c.bChained);
    const int32_t ch = AddChannel("C", b, true);
    AddArticle(ch, "t1", true);

    // Drive catches any CmsError and returns it, so ASSERT_FALSE means the driver raised nothing;
    // its progress lines are then in lines().
    ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(ch, c.force, sc); }));
    std::vector<std::string> expected;
    for (const std::string& name : c.published) expected.push_back("正在发布频道[" + name + "]");
    EXPECT_EQ(lines(), expected);
    // A channel's index file must exist exactly when its name is among the published ones, so both
    // a missing page and a page written for an unlisted ancestor fail.
    for (const char* name : {"A", "B", "C"}) {
      const bool wanted =
          std::find(c.published.begin(), c.published.end(), name) != c.published.end();
      EXPECT_EQ(Exists(std::string("/c/") + name + "/index.html"), wanted) << name;
    }
  }
}

// Two top-level channels: regenerating one writes its index only, and the sibling's folder gets no
// page.
TEST_F(ReleaseCommonTest, TopLevelChannelIsGeneratedAlone) {
  const int32_t top = AddChannel("Top", 0, true);
  const int32_t other = AddChannel("Other", 0, true);
  AddArticle(top, "first", true);
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(top, false, sc); }));
  EXPECT_EQ(lines(), std::vector<std::string>{"正在发布频道[Top]"});
  // The channel template lists up to two titles, so the single published article appears as its
  // list item.
  EXPECT_NE(Page("/c/Top/index.html").find("<li>first</li>"), std::string::npos);
  EXPECT_FALSE(Exists("/c/Other/index.html"));
  (void)other;
}

// A channel's name is shown as text in the publishing lines, whatever it holds.
TEST_F(ReleaseCommonTest, HostileChannelNamesAreShownAsText) {
  const int32_t top = AddChannel("Top", 0, true);
  AddArticle(top, "first", true);
  // The name is stored directly in the row after creation, so only the generation drivers and
  // commands handle it.
  conn().Execute("update Channel set ChannelName = ? where ChannelID = ?",
                 {Variant(kHostileName), Variant(top)});
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(top, false, sc); }));
  // The driver's whole answer must show the name as text exactly once, in its single progress
  // line.
  EXPECT_EQ(ExpectNameShownAsText(body(), kHostileName), 1);
  const std::string line = "正在发布频道[" + ShownName(kHostileName) + "]";
  EXPECT_EQ(lines(), std::vector<std::string>{line});

  // The PublicAll command goes through its own answer, which must still show the name as text at
  // least once.
  RecordingResponse all =
      Call("ActionChannel.PublicAll", InProcessRequest().Query("ChannelID", std::to_string(top)));
  EXPECT_GE(ExpectNameShownAsText(all.Body(), kHostileName), 1);
}

TEST_F(ReleaseCommonTest, ChannelIndexWritesItsMarkedExtraPagesToo) {
  const int32_t top = AddChannel("Top", 0, true);
  AddAdditive(top, "side", "side.html", true);
  // Only the marked extra page is written with the channel index; the unmarked one stays
  // unwritten.
  AddAdditive(top, "manual", "manual.html", false);
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(top, false, sc); }));
  // The extra template's Position tag renders its index text without a link, and generated pages
  // end in CRLF.
  EXPECT_EQ(Page("/c/Top/side.html"), "<p>extra home</p>\r\n");
  EXPECT_FALSE(Exists("/c/Top/manual.html"));
}

TEST_F(ReleaseCommonTest, MissingChannelFailsInTheAncestorLookup) {
  // Channel 999 does not exist: the lookup of its ancestors fails with number 9000 and the fixed
  // description, before any progress line is written.
  auto error = Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(999, false, sc); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Number(), 9000);
  EXPECT_EQ(error->Description(), "记录集为空");
  EXPECT_EQ(error->Source().rfind("ReleaseCommon.DoCreateChannelIndex() - DBCommon.", 0), 0u)
      << error->Source();
  EXPECT_TRUE(lines().empty());
}

TEST_F(ReleaseCommonTest, SiteIndexWritesOnlyMarkedSiteExtraPages) {
  const int32_t marked = AddAdditive(0, "footer", "footer.html", true);
  const int32_t unmarked = AddAdditive(0, "about", "about.html", false);
  const int32_t ch = AddChannel("News", 0);
  AddArticle(ch, "published one", true);
  AddArticle(ch, "draft", false);

  // The site index lists only published articles, writes only the marked site extra pages of
  // channel 0, and writes no progress lines.
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoPublicIndex(sc); }));
  const std::string index = Page("/index.html");
  EXPECT_NE(index.find("<li>published one</li>"), std::string::npos) << index;
  EXPECT_EQ(index.find("draft"), std::string::npos);
  EXPECT_TRUE(Exists("/footer.html"));
  EXPECT_FALSE(Exists("/about.html"));
  EXPECT_TRUE(lines().empty());

  // By list, the unmarked page is written into the web root as well.
  ASSERT_FALSE(Drive(
      [&](ScriptingContext& sc) { DoCreateAdditiveByList(0, std::to_string(unmarked), sc); }));
  // Channel 0 places a listed page in the web root, whatever its mark.
  EXPECT_EQ(Page("/about.html"), "<p>extra home</p>\r\n");
  (void)marked;
}

TEST_F(ReleaseCommonTest, ExtraPagesByListLandInTheGivenChannelsFolder) {
  const int32_t five = AddChannel("Five", 0);
  const int32_t nine = AddChannel("Nine", 0);
  const int32_t ofNine = AddAdditive(nine, "x", "x.html", false);
  // A listed page is written into the folder of the channel passed in, here Five's, even though
  // its row belongs to Nine.
  ASSERT_FALSE(Drive(
      [&](ScriptingContext& sc) { DoCreateAdditiveByList(five, std::to_string(ofNine), sc); }));
  EXPECT_TRUE(Exists("/c/Five/x.html"));
  EXPECT_FALSE(Exists("/c/Nine/x.html"));

  // All of a channel's pages, marked or not.
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateAdditiveByChannel(nine, true, sc); }));
  EXPECT_TRUE(Exists("/c/Nine/x.html"));
}

// Channel 4242 does not exist: both drivers fail with number 10000, each naming itself in the
// source, and the page of channel 0 is never written.
TEST_F(ReleaseCommonTest, ExtraPagesOfAMissingChannelFail) {
  const int32_t page = AddAdditive(0, "x", "x.html", true);
  for (bool byList : {false, true}) {
    auto error = Drive([&](ScriptingContext& sc) {
      if (byList) {
        DoCreateAdditiveByList(4242, std::to_string(page), sc);
      } else {
        DoCreateAdditiveByChannel(4242, true, sc);
      }
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), 10000);
    EXPECT_EQ(error->Description(), "频道记录集为空！！");
    EXPECT_EQ(error->Source(), byList ? "Release.DoCreateAdditiveByList() - ChannelRS"
                                      : "Release.DoCreateAdditiveByChannel() - ChannelRS");
  }
  EXPECT_FALSE(Exists("/x.html"));
}

TEST_F(ReleaseCommonTest, GeneratedFilesStayUnderTheWebRoot) {
  const int32_t ch = AddChannel("Safe", 0);
  // A file name climbing out of the channel folder must raise an error and leave nothing beside
  // the site.
  const int32_t escaping = AddAdditive(ch, "bad", "../../../escaped.html", true);
  auto error = Drive(
      [&](ScriptingContext& sc) { DoCreateAdditiveByList(ch, std::to_string(escaping), sc); });
  ASSERT_TRUE(error);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(site()).parent_path() / "escaped.html"));

  // A channel folder climbing out of the web root makes the channel index fail inside
  // DoCreateChannelIndex, and the outside folder is never created.
  conn().Execute("update Channel set ChannelPath = '/../../outside/' where ChannelID = ?",
                 {Variant(ch)});
  AddArticle(ch, "a", true);
  error = Drive([&](ScriptingContext& sc) { DoCreateChannelIndex(ch, false, sc); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Source().rfind("ReleaseCommon.DoCreateChannelIndex() - ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(site()).parent_path() / "outside"));
}

TEST_F(ReleaseCommonTest, ArticlesByListInOrderEachWithItsOwnTemplate) {
  WriteTemplate("/templates/plain.html", "<p><!--tavro:ContentField FieldName='title'/--></p>");
  const int32_t paged = AddChannel("Paged", 0);
  // Plain uses a template with no content field and no page bar.
  const int32_t plain = AddChannel("Plain", 0, true, "/templates/plain.html");
  // Neither article is published: generating by list must still write both.
  const int32_t first = AddArticle(paged, "two pages", false, "one<!--Tavro:Split /-->two");
  const int32_t second = AddArticle(plain, "single", false, "x<!--Tavro:Split /-->y");

  const std::string list = std::to_string(first) + "," + std::to_string(second);
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateArticleByList(list, sc); }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"正在发布文章[" + std::to_string(first) + "]",
                                               "正在发布文章[" + std::to_string(second) + "]"}));

  auto pathOf = [&](int32_t id) {
    return conn()
        .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(id)})
        .ToText();
  };
  const std::string firstPath = pathOf(first);
  ASSERT_EQ(firstPath.rfind("/c/Paged/", 0), 0u) << firstPath;
  // An address ends in ".html", five characters; dropping them and adding "_2.html" gives the
  // second page of a split body.
  const std::string secondPage = firstPath.substr(0, firstPath.size() - 5) + "_2.html";
  EXPECT_NE(Page(firstPath).find("<div>one</div>"), std::string::npos) << Page(firstPath);
  EXPECT_NE(Page(secondPage).find("<div>two  </div>"), std::string::npos) << Page(secondPage);

  const std::string secondPath = pathOf(second);
  EXPECT_EQ(Page(secondPath), "<p>single</p>\r\n");
  // Plain's article holds a split marker too, yet with its template no second page is written.
  EXPECT_FALSE(Exists(secondPath.substr(0, secondPath.size() - 5) + "_2.html"));
  // Generating does not publish.
  EXPECT_EQ(Count("select count(*) from Article where IsRelease <> 0"), 0);
}

TEST_F(ReleaseCommonTest, ArticleListStopsAtTheFirstFailure) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t good = AddArticle(ch, "good");
  const int32_t after = AddArticle(ch, "after");
  // The middle id matches no article, so the run fails on it.
  const std::string list = std::to_string(good) + ",987654," + std::to_string(after);
  auto error = Drive([&](ScriptingContext& sc) { DoCreateArticleByList(list, sc); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Number(), 3021);
  EXPECT_EQ(error->Source().rfind("ReleaseCommon.DoCreateArticleByList() - ", 0), 0u);
  // Two progress lines though three ids were listed, and only the first article has a stored
  // address, so "after" is never generated.
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(Count("select count(*) from Article where ArticlePath <> ''"), 1);

  // Text that is not a list of ids fails with number 13 before any progress line.
  error = Drive([&](ScriptingContext& sc) { DoCreateArticleByList("1;drop table Article", sc); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Number(), 13);
  EXPECT_TRUE(lines().empty());

  error = Drive([&](ScriptingContext& sc) { DoCreateArticleByID(987654, sc); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Number(), 3021);
  EXPECT_EQ(error->Source().rfind("ReleaseCommon.DoCreateArticleByID() - ", 0), 0u);
}

TEST_F(ReleaseCommonTest, MarkingSetsOneTimeAndAdministrator) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t other = AddChannel("Other", 0);
  const int32_t a = AddArticle(ch, "a");
  const int32_t b = AddArticle(ch, "b", true);
  const int32_t c = AddArticle(ch, "c");
  const int32_t d = AddArticle(other, "d");

  const std::string list = std::to_string(a) + "," + std::to_string(b);
  // Marks a and b, b already published; c in the same channel and d elsewhere stay as they were.
  ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoPublicArticle(list, sc); }));
  RecordSet rs = conn().Query(
      "select ArticleID, IsRelease, PublicTime, PublicManID from Article order by ArticleID");
  std::vector<std::string> rows;
  std::string time;
  for (; !rs.Eof(); rs.MoveNext()) {
    const int32_t id = static_cast<int32_t>(rs.Int(0));
    if (id == a || id == b) {
      EXPECT_EQ(rs.Int(1), 1);
      EXPECT_EQ(rs.Int(3), host().Sess().Get("AdminId").ToInt64());
      // The first marked row sets the expected time; every marked row must carry that same time
      // and the signed-in administrator's id.
      if (time.empty()) time = rs.Text(2);
      EXPECT_EQ(rs.Text(2), time);
    } else {
      EXPECT_EQ(rs.Int(1), 0) << id;
      // Field 2 is PublicTime, which unmarked rows keep null.
      EXPECT_TRUE(rs.Field(2).IsNull()) << id;
    }
  }
  EXPECT_FALSE(time.empty());

  // Marking by channel takes Other's id, so d is published while c in News stays unpublished.
  ASSERT_FALSE(
      Drive([&](ScriptingContext& sc) { DoPublicChannelArticles(std::to_string(other), sc); }));
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(d)}), 1);
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(c)}), 0);
}

// A run of many articles reads them, their channels and their related articles a chunk at a
// time; each page is what generating that article alone writes.
// A run draws new stems among the numbers it read as free; another run may store some of them
// meanwhile. Every number of the next seconds is taken behind this process's back: the next
// article still gets an address no other article has.
TEST_F(ReleaseCommonTest, AnAddressAnotherRunStoredMeanwhileIsNotGivenAgain) {
  const int32_t news = AddChannel("News", 0);
  const int32_t first = AddArticle(news, "first");
  ASSERT_FALSE(
      Drive([&](ScriptingContext& sc) { DoCreateArticleByList(std::to_string(first), sc); }));
  const std::string own =
      conn()
          .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(first)})
          .ToText();
  ASSERT_EQ(own.rfind("/c/News/", 0), 0u) << own;
  // After the eight-character folder "/c/News/", characters 8 to 21 are read as year, month, day,
  // hour, minute and second; "/c/News/20200102030405_123.html" gives 2020-01-02 03:04:05.
  const std::optional<DateTime> second =
      DateTime::Parse(own.substr(8, 4) + "-" + own.substr(12, 2) + "-" + own.substr(14, 2) + " " +
                      own.substr(16, 2) + ":" + own.substr(18, 2) + ":" + own.substr(20, 2));
  ASSERT_TRUE(second) << own;
  std::set<std::string> taken;
  {
    // All taken rows are committed together before the next run, as another run's stored addresses
    // would be.
    Transaction tx(conn());
    for (int s = 0; s < 4; ++s) {
      // Four seconds from that time, numbers 100 to 999 each: 4 x 900 = 3600 stems, less the one
      // the first article holds.
      for (int n = 100; n <= 999; ++n) {
        const std::string path =
            "/c/News/" + T_DetailTemp::StemText(second->AddSeconds(s), n) + ".html";
        if (path == own) continue;
        taken.insert(path);
        conn().Execute("insert into Article (ChannelID, Title, ArticlePath) values (?, ?, ?)",
                       {Variant(news), Variant("elsewhere"), Variant(path)});
      }
    }
    tx.Commit();
  }
  const int32_t next = AddArticle(news, "next");
  ASSERT_FALSE(
      Drive([&](ScriptingContext& sc) { DoCreateArticleByList(std::to_string(next), sc); }));
  const std::string path =
      conn()
          .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(next)})
          .ToText();
  // The new address must be none of the taken ones and held by one row only, and its page must
  // hold the title.
  EXPECT_EQ(taken.count(path), 0u) << path;
  EXPECT_EQ(conn()
                .Scalar("select count(*) from Article where ArticlePath = ?", {Variant(path)})
                .ToInt64(),
            1);
  EXPECT_NE(Page(path).find("next"), std::string::npos) << Page(path);
}

TEST_F(ReleaseCommonTest, ARunWritesWhatEachArticleAloneWrites) {
  WriteTemplate("/templates/related.html",
                "<h1><!--tavro:ContentField FieldName='title'/--></h1>"
                "<a><!--tavro:ContentField FieldName='articlepath'/--></a>"
                "<!--tavro:Position IndexText='home' HasLink='false'/-->"
                "<ul><!--tavro:Correlation Number='3'--><li><!--tavro:ContentField "
                "FieldName='title'/--> <!--tavro:ContentField FieldName='articlepath'/--> "
                "<!--tavro:ContentField FieldName='content'/--></li><!--/tavro:Correlation--></ul>"
                "<ol><!--tavro:Correlation Number='2' AutoSearch='true'--><li><!--tavro:"
                "ContentField FieldName='title'/--></li><!--/tavro:Correlation--></ol>"
                "<div><!--tavro:ContentField FieldName='content'/--></div>");
  const int32_t news = AddChannel("News", 0, true, "/templates/related.html");
  const int32_t other = AddChannel("Other", 0, true, "/templates/related.html");
  std::vector<int32_t> ids;
  // Articles alternate channels by n % 3, are published unless n % 4 is 0, and get a split body
  // when n % 10 is 0 (articles 0, 10, ..., 70).
  for (int n = 0; n < 75; ++n) {
    ids.push_back(AddArticle(n % 3 ? news : other, "t" + std::to_string(n), n % 4 != 0,
                             n % 10 ? "c" + std::to_string(n) : "a<!--Tavro:Split /-->b"));
  }
  // Related lists: later articles, unpublished ones, repeats, ids of no article, text that is
  // no id, more than the list shows, none.
  for (size_t i = 0; i < ids.size(); ++i) {
    // For i not a multiple of 5 the list is: the article 40 ahead, the next one, "x", 987654, the
    // one 40 ahead again, then those 7 and 8 ahead, wrapping past 75.
    const std::string next = std::to_string(ids[(i + 40) % ids.size()]);
    const std::string related =
        i % 5 == 0 ? ""
                   : next + "," + std::to_string(ids[(i + 1) % ids.size()]) + ",x,987654," + next +
                         "," + std::to_string(ids[(i + 7) % ids.size()]) + "," +
                         std::to_string(ids[(i + 8) % ids.size()]);
    // Odd articles get the keyword t1, giving the auto-search list something to match.
    conn().Execute("update Article set CorrelationIDs = ?, Keywords = ? where ArticleID = ?",
                   {Variant(related), Variant(i % 2 ? "t1" : ""), Variant(ids[i])});
  }

  for (int threads : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    host().App().Set("PublishThreads", Variant(threads));
    // Clearing every address makes each thread count draw new ones; regenerating by id must then
    // keep them, since each page shows its own address.
    conn().Execute("update Article set ArticlePath = ''");
    ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateArticleByList(JoinIdList(ids), sc); }));
    std::vector<std::pair<std::string, std::string>> pages;
    for (int32_t id : ids) {
      const std::string path =
          conn()
              .Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(id)})
              .ToText();
      ASSERT_EQ(path.rfind("/c/", 0), 0u) << path;
      pages.emplace_back(path, Page(path));
      // Only split bodies have a second page, so the check on Exists keeps single-page articles to
      // one entry.
      const std::string second = path.substr(0, path.size() - 5) + "_2.html";
      if (Exists(second)) pages.emplace_back(second, Page(second));
    }
    for (int32_t id : ids) {
      ASSERT_FALSE(Drive([&](ScriptingContext& sc) { DoCreateArticleByID(id, sc); }));
    }
    for (const auto& [path, text] : pages) {
      EXPECT_EQ(Page(path), text) << path;
      const bool second = path.ends_with("_2.html");
      // A first page shows its own address in the a element; a second page's name, ending in
      // _2.html, must not appear there.
      EXPECT_EQ(text.find("<a>" + path + "</a>") != std::string::npos, !second) << text;
    }
    // The lists show the related articles' addresses of this run.
    const std::string related = Page(pages[2].first);  // the second article's first page
    // Article 1 lists t41 first and t2 second; both sit in News and are published (2 % 4 and 41 %
    // 4 are not 0), and the page must show t2 then t41 with addresses under /c/News/.
    EXPECT_NE(related.find("<ul><li>t2 /c/News/"), std::string::npos) << related;
    EXPECT_NE(related.find("</li><li>t41 /c/News/"), std::string::npos) << related;
  }
}

}  // namespace
}  // namespace tavro::test
