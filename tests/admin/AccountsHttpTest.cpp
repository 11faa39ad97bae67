// Accounts over HTTP: an account made by the administrator in one browser signs in in another.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/HttpHost.h"
#include "http/Browser.h"
#include "platform/Codepage.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "support/Answers.h"
#include "support/ServedSite.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using test::BodyText;
using test::Browser;
using test::TestDb;

// Fixture serving the site over HTTP on port_; the tests rely on each Browser keeping its own
// session, so two Browsers act as two separate sign-ins.
class AccountsHttp : public test::ServedSiteTest {
 protected:
  // Verification code, then sign-in; answers where the browser is sent.
  std::string SignIn(Browser& browser, const std::string& name, const std::string& password) {
    // The verification code is fetched in the same browser that then posts the login, and it is
    // sent back as the verifycode field; a failed fetch answers "<no code>" instead of failing
    // here, so the caller's comparison shows it.
    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    if (!code || code->status != 200) return "<no code>";
    auto login = browser.PostForm(
        "/cms/call/SystemAction.login",
        {{"AdminName", name}, {"Password", password}, {"verifycode", code->body.substr(11)}});
    if (!login) return "<no answer>";
    // A successful sign-in sends the browser to /cms/web/index.asp, while a refused one is sent to
    // a Location starting with /cms/default.asp?Error=.
    return login->get_header_value("Location");
  }
};

TEST_F(AccountsHttp, AnAccountMadeInOneSessionSignsInInAnother) {
  Browser chief(port_);
  ASSERT_EQ(SignIn(chief, TestDb::kAdminName, TestDb::kAdminPassword), "/cms/web/index.asp");
  // The name and password carry non-ASCII text, a blank and a quote, so their form encoding and
  // storage are exercised end to end.
  auto made = chief.PostForm(
      "/cms/call/ActionSystemAdmin.Insert",
      {{"AdminName", "编辑甲"}, {"Password", "pa ss'密码"}, {"IsAdmin", "0"}, {"Description", ""}});
  ASSERT_TRUE(made);
  EXPECT_EQ(BodyText(*made),
            test::Script("location=\"/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/"
                         "admin/list.xsl\";"));

  Browser editor(port_);
  // rfind with position 0 tests only the prefix, so the error text after Error= is not pinned
  // down.
  EXPECT_EQ(SignIn(editor, "编辑甲", "wrong").rfind("/cms/default.asp?Error=", 0), 0u);
  EXPECT_EQ(SignIn(editor, "编辑甲", "pa ss'密码"), "/cms/web/index.asp");
  // Signed in, but not a super administrator.
  auto refused = editor.Get("/cms/call/XMLSystem.AdminList?xslPath=/x.xsl");
  ASSERT_TRUE(refused);
  EXPECT_EQ(test::ErrorBackOf(BodyText(*refused)), "Purview | 没有权限！");
  // The name sent in the query string in the site's code page, as the account page sends it.
  auto found = chief.Get("/cms/call/ActionSystemAdmin.IsExitByName?AdminName=" +
                         PercentEncode(Codepage::FromUtf8("编辑甲", "GB2312")));
  ASSERT_TRUE(found);
  // The answer must equal the AdminID the database holds for the name, so the GB2312 query text
  // has to be read back as the same stored name.
  EXPECT_EQ(BodyText(*found),
            db_->Conn()
                .Scalar("select AdminID from Admin where AdminName = ?", {Variant("编辑甲")})
                .ToText());
}

// Compress answers with a 302; following its Location shows the message page is served and carries
// the message element.
TEST_F(AccountsHttp, TheMessagePageOfTheMaintenanceCommandsIsServed) {
  Browser chief(port_);
  ASSERT_EQ(SignIn(chief, TestDb::kAdminName, TestDb::kAdminPassword), "/cms/web/index.asp");
  auto made = chief.PostForm("/cms/call/SystemAction.Compress", {});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 302);
  const std::string location = made->get_header_value("Location");
  // Only the prefix is fixed; the description text in the query string may vary.
  EXPECT_EQ(location.rfind("/cms/other/msg.asp?description=", 0), 0u) << location;
  auto page = chief.Get(location);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("description"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("id=\"message\""), std::string::npos) << page->body;
}

}  // namespace
}  // namespace tavro
