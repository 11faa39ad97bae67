#pragma once
// A fresh site started as the web application starts it, with the first administrator signed
// in, and helpers to run the article, custom-field and extra-page commands through the
// in-process host and read what they answered: the progress lines, the error lines, the
// error-back form, the rows and the files under the web root.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

inline std::string ArticleListScript(int channelID) {
  const std::string id = std::to_string(channelID);
  return Script("setBackURL('/cms/xml/article/list.asp?arrBefore14=" + id + "&arrAfter14=" + id +
                "&xslPath=/CMS/Xsl/article/list.xsl')");
}

class ArticleSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
    StartWebApplication(host_->App(), site());
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), TestDb::kAdminName));
    ASSERT_EQ(host_->Sess().Get("IsAdmin").ToText(), "True");
    WriteSiteFile("/templates/index.html", "<html>site index</html>");
    WriteSiteFile("/templates/list.html", "<html>channel list</html>");
    WriteSiteFile("/templates/detail.html",
                  "<h1><!--tavro:ContentField FieldName='title'/--></h1>"
                  "<div><!--tavro:ContentField FieldName='content'/--></div>");
  }

  InProcessHost& host() { return *host_; }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host().Call(command, std::move(request));
  }

  // A new administrator who is not a super administrator, holding `pCode` on `channelID`
  // (none when channelID is 0); the session becomes theirs.
  void SignInAsClerk(int channelID, const std::string& pCode) {
    const int adminID = AddAdmin(conn(), "clerk", "clerk123");
    if (channelID != 0) GrantChannelRight(conn(), adminID, channelID, pCode);
    host().Sess().Clear();
    ASSERT_TRUE(FillAdminSession(conn(), host().Sess(), "clerk"));
    ASSERT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  }

  // Adds a channel row (a top channel when parentID is 0) and answers its id.
  int AddChannel(const std::string& name, const std::string& channelPath,
                 const std::string& imagePath, int stateAfterAdd = 0, int parentID = 0) {
    return test::AddChannel(
        conn(), name, channelPath, parentID,
        {{"ImagePath", Variant(imagePath)}, {"StateAfterAdd", Variant(stateAfterAdd)}});
  }

  int AddField(int channelID, const std::string& name, int type) {
    return AddCustomField(conn(), channelID, name, type,
                          {{"FieldViewName", Variant(name + " label")}});
  }

  // The article form of the editing page; entries of `change` replace fields of the same name
  // or are added, and a value "\x01" drops the field.
  static Fields ArticleForm(int channelID, const std::string& uploadPath, const std::string& title,
                            const Fields& change = {}) {
    Fields f = {{"ChannelID", std::to_string(channelID)},
                {"UploadPath", uploadPath},
                {"Title", title},
                {"Source", "本站"},
                {"SourcePath", "http://example.com/"},
                {"Author", "记者"},
                {"Keywords", "经济"},
                {"Summary", "摘要"},
                {"ImagePath", ""},
                {"IsIndexShow", "1"},
                {"IsTop", "0"},
                {"IsCommend", "1"},
                {"CorrelationIDs", ""},
                {"count", "1"},
                {"Content1", "<p>正文</p>"}};
    return WithFields(f, change);
  }

  RecordingResponse InsertArticle(const Fields& form) {
    return Call("ActionArticle.Insert", FormOf(form));
  }

  int LastArticleID() {
    return static_cast<int>(conn().Scalar("select max(ArticleID) from Article").ToInt64());
  }

  std::string ArticleText(int articleID, const std::string& column) {
    return ArticleColumn(conn(), articleID, column).ToText();
  }
  int64_t ArticleInt(int articleID, const std::string& column) {
    return ArticleColumn(conn(), articleID, column).ToInt64();
  }
  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }

  // "FieldName=Content" of the article's custom values, by field name, joined by "; ".
  std::string FieldValues(int articleID) {
    std::string out;
    RecordSet rs = conn().Query(
        "select cf.FieldName, fc.Content from FieldContent fc inner join CustomField cf on "
        "fc.FieldID = cf.FieldID where fc.ArticleID = ? order by cf.FieldName",
        {Variant(articleID)});
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!out.empty()) out += "; ";
      out += rs.Text(0) + "=" + rs.Text(1);
    }
    return out;
  }

  // The newest log row as "operation | description", with the acting administrator checked.
  std::string LastLog() { return LastLogRow(conn(), host()); }
  int64_t LogCount() { return Count("select count(*) from Log"); }

  // ---- Files under the web root ----
  std::string Physical(const std::string& sitePath) { return Files::Join(site(), sitePath); }
  void WriteSiteFile(const std::string& sitePath, const std::string& bytes) {
    Files::WriteBytes(Physical(sitePath), bytes);
  }
  bool SiteFileExists(const std::string& sitePath) { return Files::FileExists(Physical(sitePath)); }
  bool SiteFolderExists(const std::string& sitePath) {
    return Files::FolderExists(Physical(sitePath));
  }
  std::string ReadSiteFile(const std::string& sitePath) {
    return Files::ReadBytes(Physical(sitePath));
  }
  // Names of the files in a site folder, joined by " ".
  std::string FilesIn(const std::string& sitePath) {
    if (!SiteFolderExists(sitePath)) return "<no folder>";
    std::string out;
    for (const std::string& name : Files::ListFiles(Physical(sitePath))) {
      if (!out.empty()) out += ' ';
      out += name;
    }
    return out;
  }

  std::unique_ptr<InProcessHost> host_;
};

}  // namespace tavro::test
