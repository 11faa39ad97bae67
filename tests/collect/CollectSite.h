#pragma once
// A fresh site started as the web application starts it (its host.conf allowing fetches from
// this machine), the first administrator signed in, a channel "news", and a local HTTP server
// serving two small foreign sites, one in UTF-8 and one in GBK:
//   /utf8/list.html  /gbk/list.html   a list of three entries: a1, a2, a3
//   a1.html, a1_2.html, a1_3.html      one article of three pages with relative next-page links
//                                      and pictures (the second page's picture is missing)
//   a2.html                            a page without a body
//   a3.html                            missing (404)
// The UTF-8 list links its articles by relative addresses; the GBK list by numbers that the
// rule's ItemUrlFront and ItemUrlBack turn into addresses.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "collect/FixtureServer.h"
#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/TestDb.h"

namespace tavro::test {

inline const std::string kPictureBytes = std::string("\xFF\xD8\xFF\xE0picture\0one", 15);

// The pages of one foreign site under prefix ("/utf8"), as UTF-8 text.
struct ForeignSite {
  std::string list, a1, a1p2, a1p3, a2;
};

inline ForeignSite MakeForeignSite(const std::string& charsetMeta, bool numbered) {
  auto item = [&](const std::string& n, const std::string& text) {
    return numbered ? "<li><a href=\"show.asp?id=" + n + "\">" + text + "</a></li>\n"
                    : "<li><a href=\"a" + n + ".html\">" + text + "</a></li>\n";
  };
  ForeignSite s;
  s.list = "<html><head>" + charsetMeta + "<title>新闻列表</title></head><body>\n" +
           "<a href=\"/top.html\">首页</a>\n<UL id=\"news\">\n" + item("1", "春天的消息") +
           item("2", "没有正文") + item("3", "已删除") + "</ul>\n</body></html>";
  auto article = [&](const std::string& title, const std::string& body, const std::string& next) {
    return "<html><head>" + charsetMeta + "<title>" + title + "</title></head><body>\n<h1>" +
           title + "</h1>\n<span class=\"time\">2006-05-12 14:05</span>\n" +
           "<span class=\"source\">新华社</span> <span class=\"author\">记者 甲</span>\n" +
           (body.empty() ? "" : "<div id=\"body\">" + body + "</div>\n") +
           "<div class=\"pages\"><a href=\"" + next + "\">下一页</a></div>\n</body></html>";
  };
  s.a1 = article("春天的消息",
                 "<p>第一页正文。<img src=\"pics/p1.jpg\" /> <a href=\"/other/x.html\">链接</a> "
                 "<a href=\"#top\">顶部</a> <a href=\"javascript:go()\">脚本</a></p>",
                 "a1_2.html");
  s.a1p2 =
      article("春天的消息", "<p>第二页正文。<img src=\"pics/missing.jpg\" /></p>", "a1_3.html");
  // An event handler: stored as collected, never run in the administration pages.
  s.a1p3 = article("春天的消息", "<p onmouseover=\"steal()\">第三页正文。</p>", "a1.html");
  s.a2 = article("没有正文", "", "");
  return s;
}

class CollectSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(server_.Running());
    // The site allows fetches from this machine, as the tests' foreign sites live here.
    SiteConfig config = SiteConfig::Load(site());
    config.allowPrivateFetch = true;
    config.Save(site());
    host_ = std::make_unique<InProcessHost>(site());
    Site::StartApplication(site(), host_->App());
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), TestDb::kAdminName));
    Files::WriteBytes(site() + "/templates/index.html", "<html>site index</html>");
    Files::WriteBytes(site() + "/templates/list.html", "<html>channel list</html>");
    Files::WriteBytes(site() + "/templates/detail.html",
                      "<h1><!--tavro:ContentField FieldName='title'/--></h1>"
                      "<div><!--tavro:ContentField FieldName='content'/--></div>");
    channel_ = AddChannel("news", "/news", "/up/news");
    ServeSite("/utf8", MakeForeignSite("", false), "UTF-8", "text/html; charset=utf-8");
    ServeSite("/gbk",
              MakeForeignSite("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                              "charset=gb2312\">",
                              true),
              "GBK", "text/html");
  }

  void ServeSite(const std::string& prefix, const ForeignSite& s, const std::string& codePage,
                 const std::string& contentType) {
    auto bytes = [&](const std::string& text) { return Codepage::FromUtf8(text, codePage); };
    server_.Set(prefix + "/list.html", bytes(s.list), contentType);
    server_.Set(prefix + "/a1.html", bytes(s.a1), contentType);
    server_.Set(prefix + "/a1_2.html", bytes(s.a1p2), contentType);
    server_.Set(prefix + "/a1_3.html", bytes(s.a1p3), contentType);
    server_.Set(prefix + "/a2.html", bytes(s.a2), contentType);
    server_.Set(prefix + "/pics/p1.jpg", kPictureBytes, "image/jpeg");
  }

  InProcessHost& host() { return *host_; }
  FixtureServer& server() { return server_; }
  int channel() const { return channel_; }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host().Call(command, std::move(request));
  }

  int AddChannel(const std::string& name, const std::string& channelPath,
                 const std::string& imagePath) {
    return test::AddChannel(conn(), name, channelPath, 0, {{"ImagePath", Variant(imagePath)}});
  }

  // The rule for one of the two foreign sites, as the rule form posts it (flags as text).
  Fields RuleForm(const std::string& prefix, int stateAfterPick = 0) {
    const bool numbered = prefix == "/gbk";
    return {{"SiteName", prefix == "/gbk" ? "GBK站" : "UTF站"},
            {"SiteUrl", server_.Url(prefix + "/")},
            {"PickUrl", server_.Url(prefix + "/list.html")},
            {"ChannelID", std::to_string(channel_)},
            {"IndexStart", "<ul id=\"news\">"},
            {"IndexStartIsRegExp", "False"},
            {"IndexEnd", "</ul>"},
            {"IndexEndIsRegExp", "False"},
            {"ItemStart", numbered ? "show.asp?id=" : "<a href=\""},
            {"ItemStartIsRegExp", "False"},
            {"ItemEnd", "\">"},
            {"ItemEndIsRegExp", "False"},
            {"ItemUrlFront", numbered ? server_.Url(prefix + "/a") : ""},
            {"ItemUrlBack", numbered ? ".html" : ""},
            {"TitleStart", "<h1>"},
            {"TitleStartIsRegExp", "False"},
            {"TitleEnd", "</h1>"},
            {"TitleEndIsRegExp", "False"},
            {"TimeStart", "<span class=\"time\">"},
            {"TimeStartIsRegExp", "False"},
            {"TimeEnd", "</span>"},
            {"TimeEndIsRegExp", "False"},
            {"NextUrlStart", "<div class=\"pages\"><a href=\""},
            {"NextUrlStartIsRegExp", "False"},
            {"NextUrlEnd", "\">下一页"},
            {"NextUrlEndIsRegExp", "False"},
            {"AuthorStart", "<span class=\"author\">"},
            {"AuthorStartIsRegExp", "False"},
            {"AuthorEnd", "</span>"},
            {"AuthorEndIsRegExp", "False"},
            {"SourceStart", "<span class=\"source\">"},
            {"SourceStartIsRegExp", "False"},
            {"SourceEnd", "</span>"},
            {"SourceEndIsRegExp", "False"},
            {"ContentStart", "<div id=\"body\">"},
            {"ContentStartIsRegExp", "False"},
            {"ContentEnd", "</div>"},
            {"ContentEndIsRegExp", "False"},
            {"OldContent", ""},
            {"OldContentIsRegExp", "False"},
            {"NewContent", ""},
            {"StateAfterPick", std::to_string(stateAfterPick)}};
  }

  // Stores a rule row straight into PickList and answers its PickID.
  int AddRule(const Fields& form) {
    std::vector<std::pair<std::string, Variant>> columns;
    for (const auto& [name, value] : form) {
      if (name.size() > 8 && name.substr(name.size() - 8) == "IsRegExp") {
        columns.emplace_back(name, Variant(value == "True" ? 1 : 0));
      } else if (name == "ChannelID" || name == "StateAfterPick") {
        columns.emplace_back(name, Variant(std::stoi(value)));
      } else {
        columns.emplace_back(name, Variant(value));
      }
    }
    columns.emplace_back("IsEnable", Variant(1));
    return static_cast<int>(conn().Insert("PickList", "PickID", columns));
  }

  RecordingResponse RunPick(const std::string& pickList, const std::string& pickNum = "10",
                            bool saveImage = true) {
    InProcessRequest request;
    request.Form("Pick", pickList).Form("PickNum", pickNum);
    if (saveImage) request.Form("IsSaveImage", "1");
    return Call("ActionPick.Pick", std::move(request));
  }

  // A new administrator who is not a super administrator, holding pCode on channelID (no right
  // when channelID is 0); the session becomes theirs.
  void SignInAsClerk(int channelID, const std::string& pCode) {
    const int adminID = AddAdmin(conn(), "clerk", "clerk123");
    if (channelID != 0) GrantChannelRight(conn(), adminID, channelID, pCode);
    host().Sess().Clear();
    ASSERT_TRUE(FillAdminSession(conn(), host().Sess(), "clerk"));
    ASSERT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  }

  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }

 private:
  FixtureServer server_;
  std::unique_ptr<InProcessHost> host_;
  int channel_ = 0;
};

}  // namespace tavro::test
