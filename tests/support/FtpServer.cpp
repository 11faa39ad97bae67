/*
 * Starts a pyftpdlib FTP server for one test as a child process bound to loopback on a free port.
 * If a start fails, it tries again on a new port, up to three times. The ChildProcess held in
 * process_ owns the running server, so destroying the FtpServer releases it.
 */
#include "support/FtpServer.h"

#include <stdexcept>

namespace tavro::test {

// A port that is free at the moment of the call; nothing is started on it, so connections to it
// fail.
int FtpServer::ClosedPort() { return ChildProcess::FreePort(); }

FtpServer::FtpServer(std::string root, std::string user, std::string password)
    : root_(std::move(root)), user_(std::move(user)), password_(std::move(password)) {
  // A port taken between the look and the start: another one.
  for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
    port_ = ChildProcess::FreePort();
    try {
      process_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                   std::to_string(port_), "-d", root_, "-u", user_, "-P", password_,
                                   "-w"},
          port_);
    } catch (const std::runtime_error&) {
      // Only the third failure is fatal; the earlier ones fall through to a retry with a fresh
      // port.
      if (attempt == 2) {
        throw std::runtime_error(
            "FtpServer: pyftpdlib did not start (is python3-pyftpdlib installed? scripts/setup)");
      }
    }
  }
}

FtpServer::~FtpServer() = default;

}  // namespace tavro::test
