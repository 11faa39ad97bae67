// Uploads and file changes through `tavro serve`'s HTTP host with a real client: a multipart
// post of a picture with a thumbnail, the stored files served back, and a deletion that
// redirects to the calling page.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Browser.h"
#include "host/HttpHost.h"
#include "platform/Image.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "support/Pictures.h"
#include "support/ServedSite.h"
#include "support/TestDb.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class FilesHttpTest : public test::ServedSiteTest {
 protected:
  int Threads() const override { return 4; }

  void SignIn(Browser& browser) {
    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    ASSERT_TRUE(code);
    auto login =
        browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                          {"Password", TestDb::kAdminPassword},
                                                          {"verifycode", code->body.substr(11)}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 302);
  }
};

TEST_F(FilesHttpTest, AMultipartUploadStoresThePictureAndItsThumbnail) {
  Browser browser(port_);
  const std::string picture = MakePicture(480, 360, 0x2060A0, PictureType::Png);
  const httplib::MultipartFormDataItems items = {
      {"simg", "true", "", ""},
      {"Swidth", "120", "", ""},
      {"file1", picture, "照片.png", "image/png"},
      {"_charset_", "UTF-8", "", ""},
  };
  const std::string path = "/cms/call/UpFile.Action?ImgPath=%2Fupload%2Fhttp%2F";

  // Not signed in: refused, nothing stored.
  auto refused = browser.Client().Post(path.c_str(), browser.WithCookie({}), items);
  ASSERT_TRUE(refused);
  EXPECT_NE(BodyText(*refused).find("没有登入"), std::string::npos) << BodyText(*refused);
  EXPECT_FALSE(fs::exists(fs::path(db_->Site()) / "upload"));

  SignIn(browser);
  auto r = browser.Client().Post(path.c_str(), browser.WithCookie({}), items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(BodyText(*r),
            "<script language=javascript>alert(\"上传文件成功！\");history.back()</script>"
            "<script language=javascript>try{parent.UploadSaved('/upload/http/s_照片.png'); }"
            "catch(e){window.returnValue='/upload/http/s_照片.png';window.close();}</script>");
  const fs::path folder = fs::path(db_->Site()) / "upload" / "http";
  Image thumb = Image::OpenFile((folder / "s_照片.png").string(), 1'000'000);
  EXPECT_EQ(thumb.Width(), 120);
  EXPECT_EQ(thumb.Height(), 90);

  // The stored picture is served back as it was sent.
  auto served = browser.Get("/upload/http/" + PercentEncode("照片.png"));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_TRUE(served->body == picture);

  // The file manager deletes it and sends the browser back to the calling page.
  const std::string page = "http://127.0.0.1:" + std::to_string(port_) + "/cms/web/file/view.asp";
  auto del = browser.PostForm("/cms/call/FileManage.FileProcess",
                              {{"action", "DelFile"},
                               {"filePath", "/upload/http/照片.png,/upload/http/s_照片.png"},
                               {"path", "/upload/http/"},
                               {"Page", "1"}},
                              {{"Referer", page}});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  // The client hands the Location header over percent-decoded.
  EXPECT_EQ(del->get_header_value("Location"),
            "/cms/web/file/view.asp?NoPaths=&rootPath=&path=/upload/http/&page=1");
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace tavro::test
