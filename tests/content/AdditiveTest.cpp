// Extra pages of a channel or of the site: the record class and the three commands.

#include <gtest/gtest.h>

#include <string>

#include "ArticleSite.h"
#include "content/D_Additive.h"

namespace tavro::test {
namespace {

// Fixture that adds two channels, each with its own site path and upload folder, so that name
// uniqueness and the delete redirect can be checked per channel.
class Additive : public ArticleSite {
 protected:
  void SetUp() override {
    ArticleSite::SetUp();
    if (IsSkipped()) return;
    news_ = AddChannel("新闻", "/news", "/upload/news/");
    sport_ = AddChannel("体育", "/sport", "/upload/sport/");
  }

  // Field order matters: tests edit the result by index, with 2 as the template and 4 as
  // IsPublicBy. AdditiveID is appended only when it is 0 or more. The default -1 leaves it out for
  // Insert, while 0 sends "0", which Update rejects as empty.
  static Fields Form(const std::string& name, int channelID, const std::string& fileName,
                     int additiveID = -1) {
    Fields f = {{"AdditiveName", name},
                {"ChannelID", std::to_string(channelID)},
                {"AdditiveTemplate", "/templates/side.html"},
                {"FileName", fileName},
                {"IsPublicBy", "1"}};
    if (additiveID >= 0) f.emplace_back("AdditiveID", std::to_string(additiveID));
    return f;
  }

  // "name|channel|template|file|flag" of the extra pages by id.
  std::string Rows() {
    // Rows come out in id order, which is insert order, and the flag is rendered as an integer.
    std::string out;
    RecordSet rs = conn().Query(
        "select AdditiveName, ChannelID, AdditiveTemplate, FileName, IsPublicBy from Additive "
        "order by AdditiveID");
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!out.empty()) out += ' ';
      out += rs.Text(0) + "|" + rs.Text(1) + "|" + rs.Text(2) + "|" + rs.Text(3) + "|" +
             std::to_string(rs.Int(4));
    }
    return out;
  }

  int news_ = 0, sport_ = 0;
};

// A successful insert replies with an empty body. The new id is read back as the largest
// AdditiveID and checked in the log line.
TEST_F(Additive, InsertStoresThePageWritesNothingAndLogs) {
  RecordingResponse r =
      Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "side.html")));
  EXPECT_EQ(r.Body(), "");
  EXPECT_EQ(Rows(), "侧栏|" + std::to_string(news_) + "|/templates/side.html|side.html|1");
  const int id = static_cast<int>(Count("select max(AdditiveID) from Additive"));
  EXPECT_EQ(LastLog(), "新增附带发布 | 编号：" + std::to_string(id) + ";名称：侧栏;所属频道：" +
                           std::to_string(news_));
}

// A name that already exists in news_ is rejected there, but the same name is accepted for sport_,
// so two rows exist in the end.
TEST_F(Additive, NamesAreUniqueWithinAChannel) {
  Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "side.html")));
  EXPECT_EQ(ErrorBackOf(
                Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "b.html"))).Body()),
            "ActionAdditive.Insert()-AdditiveName | 新增附带发布-附带发布名称已经存在！");
  EXPECT_EQ(
      ErrorBackOf(
          Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", sport_, "b.html"))).Body()),
      "<no error>");
  EXPECT_EQ(Count("select count(*) from Additive"), 2);
}

// None of these calls may change the stored rows. An empty name is reported before an empty file
// name. Update with id 0 fails on the id. Renaming side to 页脚 collides with the other page of the
// same channel. A file name that climbs out of the channel path /news is rejected, and the message
// shows the joined path.
TEST_F(Additive, InsertAndUpdateChecks) {
  Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "side.html")));
  Call("ActionChannelAdditive.Insert", FormOf(Form("页脚", news_, "foot.html")));
  // side was inserted first, so it has the smallest id.
  const int side = static_cast<int>(Count("select min(AdditiveID) from Additive"));
  const std::string before = Rows();
  struct Case {
    const char* command;
    Fields form;
    std::string error;
  };
  const Case cases[] = {
      {"ActionChannelAdditive.Insert", Form("", news_, ""),
       "ActionAdditive.Insert()-AdditiveName | 新增附带发布-附带发布名不能为空！"},
      {"ActionChannelAdditive.Insert", Form("x", news_, ""),
       "ActionAdditive.Insert()-FileName | 新增附带发布-附带发布文件名不能为空！"},
      {"ActionChannelAdditive.Update", Form("x", news_, "", 0),
       "ActionAdditive.Update()-AdditiveID | 修改附带发布-附带发布编号不能为空！"},
      {"ActionChannelAdditive.Update", Form("x", news_, "", side),
       "ActionAdditive.Update()-FileName | 修改附带发布-附带发布文件名不能为空！"},
      {"ActionChannelAdditive.Update", Form("页脚", news_, "x.html", side),
       "ActionAdditive.Update()-AdditiveName | 修改附带发布-附带发布名称已经存在！"},
      {"ActionChannelAdditive.Insert", Form("x", news_, "../../../../etc/x.html"),
       "ActionAdditive.Insert()-FileName | "
       "新增附带发布-路径超出网站根目录：/news/../../../../etc/x.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorBackOf(Call(c.command, FormOf(c.form)).Body()), c.error);
  }
  EXPECT_EQ(Rows(), before);
}

// Update ignores the channel sent in the form: the row keeps news_, yet the log names sport_ from
// the form. Keeping its own name does not trip the uniqueness check.
TEST_F(Additive, UpdateKeepsTheChannelAndMayKeepItsName) {
  Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "side.html")));
  const int side = static_cast<int>(Count("select max(AdditiveID) from Additive"));
  Fields f = Form("侧栏", sport_, "side2.html", side);
  // Index 4 is IsPublicBy and index 2 is the template, following the order in Form.
  f[4].second = "0";  // IsPublicBy
  f[2].second = "/templates/side2.html";
  RecordingResponse r = Call("ActionChannelAdditive.Update", FormOf(f));
  EXPECT_EQ(r.Body(), "");
  EXPECT_EQ(Rows(), "侧栏|" + std::to_string(news_) + "|/templates/side2.html|side2.html|0");
  EXPECT_EQ(LastLog(), "修改附带发布 | 编号：" + std::to_string(side) + ";名称：侧栏;所属频道：" +
                           std::to_string(sport_));
}

// ChannelID 0 redirects to the site-wide channel index, while any other channel redirects to that
// channel's view. A request without AdditiveID is rejected.
TEST_F(Additive, DeleteRedirectsToTheChannelOrTheSiteView) {
  // This file stands in for an already published page, to show that deleting the record leaves it
  // on disk.
  WriteSiteFile("/foot.html", "generated");
  Call("ActionChannelAdditive.Insert", FormOf(Form("页脚", 0, "foot.html")));
  Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "side.html")));
  const int foot = static_cast<int>(Count("select min(AdditiveID) from Additive"));
  const int side = static_cast<int>(Count("select max(AdditiveID) from Additive"));

  RecordingResponse site =
      Call("ActionChannelAdditive.Delete",
           InProcessRequest().Query("ChannelID", "0").Query("AdditiveID", std::to_string(foot)));
  EXPECT_EQ(site.Status(), 302);
  EXPECT_EQ(site.RedirectUrl(), "/cms/xml/channel/index/view.asp");
  EXPECT_EQ(LastLog(), "删除附带发布 | 编号：" + std::to_string(foot) + ";所属频道：0");
  // The generated file stays.
  EXPECT_TRUE(SiteFileExists("/foot.html"));

  RecordingResponse channel =
      Call("ActionChannelAdditive.Delete", InProcessRequest()
                                               .Query("ChannelID", std::to_string(news_))
                                               .Query("AdditiveID", std::to_string(side)));
  EXPECT_EQ(channel.RedirectUrl(), "/cms/xml/channel/view.asp?ChannelID=" + std::to_string(news_));
  EXPECT_EQ(Rows(), "");

  EXPECT_EQ(
      ErrorBackOf(
          Call("ActionChannelAdditive.Delete", InProcessRequest().Query("ChannelID", "0")).Body()),
      "ActionAdditive.Delete()-AdditiveID | 删除附带发布-附带发布编号不能为空！");
}

TEST_F(Additive, CommandsNeedTheSuperAdministrator) {
  // A clerk holding a channel permission is still refused both commands, and no row is stored.
  SignInAsClerk(news_, "AF001");
  EXPECT_EQ(ErrorBackOf(
                Call("ActionChannelAdditive.Insert", FormOf(Form("侧栏", news_, "s.html"))).Body()),
            "ActionAdditive.Insert()-Purview | 新增附带发布-没有权限！");
  EXPECT_EQ(
      ErrorBackOf(
          Call("ActionChannelAdditive.Delete", InProcessRequest().Query("AdditiveID", "1")).Body()),
      "ActionAdditive.Delete()-Purview | 删除附带发布-没有权限！");
  EXPECT_EQ(Rows(), "");
}

// The record class escapes all five XML special characters and renders the flag as True. Its
// Update leaves ChannelID untouched.
TEST_F(Additive, RecordClassLoadsWritesAndEscapes) {
  D_Additive a;
  a.SetAdditiveName("<侧栏 & \"新\">");
  a.SetChannelID(news_);
  a.SetAdditiveTemplate("/templates/a'b.html");
  a.SetFileName("side.html");
  a.SetIsPublicBy(true);
  a.Insert(conn());
  ASSERT_GT(a.AdditiveID(), 0);

  D_Additive loaded;
  // A loaded object needs its connection string before Init, while Insert and Update take the
  // connection directly.
  loaded.SetConnectionString(connectionString());
  loaded.Init(a.AdditiveID());
  EXPECT_EQ(loaded.GetXML(),
            "<Additive><AdditiveID>" + std::to_string(a.AdditiveID()) +
                "</AdditiveID><AdditiveName>&lt;侧栏 &amp; &quot;新&quot;&gt;</AdditiveName>"
                "<ChannelID>" +
                std::to_string(news_) +
                "</ChannelID><AdditiveTemplate>/templates/a&apos;b.html</AdditiveTemplate>"
                "<FileName>side.html</FileName><IsPublicBy>True</IsPublicBy></Additive>");

  loaded.SetIsPublicBy(false);
  loaded.SetChannelID(sport_);  // not written by Update
  loaded.SetFileName("other.html");
  loaded.Update(conn());
  D_Additive again;
  again.SetConnectionString(connectionString());
  again.Init(a.AdditiveID());
  EXPECT_EQ(again.ChannelID(), news_);
  EXPECT_EQ(again.FileName(), "other.html");
  EXPECT_FALSE(again.IsPublicBy());

  // No such row leaves the object as it was.
  again.Init(a.AdditiveID() + 100);
  EXPECT_EQ(again.AdditiveID(), a.AdditiveID());
  EXPECT_EQ(again.FileName(), "other.html");
}

}  // namespace
}  // namespace tavro::test
