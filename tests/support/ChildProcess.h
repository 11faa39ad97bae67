#pragma once
// A program run by one test. A server: started with its arguments, ready once it accepts
// connections on its loopback port, stopped (SIGTERM) by the destructor. A program whose
// output the test reads: its standard output and errors come through a pipe, line by line;
// the destructor kills it (SIGKILL) when it still runs. Its pipe holds 4 KB, so such a program
// blocks when it is that far ahead of the test's reading.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

class ChildProcess {
 public:
  // Fails (throws) when the program exits or does not listen on port within 15 seconds.
  ChildProcess(std::vector<std::string> args, int port);
  // Starts the program with its output going to ReadLine.
  explicit ChildProcess(std::vector<std::string> args);
  ~ChildProcess();

  // The next line of the output without its line end; nothing once the output ended.
  std::optional<std::string> ReadLine();
  // Sends SIGKILL and waits; true when the signal ended the program (it had not exited).
  bool Kill();
  // Reads the rest of the output (into `rest` when given) and waits for the end; the exit
  // status, or -1 when a signal ended it.
  int Wait(std::string* rest = nullptr);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A loopback port that was free a moment ago.
  static int FreePort();

 private:
  int Reap(bool killFirst);

  pid_t pid_ = -1;
  bool stopWithKill_ = false;
  int output_ = -1;  // read end of the output pipe
  std::string buffered_;
};

}  // namespace tavro::test
