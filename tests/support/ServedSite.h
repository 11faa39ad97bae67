#pragma once
// A fresh site served by the HTTP host on a free loopback port for one test, with the
// administration application of web/ at /cms/.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/Host.h"
#include "host/HttpHost.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "support/TestDb.h"

namespace tavro::test {

class ServedSiteTest : public ::testing::Test {
 protected:
  // Requests answered at once.
  virtual int Threads() const { return 2; }

  void SetUp() override {
    std::string reason;
    db_ = TestDb::Create(&reason);
    if (!db_) GTEST_SKIP() << reason;
    app_ = std::make_shared<Application>();
    Site::StartApplication(db_->Site(), SiteConfig::Load(db_->Site()), *app_);
    HttpHostOptions options;
    options.siteDir = db_->Site();
    options.adminDir = std::string(TAVRO_TEST_DATA) + "/../../web";
    options.port = 0;
    options.threads = Threads();
    options.accessLog = &log_;
    host_ = std::make_unique<HttpHost>(options, app_);
    port_ = host_->Bind();
    runner_ = std::thread([this] { host_->Run(); });
  }

  void TearDown() override {
    if (!host_) return;
    host_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  std::unique_ptr<TestDb> db_;
  std::shared_ptr<Application> app_;
  std::unique_ptr<HttpHost> host_;
  std::thread runner_;
  int port_ = 0;
  std::ostringstream log_;
};

}  // namespace tavro::test
