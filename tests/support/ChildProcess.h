#pragma once
// A server program for one test: started with its arguments, ready once it accepts
// connections on its loopback port, stopped (SIGTERM) by the destructor.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro::test {

class ChildProcess {
 public:
  // Fails (throws) when the program exits or does not listen on port within 15 seconds.
  ChildProcess(std::vector<std::string> args, int port);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A loopback port that was free a moment ago.
  static int FreePort();

 private:
  pid_t pid_ = -1;
};

}  // namespace tavro::test
