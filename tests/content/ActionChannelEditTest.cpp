// Adding and changing channels, and the parent-path query, through the in-process host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChannelFixture.h"
#include "platform/CmsError.h"
#include "support/Expect.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Builds the exact body expected from an insert: one script that adds the new node to the
// left-frame tree when the parent node is found and its last child already has child nodes, then a
// script that opens the channel's view page. nameLiteral and detailLiteral are inserted as given,
// so callers pass them already escaped for a single-quoted literal.
std::string InsertScripts(int parentID, int id, const std::string& nameLiteral,
                          const std::string& detailLiteral) {
  return Script("var parentNode=parent.leftFrame.deeptree.FindNode(" + std::to_string(parentID) +
                "); if(parentNode && parentNode.lastChild.childNodes.length>0){     "
                "parent.leftFrame.deeptree.AddChild('" +
                std::to_string(id) + "','" + nameLiteral + "',parentNode,'" + detailLiteral +
                "');  } ") +
         Script("setURL('/cms/xml/channel/view.asp?ChannelID=" + std::to_string(id) + "')");
}

using ChannelInsert = ChannelTest;

TEST_F(ChannelInsert, TopLevelChannelsGetAncestorZeroAndTheLastPlace) {
  const int first = AddChannel("新闻", 0);
  // The first channel's columns are joined with "|" so that one comparison later shows none of
  // them changed.
  const std::string firstRow = Text(first, "ChannelName") + "|" + Text(first, "Order_") + "|" +
                               Text(first, "HasChild") + "|" + Text(first, "AncestorIDs");
  const int second = AddChannel("体育", 0);

  // A second top-level channel gets ancestor list "0", parent 0, no children and the place after
  // the first one.
  EXPECT_EQ(Text(second, "AncestorIDs"), "0");
  EXPECT_EQ(Int(second, "Order_"), 2);
  EXPECT_EQ(Int(second, "ParentID"), 0);
  EXPECT_EQ(Int(second, "HasChild"), 0);
  // The first channel is untouched.
  EXPECT_EQ(Text(first, "ChannelName") + "|" + Text(first, "Order_") + "|" +
                Text(first, "HasChild") + "|" + Text(first, "AncestorIDs"),
            firstRow);
  // The log entry names the new id and name.
  EXPECT_EQ(LastLog(), "新增频道 | 编号：" + std::to_string(second) + ";名称：体育");
}

TEST_F(ChannelInsert, StoresEveryPostedField) {
  // Only IsClose, IsPublicBy and NamedRule are changed here; the remaining values asserted below
  // come from the form AddForm builds.
  const int id = AddChannel("新闻", 0, "/news", "/news/upload",
                            {{"IsClose", "1"}, {"IsPublicBy", "0"}, {"NamedRule", "3"}});
  EXPECT_EQ(Text(id, "ChannelName"), "新闻");
  EXPECT_EQ(Text(id, "ChannelPath"), "/news");
  EXPECT_EQ(Text(id, "ImagePath"), "/news/upload");
  EXPECT_EQ(Int(id, "NamedRule"), 3);
  EXPECT_EQ(Text(id, "FileExpend"), ".html");
  EXPECT_EQ(Int(id, "TitleListNum"), 20);
  EXPECT_EQ(Text(id, "IndexPage"), "index.html");
  EXPECT_EQ(Text(id, "IndexTemplate"), "/templates/list.html");
  EXPECT_EQ(Text(id, "DetailTemplate"), "/templates/detail.html");
  EXPECT_EQ(Int(id, "IsClose"), 1);
  EXPECT_EQ(Int(id, "StateAfterAdd"), 2);
  EXPECT_EQ(Int(id, "IndexCount"), 3);
  EXPECT_EQ(Int(id, "IsPublicBy"), 0);
  EXPECT_EQ(Int(id, "HasChild"), 0);
  // Adding a channel makes no folder.
  EXPECT_FALSE(fs::exists(site() + "/news"));
}

TEST_F(ChannelInsert, AncestorListsFollowTheParentAndParentsGetHasChild) {
  // a is at the top, b and b2 are under a, and c is under b, so a and b gain children while c
  // stays a leaf.
  const int a = AddChannel("a", 0);
  const int b = AddChannel("b", a);
  const int c = AddChannel("c", b);
  const int b2 = AddChannel("b2", a);

  EXPECT_EQ(Text(a, "AncestorIDs"), "0");
  // A child's ancestor list is its parent's list followed by the parent's id.
  EXPECT_EQ(Text(b, "AncestorIDs"), "0," + std::to_string(a));
  EXPECT_EQ(Text(c, "AncestorIDs"), "0," + std::to_string(a) + "," + std::to_string(b));
  EXPECT_EQ(Int(a, "HasChild"), 1);
  EXPECT_EQ(Int(b, "HasChild"), 1);
  EXPECT_EQ(Int(c, "HasChild"), 0);
  // Children of a are numbered in insertion order, so b2 follows b.
  EXPECT_EQ(Positions(a), std::to_string(b) + ":1 " + std::to_string(b2) + ":2");
  EXPECT_EQ(Int(c, "Order_"), 1);
}

TEST_F(ChannelInsert, AParentWithAnEmptyAncestorListGivesItsOwnIdAlone) {
  const int p = AddChannel("p", 0);
  // The parent's ancestor list is blanked out to see how the insert treats an empty list.
  conn().Execute("update Channel set AncestorIDs = '  ' where ChannelID = ?", {Variant(p)});
  const int child = AddChannel("child", p);
  // A blank list counts as empty, so the child gets the parent id alone; with p = 5 the result is
  // "5", not "  ,5".
  EXPECT_EQ(Text(child, "AncestorIDs"), std::to_string(p));
}

TEST_F(ChannelInsert, AnswerScriptsKeepQuotesAndBackslashesInsideTheirLiterals) {
  struct Case {
    std::string name;
    std::string literal;
  };
  // Each name is paired with how it must appear inside a single-quoted script literal: quotes and
  // backslashes get a backslash, "<" and ">" become \x3C and \x3E so the text cannot close the
  // script element, and CR LF become \r\n.
  const Case cases[] = {
      {"新闻", "新闻"},
      {"Tom's", "Tom\\'s"},
      {"C:\\web\\", "C:\\\\web\\\\"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a</script><script>x()", "a\\x3C/script\\x3E\\x3Cscript\\x3Ex()"},
      {"two\r\nlines", "two\\r\\nlines"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int parent = 0;
    const std::string folder = "/c/x" + std::to_string(++n);  // a folder of its own
    RecordingResponse r = Call(
        "ActionChannel.Insert",
        FormOf(AddForm(c.name, parent, folder, "/up/x", {{"DetailTemplate", "/t/it's.html"}})));
    // The new channel is taken to be the one with the highest id.
    const int id = static_cast<int>(conn().Scalar("select max(ChannelID) from Channel").ToInt64());
    // The whole answer is compared, and the apostrophe in DetailTemplate must be escaped as well.
    EXPECT_EQ(r.Body(), InsertScripts(parent, id, c.literal, "/t/it\\'s.html")) << c.name;
    // The stored name keeps the raw text; escaping applies only to the answer.
    EXPECT_EQ(Text(id, "ChannelName"), c.name);
  }
}

TEST_F(ChannelInsert, ChecksComeInOrderAndAddNothing) {
  const int parent = AddChannel("p", 0);
  struct Case {
    const char* what;
    Fields change;
    std::string error;
  };
  // The cases blank fields in an order that makes each check the first one to fail, so together
  // they fix the order: name, folder, upload folder, index page, an existing parent, a numeric
  // parent, then numeric overflow.
  const Case cases[] = {
      {"everything empty",
       {{"ChannelName", ""}, {"ChannelPath", ""}, {"ImagePath", ""}, {"IndexPage", ""}},
       "ActionChannel.Insert()-ChannelName | 新增频道-频道名不能为空！"},
      {"no folder",
       {{"ChannelPath", ""}, {"ImagePath", ""}, {"IndexPage", ""}},
       "ActionChannel.Insert()-ChannelPath | 新增频道-频道目录不能为空！"},
      {"no upload folder",
       {{"ImagePath", ""}, {"IndexPage", ""}},
       "ActionChannel.Insert()-ImagePath | 新增频道-频道上传目录不能为空！"},
      {"no index page",
       {{"IndexPage", ""}},
       "ActionChannel.Insert()-IndexPage | 新增频道-频道首页名不能为空！"},
      {"no such parent",
       {{"ParentID", "4242"}},
       "ActionChannel.Insert()-rs | 新增频道-记录集为空:新增频道过程，提取祖先编号，运行出错！"},
      {"parent not a number", {{"ParentID", "abc"}}, "ActionChannel.Insert()-ParentID | "},
      {"16-bit field too large",
       {{"TitleListNum", "40000"}},
       "ActionChannel.Insert()-TitleListNum | 新增频道-溢出"},
  };
  for (const Case& c : cases) {
    const int64_t before = ChannelCount();
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm("x", parent, "/c/x", "/up/x", c.change)));
    const std::string error = ErrorOf(r.Body());
    // The reader's own description of a type mismatch is not ours to fix; the start is.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    // A failed check must leave the channel count unchanged.
    EXPECT_EQ(ChannelCount(), before) << c.what;
  }
  // No failed insert marks the parent as having children.
  EXPECT_EQ(Int(parent, "HasChild"), 0);
}

TEST_F(ChannelInsert, NeedsTheSuperAdministratorAndReadsTheFormFirst) {
  const int news = AddChannel("news", 0);
  // A channel administrator is not the super administrator, so the insert is refused.
  SignInAsChannelAdmin(news);
  const int64_t before = ChannelCount();
  RecordingResponse refused =
      Call("ActionChannel.Insert", FormOf(AddForm("x", news, "/c/x", "/up/x")));
  EXPECT_EQ(ErrorOf(refused.Body()), "ActionChannel.Insert()-Purview | 新增频道-没有权限！");
  // The fields are read before the right is checked.
  RecordingResponse badNumber = Call(
      "ActionChannel.Insert", FormOf(AddForm("x", news, "/c/x", "/up/x", {{"ParentID", "abc"}})));
  // A bad number is reported before the missing right, which shows the form is read first; rfind
  // at 0 is a starts-with check.
  EXPECT_EQ(ErrorOf(badNumber.Body()).rfind("ActionChannel.Insert()-ParentID | ", 0), 0u);
  EXPECT_EQ(ChannelCount(), before);

  // With no session at all, the insert is refused in the same way.
  host().Sess().Clear();  // signed out
  RecordingResponse visitor =
      Call("ActionChannel.Insert", FormOf(AddForm("x", 0, "/c/x", "/up/x")));
  EXPECT_EQ(ErrorOf(visitor.Body()), "ActionChannel.Insert()-Purview | 新增频道-没有权限！");
  EXPECT_EQ(ChannelCount(), before);
}

TEST_F(ChannelInsert, WritesTheJournalEntryWhenContentSynchronisationIsOn) {
  // With synchronisation on, each new channel leaves one SynchroInfo row of type 3; with it off,
  // none.
  host().App().Set("IsOpenContentSynchro", Variant("True"));
  const int id = AddChannel("news", 0);
  EXPECT_EQ(Count("select count(*) from SynchroInfo where SynchroType = 3 and ChannelID = ?",
                  {Variant(id)}),
            1);
  host().App().Set("IsOpenContentSynchro", Variant("False"));
  const int other = AddChannel("sport", 0);
  EXPECT_EQ(Count("select count(*) from SynchroInfo where ChannelID = ?", {Variant(other)}), 0);
}

// ---- Update ----

class ChannelUpdate : public ChannelTest {
 protected:
  // Returns the default edit form for channel id with each change applied: a field already present
  // takes the new value, and a key not in the defaults is appended. Example: {{"ParentID","0"}} is
  // appended, since ParentID is not among the defaults.
  static Fields EditForm(int id, const Fields& change = {}) {
    Fields f = {{"ChannelID", std::to_string(id)},
                {"ChannelName", "新闻中心"},
                {"NamedRule", "2"},
                {"FileExpend", ".htm"},
                {"TitleListNum", "15"},
                {"IndexPage", "index.html"},
                {"IndexTemplate", "/templates/list2.html"},
                {"DetailTemplate", "/templates/detail2.html"},
                {"StateAfterAdd", "1"},
                {"IndexCount", "5"},
                {"IsPublicBy", "0"}};
    for (const auto& [key, value] : change) {
      for (auto& field : f) {
        if (field.first == key) field.second = value;
      }
      bool found = false;
      for (auto& field : f) found = found || field.first == key;
      if (!found) f.emplace_back(key, value);
    }
    return f;
  }

  // Creates the missing parent folders, then writes a small file so that the path exists.
  static void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "page";
  }
};

TEST_F(ChannelUpdate, AnExtensionWithoutItsDotOrWithOtherCharactersIsRefused) {
  const int id = AddChannel("news", 0, "/news", "/news/up");
  const int64_t before = Count("select count(*) from Channel");
  // Refused extensions: no dot, empty, a dot alone, an inner space, a slash, a trailing slash, and
  // one with eleven characters after the dot.
  for (const char* bad : {"html", "", ".", ".ht ml", "./x", ".html/", ".abcdefghijk"}) {
    RecordingResponse added =
        Call("ActionChannel.Insert", FormOf(AddForm("x", 0, "/x", "/x/up", {{"FileExpend", bad}})));
    EXPECT_EQ(ErrorOf(added.Body()),
              "ActionChannel.Insert()-FileExpend | "
              "新增频道-文章扩展名不正确，应为点加字母或数字，如“.html”！")
        << bad;
    RecordingResponse changed =
        Call("ActionChannel.Update", FormOf(EditForm(id, {{"FileExpend", bad}})));
    // The update's message is only required to name FileExpend, and the stored extension must stay
    // as added.
    EXPECT_NE(ErrorOf(changed.Body()).find("FileExpend"), std::string::npos) << bad;
    EXPECT_EQ(Text(id, "FileExpend"), ".html") << bad;
  }
  // None of the refused inserts added a channel.
  EXPECT_EQ(Count("select count(*) from Channel"), before);
  RecordingResponse ok =
      Call("ActionChannel.Update", FormOf(EditForm(id, {{"FileExpend", ".shtml"}})));
  EXPECT_EQ(ErrorOf(ok.Body()), "<no error>");
  EXPECT_EQ(Text(id, "FileExpend"), ".shtml");
}

TEST_F(ChannelUpdate, ChangesTheSettingsButNotTheTreeFoldersOrClosedFlag) {
  const int parent = AddChannel("p", 0);
  const int id = AddChannel("news", parent, "/news", "/news/up", {{"IsClose", "1"}});
  // ParentID, the folders and IsClose are posted too, to show the update ignores them.
  RecordingResponse r =
      Call("ActionChannel.Update", FormOf(EditForm(id, {{"ParentID", "0"},
                                                        {"ChannelPath", "/elsewhere"},
                                                        {"ImagePath", "/elsewhere/up"},
                                                        {"IsClose", "0"}})));
  const std::string sid = std::to_string(id);
  // The answer renames the tree node and reopens the view page.
  EXPECT_EQ(r.Body(), Script("parent.leftFrame.deeptree.UpdateNode(" + sid +
                             ",'新闻中心','/templates/detail2.html');") +
                          Script("setURL('/cms/xml/channel/view.asp?ChannelID=" + sid + "')"));
  EXPECT_EQ(Text(id, "ChannelName"), "新闻中心");
  EXPECT_EQ(Int(id, "NamedRule"), 2);
  EXPECT_EQ(Text(id, "FileExpend"), ".htm");
  EXPECT_EQ(Int(id, "TitleListNum"), 15);
  EXPECT_EQ(Text(id, "IndexTemplate"), "/templates/list2.html");
  EXPECT_EQ(Text(id, "DetailTemplate"), "/templates/detail2.html");
  EXPECT_EQ(Int(id, "StateAfterAdd"), 1);
  EXPECT_EQ(Int(id, "IndexCount"), 5);
  EXPECT_EQ(Int(id, "IsPublicBy"), 0);
  // The parent, folders, closed flag and ancestor list keep the values they had when the channel
  // was added.
  EXPECT_EQ(Int(id, "ParentID"), parent);
  EXPECT_EQ(Text(id, "ChannelPath"), "/news");
  EXPECT_EQ(Text(id, "ImagePath"), "/news/up");
  EXPECT_EQ(Int(id, "IsClose"), 1);
  EXPECT_EQ(Text(id, "AncestorIDs"), "0," + std::to_string(parent));
  EXPECT_EQ(LastLog(), "修改频道 | 编号：" + sid + ";名称：新闻中心");
}

TEST_F(ChannelUpdate, ScriptKeepsAQuoteOrBackslashInsideItsLiteral) {
  const int id = AddChannel("news", 0);
  RecordingResponse r = Call(
      "ActionChannel.Update",
      FormOf(EditForm(id, {{"ChannelName", "O'Brien\\news"}, {"DetailTemplate", "/t/a'b.html"}})));
  // Only the first script is compared, up to and including "</script>", which is nine characters
  // long.
  EXPECT_EQ(r.Body().substr(0, r.Body().find("</script>") + 9),
            Script("parent.leftFrame.deeptree.UpdateNode(" + std::to_string(id) +
                   ",'O\\'Brien\\\\news','/t/a\\'b.html');"));
  EXPECT_EQ(Text(id, "ChannelName"), "O'Brien\\news");
}

TEST_F(ChannelUpdate, ANewIndexPageRemovesTheOldPagesOnly) {
  const int id = AddChannel("news", 0, "/news", "/news/up");
  const std::string dir = site() + "/news/";
  // Pages named index.html, index_2.html, index_3.html and indexold.html must go; index.htm,
  // other.html, list_2.html and the copy in the subfolder must stay.
  for (const char* name : {"index.html", "index_2.html", "index_3.html", "indexold.html",
                           "index.htm", "other.html", "list_2.html"}) {
    Touch(dir + name);
  }
  Touch(dir + "sub/index_2.html");
  RecordingResponse r =
      Call("ActionChannel.Update", FormOf(EditForm(id, {{"IndexPage", "default.htm"}})));
  EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
  EXPECT_EQ(Text(id, "IndexPage"), "default.htm");
  // Removed are the files in the channel folder itself whose names start with the old stem and end
  // in the old extension.
  for (const char* gone : {"index.html", "index_2.html", "index_3.html", "indexold.html"}) {
    EXPECT_FALSE(fs::exists(dir + gone)) << gone;
  }
  for (const char* kept : {"index.htm", "other.html", "list_2.html", "sub/index_2.html"}) {
    EXPECT_TRUE(fs::exists(dir + kept)) << kept;
  }
}

TEST_F(ChannelUpdate, ANewIndexPageWithNoOldPagesJustUpdates) {
  // Changing the index page works when the folder does not exist and again when it exists with no
  // pages.
  const int id = AddChannel("news", 0, "/news", "/news/up");  // no folder yet
  RecordingResponse r =
      Call("ActionChannel.Update", FormOf(EditForm(id, {{"IndexPage", "default.htm"}})));
  EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
  EXPECT_EQ(Text(id, "IndexPage"), "default.htm");

  fs::create_directories(site() + "/news");  // a folder without pages
  r = Call("ActionChannel.Update", FormOf(EditForm(id, {{"IndexPage", "home.html"}})));
  EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
  EXPECT_EQ(Text(id, "IndexPage"), "home.html");
}

TEST_F(ChannelUpdate, AChannelThatDoesNotExistFailsWithTheOldPagesError) {
  const int id = AddChannel("news", 0);
  const int64_t logs = Count("select count(*) from Log");
  {
    // A channel that does not exist raises CmsError 8004 from the old-pages step rather than
    // answering an error page.
    const CmsError e =
        ExpectCmsError([&] { Call("ActionChannel.Update", FormOf(EditForm(id + 100))); }, 8004);
    EXPECT_EQ(e.Source(), "objChannel.IndexPage");
    EXPECT_EQ(e.Description(), "页面原有文件删除出错！");
  }
  // The existing channel is unchanged and no log row was written.
  EXPECT_EQ(Text(id, "ChannelName"), "news");
  EXPECT_EQ(Count("select count(*) from Log"), logs);
}

TEST_F(ChannelUpdate, OldPagesThatCannotBeRemovedLeaveTheChannelAsItWas) {
  const int id = AddChannel("news", 0, "/news", "/news/up");
  // A folder outside the web root is never touched: its pages count as not removable.
  conn().Execute("update Channel set ChannelPath = '/../outside' where ChannelID = ?",
                 {Variant(id)});
  {
    const CmsError e = ExpectCmsError(
        [&] {
          Call("ActionChannel.Update", FormOf(EditForm(id, {{"IndexPage", "a.html"}})));
        },
        8004);
    EXPECT_EQ(e.Source(), "objChannel.IndexPage");
  }
  // Because the removal failed, neither the index page nor the name changed.
  EXPECT_EQ(Text(id, "IndexPage"), "index.html");
  EXPECT_EQ(Text(id, "ChannelName"), "news");
}

TEST_F(ChannelUpdate, ChecksAndRights) {
  const int id = AddChannel("news", 0);
  struct Case {
    const char* what;
    Fields change;
    std::string error;
  };
  // Each case must fail with exactly its message and leave the channel's name unchanged.
  const Case cases[] = {
      {"no name",
       {{"ChannelName", ""}, {"IndexPage", ""}},
       "ActionChannel.Update()-ChannelName | 修改频道-频道名不能为空！"},
      {"no index page",
       {{"IndexPage", ""}},
       "ActionChannel.Update()-IndexPage | 修改频道-频道首页不能为空！"},
      {"16-bit overflow",
       {{"IndexCount", "32768"}},
       "ActionChannel.Update()-IndexCount | 修改频道-溢出"},
  };
  for (const Case& c : cases) {
    RecordingResponse r = Call("ActionChannel.Update", FormOf(EditForm(id, c.change)));
    EXPECT_EQ(ErrorOf(r.Body()), c.error) << c.what;
    EXPECT_EQ(Text(id, "ChannelName"), "news") << c.what;
  }

  SignInAsChannelAdmin(id);
  // The right is checked before the fields are read.
  RecordingResponse r = Call("ActionChannel.Update", FormOf(EditForm(id, {{"ChannelID", "abc"}})));
  // This is the reverse of insert, where a bad field is reported before the missing right.
  EXPECT_EQ(ErrorOf(r.Body()), "ActionChannel.Update()-Purview | 修改频道-没有权限！");
  EXPECT_EQ(Text(id, "ChannelName"), "news");
}

TEST_F(ChannelUpdate, WritesOneChangeEntryWhenContentSynchronisationIsOn) {
  const int id = AddChannel("news", 0);
  // The flag is set as a boolean here, where the insert test uses the string "True".
  host().App().Set("IsOpenContentSynchro", Variant(true));
  Call("ActionChannel.Update", FormOf(EditForm(id)));
  Call("ActionChannel.Update", FormOf(EditForm(id, {{"ChannelName", "again"}})));
  // Two updates leave one type 4 row for the channel.
  EXPECT_EQ(Count("select count(*) from SynchroInfo where SynchroType = 4 and ChannelID = ?",
                  {Variant(id)}),
            1);
}

// ---- GetParentPath ----

TEST_F(ChannelTest, ParentPathAnswersTheFoldersAsXml) {
  // The folders hold an apostrophe, an ampersand and angle brackets so the XML attributes must
  // escape them.
  const int id = AddChannel("news", 0, "/news/it's & more", "/up/<x>");
  host().Sess().Clear();  // no right needed
  RecordingResponse r = Call("ActionChannel.GetParentPath",
                             InProcessRequest().Query("ChannelID", std::to_string(id)));
  EXPECT_EQ(r.ContentType(), "text/xml");
  EXPECT_EQ(r.CharSet(), "GB2312");
  // The attributes are single-quoted, so the apostrophe becomes &apos; along with &amp;, &lt; and
  // &gt;.
  EXPECT_EQ(r.Body(),
            "<?xml version='1.0' encoding='GB2312'?><node ChannelPath='/news/it&apos;s &amp; "
            "more' ImagePath='/up/&lt;x&gt;' />");
}

TEST_F(ChannelTest, ParentPathOfAMissingChannelAnswersTheErrorBackForm) {
  RecordingResponse r =
      Call("ActionChannel.GetParentPath", InProcessRequest().Query("ChannelID", "4242"));
  // A missing channel answers an error, writes no node element and ends the response.
  EXPECT_NE(ErrorOf(r.Body()), "<no error>");
  EXPECT_EQ(r.Body().find("<node"), std::string::npos);
  EXPECT_TRUE(r.Ended());
}

}  // namespace
}  // namespace tavro::test
