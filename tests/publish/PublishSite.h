#pragma once
// A fresh site, started as the web application starts it, with the first administrator signed
// in, small templates, and helpers to add channels (through the channel command), articles and
// extra pages, run commands and drivers, and read progress lines and generated files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "cli/Publish.h"
#include "host/InProcessHost.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"
#include "template/TemplateCommon.h"

namespace tavro::test {

// The scripts of an answer other than progress lines.
inline std::vector<std::string> OtherScripts(const std::string& body) {
  std::vector<std::string> scripts;
  const std::string open = "<script language=\"javascript\">";
  for (size_t p = body.find(open); p != std::string::npos; p = body.find(open, p)) {
    p += open.size();
    const size_t end = body.find("</script>", p);
    const std::string script = body.substr(p, end - p);
    if (script.rfind("addInfo(", 0) != 0) scripts.push_back(script);
    p = end;
  }
  return scripts;
}

class PublishSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    Site::StartApplication(site(), SiteConfig::Load(site()), host_->App());
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), TestDb::kAdminName));
    WriteTemplate("/templates/channel.html",
                  "<html><h1><!--tavro:ChannelField FieldName='channelname'/--></h1><ul>"
                  "<!--tavro:List Number='2'--><li><!--tavro:ContentField "
                  "FieldName='title'/--></li><!--/tavro:List--></ul><!--tavro:PageCount "
                  "CurPageCss='cur'--><!--tavro:page/--><!--/tavro:PageCount--></html>");
    WriteTemplate("/templates/detail.html",
                  "<html><h1><!--tavro:ContentField FieldName='title'/--></h1><div>"
                  "<!--tavro:ContentField FieldName='content'/--></div><!--tavro:PageCount "
                  "CurPageCss='cur'--><!--tavro:page/--><!--/tavro:PageCount--></html>");
    WriteTemplate("/templates/index.html",
                  "<html><ul><!--tavro:TopList Type='new' number='50'--><li><!--tavro:"
                  "ContentField FieldName='title'/--></li><!--/tavro:TopList--></ul></html>");
    WriteTemplate("/templates/extra.html",
                  "<p>extra <!--tavro:Position IndexText='home' HasLink='false'/--></p>");
  }

  InProcessHost& host() { return *host_; }

  void WriteTemplate(const std::string& sitePath, const std::string& text) {
    Files::WriteText(host_->Srv().MapPath(sitePath), text, Site::CodePage());
  }

  // A generated file as UTF-8 text; "<missing>" when there is none.
  std::string Page(const std::string& sitePath) {
    const std::string path = host_->Srv().MapPath(sitePath);
    if (!Files::FileExists(path)) return "<missing>";
    return Files::ReadText(path, Site::CodePage());
  }
  bool Exists(const std::string& sitePath) {
    return Files::FileExists(host_->Srv().MapPath(sitePath));
  }

  // Adds a channel through ActionChannel.Insert; its folders are /c/NAME/ and /up/NAME/.
  int32_t AddChannel(const std::string& name, int32_t parentID, bool isPublicBy = true,
                     const std::string& detailTemplate = "/templates/detail.html") {
    InProcessRequest r;
    r.Form("ChannelName", name)
        .Form("ParentID", std::to_string(parentID))
        .Form("ChannelPath", "/c/" + name + "/")
        .Form("ImagePath", "/up/" + name + "/")
        .Form("NamedRule", "0")
        .Form("FileExpend", ".html")
        .Form("TitleListNum", "10")
        .Form("IndexPage", "index.html")
        .Form("IndexTemplate", "/templates/channel.html")
        .Form("DetailTemplate", detailTemplate)
        .Form("IsClose", "0")
        .Form("StateAfterAdd", "1")
        .Form("IndexCount", "0")
        .Form("IsPublicBy", isPublicBy ? "1" : "0");
    RecordingResponse response = host_->Call("ActionChannel.Insert", std::move(r));
    EXPECT_EQ(response.Body().find("errorBack.asp"), std::string::npos) << response.Body();
    return static_cast<int32_t>(conn().Scalar("select max(ChannelID) from Channel").ToInt64());
  }

  int32_t AddArticle(int32_t channelID, const std::string& title, bool published = false,
                     const std::string& content = "body", const std::string& uploadPath = "") {
    return static_cast<int32_t>(conn().Insert("Article", "ArticleID",
                                              {{"ChannelID", Variant(channelID)},
                                               {"Title", Variant(title)},
                                               {"Content", Variant(content)},
                                               {"Keywords", Variant("")},
                                               {"UploadPath", Variant(uploadPath)},
                                               {"IsRelease", Variant(published ? 1 : 0)}}));
  }

  int32_t AddAdditive(int32_t channelID, const std::string& name, const std::string& fileName,
                      bool isPublicBy) {
    return static_cast<int32_t>(
        conn().Insert("Additive", "AdditiveID",
                      {{"AdditiveName", Variant(name)},
                       {"ChannelID", Variant(channelID)},
                       {"AdditiveTemplate", Variant("/templates/extra.html")},
                       {"FileName", Variant(fileName)},
                       {"IsPublicBy", Variant(isPublicBy ? 1 : 0)}}));
  }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host_->Call(command, std::move(request));
  }

  // Runs a driver with a context over this site; answers the error it raised, if any, and
  // leaves the progress lines in lines().
  std::optional<CmsError> Drive(const std::function<void(ScriptingContext&)>& driver) {
    InProcessRequest request;
    RecordingResponse response;
    ScriptingContext objSC(host_->App(), host_->Sess(), host_->Srv(), response, request);
    std::optional<CmsError> error;
    try {
      driver(objSC);
    } catch (const CmsError& e) {
      error = e;
    }
    response.End();
    body_ = response.Body();
    lines_ = ProgressLines(body_);
    return error;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // The whole answer of the last Drive.
  const std::string& body() const { return body_; }

  // A fresh session holding the given channel right for a new administrator who is not a
  // super administrator.
  void SignInAsChannelAdmin(int32_t channelID, const std::string& code) {
    GrantChannelRight(conn(), AddAdmin(conn(), "chief", "chief123"), channelID, code);
    host_->Sess().Clear();
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), "chief"));
  }

  // The newest log row as "operation | description"; "<no log>" when there is none.
  std::string LastLog() { return LastLogRow(conn()); }
  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }

  std::unique_ptr<InProcessHost> host_;
  std::vector<std::string> lines_;
  std::string body_;
};

}  // namespace tavro::test
