#pragma once
// A real FTP server for one test: pyftpdlib on a free loopback port, serving a folder with one
// user who may write. Started by the constructor, stopped by the destructor.
//
//   test::FtpServer ftp("/tmp/root");   // fails the test (throws) when it cannot start
//   ftp.Port(); ftp.User(); ftp.Password();

#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace tavro::test {

class FtpServer {
 public:
  explicit FtpServer(std::string root, std::string user = "publisher",
                     std::string password = "s3cret-pw");
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  int Port() const { return port_; }
  const std::string& Root() const { return root_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }

  // A loopback port nobody listens on (for connection failures).
  static int ClosedPort();

 private:
  std::string root_, user_, password_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tavro::test
