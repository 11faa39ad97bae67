// The publishing commands of ActionChannel and ActionArticle through the in-process host.

#include <gtest/gtest.h>

#include "publish/PublishSite.h"

namespace tavro::test {
namespace {

// The helpers build requests for the host's commands, and the strings the responses are expected
// to contain.
class PublishCommandsTest : public PublishSite {
 protected:
  // Returns the request so that callers can chain further fields onto it, as in
  // Channel(ch).Form("AdditiveList", ...).
  static InProcessRequest Channel(int32_t id) {
    return InProcessRequest().Form("ChannelID", std::to_string(id));
  }
  // This is the back-link script the channel commands print after their progress lines.
  static std::string ChannelView(int32_t id) {
    return "setBackURL('/cms/xml/channel/view.asp?ChannelID=" + std::to_string(id) + "')";
  }
  // The article commands' back link repeats the channel ID in both query fields.
  static std::string ArticleList(int32_t id) {
    const std::string n = std::to_string(id);
    return "setBackURL('/cms/xml/article/list.asp?arrBefore14=" + n + "&arrAfter14=" + n +
           "&xslPath=/CMS/Xsl/article/list.xsl')";
  }
  // The two error lines of a failed progress command as "source | description".
  static std::string ErrorLines(const std::vector<std::string>& lines) {
    // Scans every line for the description and source prefixes. A later match overwrites an
    // earlier one. Each value runs from the end of its prefix to the last "</span>" on that line,
    // so "…来源：X</span>" yields "X".
    std::string description, source;
    for (const std::string& l : lines) {
      const std::string d = "&nbsp;&nbsp;&nbsp;描述：", s = "&nbsp;&nbsp;&nbsp;来源：";
      if (size_t p = l.find(d); p != std::string::npos) {
        // If a line has no "</span>", rfind gives npos and the length wraps to a huge value, so
        // substr takes the rest of the line.
        description = l.substr(p + d.size(), l.rfind("</span>") - p - d.size());
      }
      if (size_t p = l.find(s); p != std::string::npos) {
        source = l.substr(p + s.size(), l.rfind("</span>") - p - s.size());
      }
    }
    // With no source found, the marker "<no error>" lets the tests assert success by comparing
    // strings.
    return source.empty() ? "<no error>" : source + " | " + description;
  }
  // ChannelID and the type travel in the query string, and the article list in the form. An empty
  // typeName leaves the type parameter out entirely, which the tests use to provoke the empty-type
  // error.
  InProcessRequest ArticleRequest(int32_t channelID, const std::string& typeName,
                                  const std::string& type, const std::string& list) {
    InProcessRequest r;
    r.Query("ChannelID", std::to_string(channelID));
    if (!typeName.empty()) r.Query(typeName, type);
    r.Form("article", list);
    return r;
  }
};

TEST_F(PublishCommandsTest, PublicIndexChecksTheChannelFieldBeforeTheRight) {
  // With nobody signed in, a request without ChannelID gets the field error, not the rights error.
  // This shows the field is checked first. The back link then carries channel 0.
  host().Sess().Clear();  // nobody signed in
  RecordingResponse r = Call("ActionChannel.PublicIndex");
  const auto lines = ProgressLines(r.Body());
  EXPECT_EQ(ErrorLines(lines),
            "ActionChannel.PublicIndex()-ChannelID | 发布频道索引页-频道编号为空");
  EXPECT_EQ(lines.front(), "<span class='font_error'>发生错误！</span>");
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(0)});

  // Once a ChannelID is given, the rights check is the one that fails.
  r = Call("ActionChannel.PublicIndex", Channel(3));
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())),
            "ActionChannel.PublicIndex()-Purview | 发布频道索引页-没有权限！");
  // A failed command writes no log entry.
  EXPECT_EQ(LastLog().find("发布频道索引页"), std::string::npos);
}

TEST_F(PublishCommandsTest, PublicIndexRegeneratesTheChainAndTheSiteIndex) {
  const int32_t top = AddChannel("Top", 0, false);
  const int32_t mid = AddChannel("Mid", top, true);
  AddArticle(mid, "hello", true);
  // Publishing Mid writes Mid's index but not Top's, then regenerates the site index, which now
  // lists the article.
  RecordingResponse r = Call("ActionChannel.PublicIndex", Channel(mid));
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "正在发布频道首页\n正在发布频道[Mid]"
            "\n频道首页发布完成！！\n正在发布站点首页\n发布完成！！\n");
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(mid)});
  EXPECT_TRUE(Exists("/c/Mid/index.html"));
  EXPECT_FALSE(Exists("/c/Top/index.html"));
  EXPECT_NE(Page("/index.html").find("<li>hello</li>"), std::string::npos);
  EXPECT_EQ(LastLog(), "发布频道索引页 | 编号：" + std::to_string(mid));
}

// Channel 3 of the documented tree: children 7 and 8 (leaves) under 3 under 1.
TEST_F(PublishCommandsTest, PublicAllPublishesTheSubtreeThenItsIndexes) {
  const int32_t one = AddChannel("One", 0, false);
  const int32_t three = AddChannel("Three", one, false);
  const int32_t seven = AddChannel("Seven", three);
  const int32_t eight = AddChannel("Eight", three);
  const int32_t elsewhere = AddChannel("Elsewhere", 0);
  const int32_t a = AddArticle(seven, "a7");
  const int32_t b = AddArticle(eight, "b8", true);
  const int32_t c = AddArticle(three, "on the inner channel");
  const int32_t d = AddArticle(elsewhere, "elsewhere");

  // The command publishes channel Three's subtree.
  RecordingResponse r = Call("ActionChannel.PublicAll", Channel(three));
  const auto lines = ProgressLines(r.Body());
  // The 11 lines are: the header, one line per leaf article (a and b), two timing lines, four
  // channel indexes from One down to the leaves, the site index, and completion.
  ASSERT_EQ(lines.size(), 11u) << Joined(lines);
  EXPECT_EQ(lines[0], "正在发布该频道下的所有页面");
  EXPECT_EQ(lines[1], "正在发布文章[" + std::to_string(a) + "]");
  EXPECT_EQ(lines[2], "正在发布文章[" + std::to_string(b) + "]");
  // rfind(x, 0) == 0 tests for a prefix. The timing values vary from run to run, so only their
  // frame is checked.
  EXPECT_EQ(lines[3].rfind("总用时[", 0), 0u);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 3), "]ms");
  EXPECT_EQ(lines[4].rfind("平均用时[", 0), 0u);
  const std::vector<std::string> tail(lines.begin() + 5, lines.end());
  EXPECT_EQ(Joined(tail),
            "正在发布频道[One]首页\n正在发布频道[Three]首页\n正在发布频道[Seven]首页\n"
            "正在发布频道[Eight]首页\n正在发布站点首页\n发布完成！！\n");
  for (const char* name : {"One", "Three", "Seven", "Eight"}) {
    EXPECT_TRUE(Exists(std::string("/c/") + name + "/index.html")) << name;
  }
  EXPECT_FALSE(Exists("/c/Elsewhere/index.html"));
  // Leaves' articles generated and published; the inner channel's and others' untouched.
  for (int32_t id : {a, b}) {
    // Count returns the single scalar, so this reads the article's IsRelease value.
    EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(id)}), 1);
    EXPECT_EQ(Count("select count(*) from Article where ArticleID = ? and ArticlePath <> ''",
                    {Variant(id)}),
              1);
  }
  // The article on the inner channel Three and the one elsewhere stay unreleased.
  for (int32_t id : {c, d}) {
    EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(id)}), 0);
  }
  // The channel page lists the articles now published.
  EXPECT_NE(Page("/c/Seven/index.html").find("<li>a7</li>"), std::string::npos);
  EXPECT_EQ(LastLog(), "发布整个频道 | 编号：" + std::to_string(three));
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(three)});
}

TEST_F(PublishCommandsTest, PublicAllOfAChannelWithoutArticlesFails) {
  const int32_t top = AddChannel("Top", 0);
  const int32_t leaf = AddChannel("Leaf", top);
  AddArticle(top, "not on a leaf");
  // Top has a child channel, and its only article is not on a leaf. No article is found, so the
  // command fails with the ArticleRS error before writing any page, not even the site index.
  RecordingResponse r = Call("ActionChannel.PublicAll", Channel(top));
  const auto lines = ProgressLines(r.Body());
  EXPECT_EQ(lines.front(), "正在发布该频道下的所有页面");
  EXPECT_EQ(ErrorLines(lines),
            "ActionChannel.PublicAll()-ArticleRS | 发布整个频道-运行出错！提取记录集为空！");
  EXPECT_FALSE(Exists("/c/Top/index.html"));
  EXPECT_FALSE(Exists("/c/Leaf/index.html"));
  EXPECT_FALSE(Exists("/index.html"));
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(top)});
  (void)leaf;
}

TEST_F(PublishCommandsTest, PublicAllRecordsJournalEntriesWhenSynchronisationIsOn) {
  // The flag is set as a boolean here and as the string "True" in a later test. Both forms switch
  // journal entries on.
  host().App().Set("IsOpenContentSynchro", Variant(true));
  const int32_t ch = AddChannel("News", 0);
  const int32_t a = AddArticle(ch, "a");
  RecordingResponse r = Call("ActionChannel.PublicAll", Channel(ch));
  EXPECT_NE(Joined(ProgressLines(r.Body()))
                .find("正在发布文章[" + std::to_string(a) + "]\n形成同步信息！\n"),
            std::string::npos);
  // Exactly one SynchroType 1 row is written for the article and its channel.
  EXPECT_EQ(Count("select count(*) from SynchroInfo where SynchroType = 1 and ArticleID = ? and "
                  "ChannelID = ?",
                  {Variant(a), Variant(ch)}),
            1);
}

TEST_F(PublishCommandsTest, CreateAdditiveForTheSiteNeedsTheSuperRight) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t sitePage = AddAdditive(0, "map", "map.html", false);
  const int32_t channelPage = AddAdditive(ch, "side", "side.html", false);

  // An empty list does nothing and logs nothing.
  const std::string before = LastLog();
  // A whitespace-only list counts as empty. There are no progress lines and the log is unchanged,
  // but the back link is still printed.
  RecordingResponse r = Call("ActionChannel.CreateAdditive", Channel(ch).Form("AdditiveList", " "));
  EXPECT_TRUE(ProgressLines(r.Body()).empty());
  EXPECT_EQ(LastLog(), before);
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(ch)});

  SignInAsChannelAdmin(ch, "AF001");
  // A site-level page (channel 0) needs more than channel rights. The error's back link points to
  // the site index view rather than to a channel view.
  r = Call("ActionChannel.CreateAdditive",
           Channel(0).Form("AdditiveList", std::to_string(sitePage)));
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())),
            "ActionChannel.CreateAdditive()-Purview | 生成附带发布-没有权限！");
  EXPECT_EQ(OtherScripts(r.Body()),
            std::vector<std::string>{"setBackURL('/cms/xml/channel/index/view.asp')"});
  EXPECT_FALSE(Exists("/map.html"));

  // The channel administrator may write the channel's own pages.
  r = Call("ActionChannel.CreateAdditive",
           Channel(ch).Form("AdditiveList", std::to_string(channelPage)));
  // The same channel administrator may write a page that belongs to their own channel. The log
  // entry lists that page's ID.
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "附带发布开始\n附带发布完成！！\n");
  EXPECT_TRUE(Exists("/c/News/side.html"));
  EXPECT_EQ(LastLog(), "生成附带发布 | 所属频道编号：" + std::to_string(ch) + ";编号集合：" +
                           std::to_string(channelPage));

  // After signing in as the site administrator, the channel-0 page is written, with its CRLF line
  // ending intact.
  ASSERT_TRUE(FillAdminSession(conn(), host().Sess(), TestDb::kAdminName));
  r = Call("ActionChannel.CreateAdditive",
           Channel(0).Form("AdditiveList", std::to_string(sitePage)));
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())), "<no error>");
  EXPECT_EQ(Page("/map.html"), "<p>extra home</p>\r\n");
}

TEST_F(PublishCommandsTest, CreateIndexWritesTheSiteIndex) {
  RecordingResponse r = Call("ActionChannel.CreateIndex");
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "正在发布站点首页\n发布完成！！\n");
  EXPECT_EQ(OtherScripts(r.Body()),
            std::vector<std::string>{"setBackURL('/cms/xml/channel/index/view.asp')"});
  EXPECT_TRUE(Exists("/index.html"));
  EXPECT_EQ(LastLog(), "发布站点首页 | 成功发布");

  // A missing template is reported with the command's own names.
  std::filesystem::remove(site() + "/templates/index.html");
  r = Call("ActionChannel.CreateIndex");
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())),
            "ActionChannel.CreateIndex()-ActionArticle.DoPublicIndex() - T_IndexTemp.Parse() - "
            "attrTemplatePath | 生成首页-首页模板路径不存在！！请查看相关设置！！");
}

TEST_F(PublishCommandsTest, CloseAndOpenChangeOnlyTheFlag) {
  const int32_t ch = AddChannel("News", 0);
  // Closing and opening only flip IsClose, and each writes its own log entry.
  RecordingResponse r = Call("ActionChannel.CloseChannel", Channel(ch));
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "频道关闭开始\n频道关闭成功！！\n");
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ChannelView(ch)});
  EXPECT_EQ(Count("select IsClose from Channel where ChannelID = ?", {Variant(ch)}), 1);
  EXPECT_EQ(LastLog(), "关闭频道 | 编号：" + std::to_string(ch));

  r = Call("ActionChannel.OpenChannel", Channel(ch));
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "频道打开开始\n频道打开成功！！\n");
  EXPECT_EQ(Count("select IsClose from Channel where ChannelID = ?", {Variant(ch)}), 0);
  EXPECT_EQ(LastLog(), "打开频道 | 编号：" + std::to_string(ch));

  // A channel that does not exist: nothing changes, success all the same.
  r = Call("ActionChannel.CloseChannel", Channel(4242));
  EXPECT_EQ(Joined(ProgressLines(r.Body())), "频道关闭开始\n频道关闭成功！！\n");
  EXPECT_EQ(LastLog(), "关闭频道 | 编号：4242");

  // Without the right: the error-back form, its source prefixed.
  SignInAsChannelAdmin(ch, "AF001");
  // Here the failure takes a different path. Instead of progress lines, the response is an
  // error-back form whose source is joined with " - ", and the response is ended.
  r = Call("ActionChannel.OpenChannel", Channel(ch));
  EXPECT_NE(r.Body().find("action=\"/cms/other/errorBack.asp\""), std::string::npos);
  EXPECT_NE(r.Body().find("name=\"Source\" value=\"ActionChannel.OpenChannel() - Purview\""),
            std::string::npos)
      << r.Body();
  EXPECT_NE(r.Body().find("name=\"Description\" value=\"没有权限！\""), std::string::npos);
  EXPECT_TRUE(r.Ended());
}

TEST_F(PublishCommandsTest, CreateGeneratesOnlyUnpublishedArticles) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t published = AddArticle(ch, "done", true);
  const int32_t draft = AddArticle(ch, "draft");

  RecordingResponse r =
      Call("ActionArticle.Create", ArticleRequest(ch, "CreType", "sel", std::to_string(published)));
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "接收页面数据...\n<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，"
            "不允许生成，除非撤销发布</div>\n");
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ArticleList(ch)});

  const std::string list = std::to_string(published) + "," + std::to_string(draft);
  InProcessRequest request = ArticleRequest(ch, "CreType", "sel", list);
  request.Form("comeUrl", "/cms/list.asp?a='1'\\\n");
  r = Call("ActionArticle.Create", std::move(request));
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "接收页面数据...\n验证数据有效性...\n正在生成文章静态页...\n正在发布文章[" +
                std::to_string(draft) + "]\n生成文章静态页完成！！\n");
  EXPECT_EQ(OtherScripts(r.Body()),
            std::vector<std::string>{"setBackURL('/cms/list.asp?a=\\'1\\'\\\\')"});
  // Generation writes the page and its path but leaves IsRelease at 0. The log lists only the
  // draft, because the published article was filtered out.
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(draft)}), 0);
  EXPECT_EQ(Count("select count(*) from Article where ArticleID = ? and ArticlePath <> ''",
                  {Variant(draft)}),
            1);
  EXPECT_EQ(LastLog(), "生成文章 | 所属频道编号：" + std::to_string(ch) + ";编号集合：" +
                           std::to_string(draft));

  // Leaving out CreType produces the parameter error.
  r = Call("ActionArticle.Create", ArticleRequest(ch, "", "", std::to_string(draft)));
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())),
            "ActionArticle.Create()-CreType | 生成文章-类型不能为空，参数出错！");
}

TEST_F(PublishCommandsTest, PublicPublishesGeneratesAndRegeneratesTheIndexes) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t a = AddArticle(ch, "fresh");
  const int32_t b = AddArticle(ch, "old", true);

  RecordingResponse r =
      Call("ActionArticle.Public_", ArticleRequest(ch, "PubType", "sel", std::to_string(b)));
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "接收页面数据...\n<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，"
            "不需要再发布</div>\n");
  EXPECT_EQ(LastLog().find("发布文章"), std::string::npos);
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ArticleList(ch)});

  r = Call("ActionArticle.Public_",
           ArticleRequest(ch, "PubType", "sel", std::to_string(a) + "," + std::to_string(b)));
  // From a mixed list, only a is published. After its page, the channel index and the site index
  // are regenerated, and both then list it.
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "接收页面数据...\n验证数据有效性...\n正在发布文章...\n正在生成文章静态页...\n"
            "正在发布文章[" +
                std::to_string(a) +
                "]\n生成文章静态页完成！！\n正在发布频道首页...\n正在发布频道[News]\n"
                "频道首页发布完成！！\n正在发布站点首页...\n站点首页发布完成！！\n"
                "<div class='font_jingjie'>文章发布完成！！</div>\n");
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(a)}), 1);
  EXPECT_NE(Page("/c/News/index.html").find("<li>fresh</li>"), std::string::npos);
  EXPECT_NE(Page("/index.html").find("<li>fresh</li>"), std::string::npos);
  EXPECT_EQ(LastLog(),
            "发布文章 | 所属频道编号：" + std::to_string(ch) + ";编号集合：" + std::to_string(a));
}

TEST_F(PublishCommandsTest, UnPublicAllWithdrawsTheChannelButJournalsTheListedOnly) {
  host().App().Set("IsOpenContentSynchro", Variant("True"));
  const int32_t ch = AddChannel("News", 0);
  const int32_t listed = AddArticle(ch, "listed", true);
  const int32_t other = AddArticle(ch, "other", true);
  const int32_t draft = AddArticle(ch, "draft");
  // Every article in the channel gets a PublicTime, so the test can see the withdrawal clear it.
  conn().Execute("update Article set PublicTime = ? where ChannelID = ?",
                 {Variant(DateTime::Now()), Variant(ch)});

  RecordingResponse r = Call(
      "ActionArticle.UnPublic_",
      ArticleRequest(ch, "PubType", "all", std::to_string(listed) + "," + std::to_string(draft)));
  EXPECT_EQ(
      Joined(ProgressLines(r.Body())),
      "接收页面数据\n验证数据有效性...\n正在撤销发布...\n撤销发布完成！！\n形成同步信息...\n");
  EXPECT_EQ(Count("select count(*) from Article where IsRelease <> 0 or PublicTime is not null"),
            0);
  EXPECT_EQ(Count("select count(*) from SynchroInfo where SynchroType = 2"), 1);
  // The only journal row belongs to the listed article.
  EXPECT_EQ(Count("select ArticleID from SynchroInfo where SynchroType = 2"), listed);
  EXPECT_EQ(LastLog(), "撤销发布文章 | 所属频道编号：" + std::to_string(ch) + ";编号集合：" +
                           std::to_string(listed));
  EXPECT_EQ(OtherScripts(r.Body()), std::vector<std::string>{ArticleList(ch)});
  (void)other;

  // Nothing published among the listed: the note and no log.
  r = Call("ActionArticle.UnPublic_", ArticleRequest(ch, "PubType", "sel", std::to_string(draft)));
  EXPECT_EQ(Joined(ProgressLines(r.Body())),
            "接收页面数据\n<div class='font_jingjie'>注意：您选中的文章都处于未发布状态，"
            "不需要撤销发布</div>\n");
}

TEST_F(PublishCommandsTest, UnPublicSelWithdrawsOnlyTheListed) {
  const int32_t ch = AddChannel("News", 0);
  const int32_t listed = AddArticle(ch, "listed", true);
  const int32_t other = AddArticle(ch, "other", true);
  RecordingResponse r =
      Call("ActionArticle.UnPublic_", ArticleRequest(ch, "PubType", "SEL", std::to_string(listed)));
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(listed)}), 0);
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(other)}), 1);
  EXPECT_EQ(Count("select count(*) from SynchroInfo"), 0);  // synchronisation is off

  // An empty PubType is rejected, and "other" stays published.
  r = Call("ActionArticle.UnPublic_", ArticleRequest(ch, "PubType", "", std::to_string(other)));
  EXPECT_EQ(ErrorLines(ProgressLines(r.Body())),
            "ActionArticle.UnPublic_()-PubType | 撤销发布文章-类型不能为空，参数出错！");
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(other)}), 1);
}

// A channel administrator cannot reach another channel's articles by listing them.
TEST_F(PublishCommandsTest, ArticlesOfAnotherChannelNeedTheirOwnRight) {
  const int32_t mine = AddChannel("Mine", 0);
  const int32_t theirs = AddChannel("Theirs", 0);
  const int32_t foreign = AddArticle(theirs, "foreign");
  const int32_t foreignPublished = AddArticle(theirs, "foreign published", true);
  // The administrator signs in for Mine, and each request names Mine as the channel but lists
  // articles from Theirs.
  SignInAsChannelAdmin(mine, "AF001");

  struct Case {
    const char* command;
    const char* typeName;
    int32_t article;
    const char* source;
  };
  const Case cases[] = {
      {"ActionArticle.Create", "CreType", foreign, "ActionArticle.Create()-Purview"},
      {"ActionArticle.Public_", "PubType", foreign, "ActionArticle.Public_()-Purview"},
      {"ActionArticle.UnPublic_", "PubType", foreignPublished, "ActionArticle.UnPublic_()-Purview"},
  };
  for (const Case& c : cases) {
    RecordingResponse r =
        Call(c.command, ArticleRequest(mine, c.typeName, "sel", std::to_string(c.article)));
    // Only the source prefix is compared, since the descriptions differ between the commands.
    EXPECT_EQ(ErrorLines(ProgressLines(r.Body())).substr(0, std::string(c.source).size()), c.source)
        << c.command;
  }
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(foreign)}), 0);
  EXPECT_EQ(Count("select IsRelease from Article where ArticleID = ?", {Variant(foreignPublished)}),
            1);
  // None of the three commands changed any flag or wrote any page.
  EXPECT_EQ(Count("select count(*) from Article where ArticlePath <> ''"), 0);
}

}  // namespace
}  // namespace tavro::test
