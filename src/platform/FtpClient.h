#pragma once
// An FTP client on libcurl: one handle (and one kept-alive control connection) per client.
//
//   FtpClient ftp({"127.0.0.1", 2121, "user", "secret", true});
//   ftp.Connect();                      // logs in once
//   ftp.CreateFolder("news");           // in the current folder
//   ftp.ChangeFolder("news");
//   ftp.Upload("/srv/site/news/a.html", "a.html");
//
// The current folder is tracked here, relative to the folder the login lands in; folder
// creation and deletion name absolute paths, so the server's own working folder never matters.
// Credentials go to libcurl as options, never into an address, so no error text holds them.
// Failures become CmsError with libcurl's number, source "FtpClient", and libcurl's text with
// the operation and the remote path in the description.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class FtpClient {
 public:
  struct Options {
    std::string host;
    int32_t port = 21;
    std::string user;
    std::string password;
    bool passive = true;
    long connectTimeoutSeconds = 15;
    long responseTimeoutSeconds = 60;
  };

  explicit FtpClient(Options options);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // One connection attempt with login. Answers whether it succeeded; the failure stays in
  // LastError(). The current folder becomes the login folder.
  bool Connect();
  bool IsConnected() const { return connected_; }
  void Disconnect();
  // libcurl's text of the last failed operation (no password in it).
  const std::string& LastError() const { return lastError_; }

  // Makes a folder in the current folder; fails when the server refuses (also when it exists).
  void CreateFolder(std::string_view name);
  // Enters a folder of the current folder ("..": the parent); fails when the server has none.
  // With verify false the server is not asked (a folder just made); a later transfer into a
  // missing folder fails instead.
  void ChangeFolder(std::string_view name, bool verify = true);
  // "/" + the folders entered since the login ("/" at the login folder).
  std::string CurrentFolder() const;
  // Sends a local file into the current folder under remoteName.
  void Upload(const std::string& localPath, std::string_view remoteName);
  // Deletes a file of the current folder.
  void Delete(std::string_view remoteName);
  // The names of the current folder's entries equal to name (empty when none).
  std::vector<std::string> List(std::string_view name);

 private:
  void Prepare(const std::string& url);
  void Perform(std::string_view operation, std::string_view path);
  std::string FolderUrl() const;
  std::string AbsolutePath(std::string_view name) const;
  // Sends one command; fails unless the server answers with the success code.
  void Quote(std::string_view operation, const std::string& command, std::string_view path,
             long success);

  Options options_;
  void* curl_ = nullptr;
  bool connected_ = false;
  std::string entryPath_;
  std::vector<std::string> folders_;
  std::string lastError_;
  char errorBuffer_[256] = {};
};

}  // namespace tavro
