#pragma once
// A fresh site, started as the web application starts it, with its first administrator signed
// in through the sign-in commands; helpers for the files and folders of the web root.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/InProcessHost.h"
#include "site/Site.h"
#include "support/Answers.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

class FilesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    Site::StartApplication(site(), host_->App());
    SignIn(TestDb::kAdminName, TestDb::kAdminPassword);
  }

  InProcessHost& host() { return *host_; }

  void SignIn(const std::string& name, const std::string& password) {
    SignInThroughLogin(host(), name, password);
  }

  std::filesystem::path Physical(const std::string& sitePath) const {
    return std::filesystem::path(site()) / sitePath.substr(sitePath.find_first_not_of('/'));
  }
  void Write(const std::string& sitePath, const std::string& bytes) const {
    std::filesystem::create_directories(Physical(sitePath).parent_path());
    std::ofstream(Physical(sitePath), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& sitePath) const {
    std::ifstream in(Physical(sitePath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& sitePath) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Physical(sitePath), ec));
  }
  bool IsFolder(const std::string& sitePath) const {
    return std::filesystem::is_directory(Physical(sitePath));
  }

  // The site database still answers: the settings row is there.
  bool DatabaseIntact() {
    auto conn = Site::Connect(host().App());
    return conn->Scalar("select count(*) from SystemConfig").ToInt64() == 1;
  }

  std::unique_ptr<InProcessHost> host_;
};

}  // namespace tavro::test
