// Settings changed through one process reach the other processes on the same database: each
// started application store reloads the settings row when it changed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/Host.h"
#include "host/InProcessHost.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

class SettingsReloadTest : public test::DbTest {
 protected:
  std::shared_ptr<Application> Start() {
    auto app = std::make_shared<Application>();
    Site::StartApplication(site(), SiteConfig::Load(site()), *app);
    return app;
  }
};

TEST_F(SettingsReloadTest, AChangedRowIsLoadedAgainAndAnUnchangedOneIsLeftAlone) {
  auto app = Start();
  EXPECT_EQ(app->Get("ListViewNum").ToInt64(), 20);

  // Unchanged row: nothing is reloaded, so a value set in the store stays.
  app->Set("waitTime", Variant(99));
  Site::RefreshSettings(*app, 0ms);
  EXPECT_EQ(app->Get("waitTime").ToInt64(), 99);

  // Another process changes the row.
  conn().Execute("update SystemConfig set ListViewNum = 7, indexPath = '/news', waitTime = 5");
  Site::RefreshSettings(*app, 0ms);
  EXPECT_EQ(app->Get("ListViewNum").ToInt64(), 7);
  EXPECT_EQ(app->Get("waitTime").ToInt64(), 5);
  EXPECT_EQ(app->Get("indexPath").ToText(), "/news/");
  EXPECT_EQ(app->Get("IndexOutputPath").ToText(), "/news/index.html");
  EXPECT_EQ(app->Get("ConnectionString").ToText(), connectionString());

  // Within the interval the row is not read again.
  conn().Execute("update SystemConfig set ListViewNum = 8");
  Site::RefreshSettings(*app, 1h);
  EXPECT_EQ(app->Get("ListViewNum").ToInt64(), 7);
  Site::RefreshSettings(*app, 0ms);
  EXPECT_EQ(app->Get("ListViewNum").ToInt64(), 8);
}

TEST_F(SettingsReloadTest, TheWritingProcessKeepsItsValuesAndTheOthersLoadTheRow) {
  auto writer = Start();
  auto other = Start();
  auto session = std::make_shared<Session>();
  InProcessHost host(site(), writer, session);
  test::SignInThroughLogin(host, test::TestDb::kAdminName, test::TestDb::kAdminPassword);

  RecordingResponse out =
      host.Call("SystemAction.ConfigUpdate", InProcessRequest()
                                                 .Form("waitTime", "4")
                                                 .Form("BreviaryWidth", "150")
                                                 .Form("watermarkTextColor", "")
                                                 .Form("FtpLostTimes", "2")
                                                 .Form("watermarkText", "")
                                                 .Form("watermarkTextFont", "")
                                                 .Form("watermarkImagePath", "")
                                                 .Form("IsOpenContentSynchro", "2")
                                                 .Form("ListViewNum", "33")
                                                 .Form("AllowFlashTypes", "swf")
                                                 .Form("AllowFileTypes", "zip")
                                                 .Form("AllowMediaTypes", "mp3")
                                                 .Form("AllowImgTypes", "png")
                                                 .Form("AllowTemplateTypes", "html"));
  ASSERT_EQ(out.RedirectUrl(), "/cms/web/system/config/view.asp") << out.Body();

  // The writer's store holds what the command set (2 is "False" there) and is not reloaded.
  Site::RefreshSettings(*writer, 0ms);
  EXPECT_EQ(writer->Get("IsOpenContentSynchro").ToText(), "False");
  EXPECT_EQ(writer->Get("ListViewNum").ToInt64(), 33);

  // The other process loads the row as its application start would.
  EXPECT_EQ(other->Get("ListViewNum").ToInt64(), 20);
  Site::RefreshSettings(*other, 0ms);
  EXPECT_EQ(other->Get("ListViewNum").ToInt64(), 33);
  EXPECT_EQ(other->Get("BreviaryWidth").ToInt64(), 150);
  EXPECT_EQ(other->Get("watermarkTextColor").ToText(), "#000000");
  EXPECT_EQ(other->Get("AllowImgTypes").ToText(), "png");

  // A later change by the other process reaches the writer.
  conn().Execute("update SystemConfig set ListViewNum = 12");
  Site::RefreshSettings(*writer, 0ms);
  EXPECT_EQ(writer->Get("ListViewNum").ToInt64(), 12);
}

TEST_F(SettingsReloadTest, AStoreNotStartedFromTheSiteIsLeftAlone) {
  Application app;
  app.Set("ConnectionString", Variant(connectionString()));
  app.Set("ListViewNum", Variant(3));
  conn().Execute("update SystemConfig set ListViewNum = 9");
  Site::RefreshSettings(app, 0ms);
  EXPECT_EQ(app.Get("ListViewNum").ToInt64(), 3);
}

}  // namespace
}  // namespace tavro
