#pragma once
// A fresh site started as the web application starts it, its first administrator signed in,
// and a real FTP server over a temporary folder; helpers to configure the FTP site and lists,
// run remote commands and read their progress lines and the files that arrived.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "host/InProcessHost.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/FtpServer.h"
#include "support/TestDb.h"

namespace tavro::test {

namespace fs = std::filesystem;

class RemoteTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    Site::StartApplication(site(), SiteConfig::Load(site()), host_->App());
    host_->App().Set("FtpLostTimes", Variant(3));
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), TestDb::kAdminName));
    ftpRoot_ = fs::temp_directory_path() /
               ("tavro-ftp-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(ftpRoot_);
    fs::create_directories(ftpRoot_);
  }

  void TearDown() override {
    ftp_.reset();
    if (!ftpRoot_.empty()) fs::remove_all(ftpRoot_);
    DbTest::TearDown();
  }

  InProcessHost& host() { return *host_; }

  // The FTP server, started on first use.
  FtpServer& Ftp() {
    if (!ftp_) ftp_ = std::make_unique<FtpServer>(ftpRoot_.string());
    return *ftp_;
  }
  const fs::path& FtpRoot() const { return ftpRoot_; }

  // Site 1 pointed at the test's FTP server.
  void ConfigureSite(bool passive = true, const std::string& password = "") {
    RecordingResponse r = Call("ActionRemote.FtpSiteUpdate",
                               InProcessRequest()
                                   .Form("HostName", "127.0.0.1")
                                   .Form("Username", Ftp().User())
                                   .Form("Password", password.empty() ? Ftp().Password() : password)
                                   .Form("Port", std::to_string(Ftp().Port()))
                                   .Form("IsPassive", passive ? "1" : "")
                                   .Form("RemoteDataPath", "db/Remote.mdb")
                                   .Form("RemoteDataHttpPath", "/db/Remote.mdb"));
    ASSERT_EQ(ErrorBackOf(r.Body()), "<no error>");
  }

  // Adds a file list through the command; answers its ID.
  int AddFileList(const std::string& name, const std::string& localPath,
                  const std::string& remotePath, int listType = 0) {
    RecordingResponse r =
        Call("ActionRemote.FtpListInsert", InProcessRequest()
                                               .Form("ListName", name)
                                               .Form("LocalPath", localPath)
                                               .Form("RemotePath", remotePath)
                                               .Form("ListType", std::to_string(listType)));
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
    return static_cast<int>(conn().Scalar("select max(ListID) from FtpList").ToInt64());
  }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host_->Call(command, std::move(request));
  }

  // Writes a file of the local site (folders made as needed).
  void WriteSiteFile(const std::string& sitePath, const std::string& text) {
    const fs::path path = fs::path(site()) / sitePath.substr(1);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Every file under the FTP root as "relative/path=content", sorted.
  std::map<std::string, std::string> RemoteFiles() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(ftpRoot_); it != fs::end(it); ++it) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      files[fs::relative(it->path(), ftpRoot_).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  // Sets every file and folder of the site below sitePath to a time well in the past, then
  // waits for the next second, so that a run started now sees them as sent before it.
  void AgeSiteFiles() {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (auto it = fs::recursive_directory_iterator(site()); it != fs::end(it); ++it) {
      if (!it->is_symlink()) fs::last_write_time(it->path(), past);
    }
    WaitForNextSecond();
  }

  static void WaitForNextSecond() {
    const auto now = std::chrono::system_clock::now();
    const auto next = std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }

  // Signs a new non-super administrator in, holding "AF001" on the given channels.
  void SignInAsChannelAdmin(const std::vector<int>& channels) {
    const int adminID = AddAdmin(conn(), "chief", "chief123");
    for (int channel : channels) GrantChannelRight(conn(), adminID, channel, "AF001");
    host_->Sess().Clear();
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), "chief"));
    ASSERT_EQ(host_->Sess().Get("IsAdmin").ToText(), "False");
  }

  // A channel row with a folder (no pages, no templates needed).
  int AddChannelRow(const std::string& name, const std::string& channelPath, int parentID = 0) {
    return AddChannel(conn(), name, channelPath, parentID);
  }

  std::unique_ptr<InProcessHost> host_;
  std::unique_ptr<FtpServer> ftp_;
  fs::path ftpRoot_;
  static inline int counter_ = 0;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tavro::test
