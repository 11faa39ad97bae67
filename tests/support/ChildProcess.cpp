/*
 * Runs test programs with fork and execv and tracks each one by pid_. The port constructor sends
 * the program's output to /dev/null and polls its loopback port until a connect succeeds. The pipe
 * constructor routes standard output and errors into a pipe that ReadLine reads through buffered_.
 * Kill, Wait and the destructor all end in Reap, which sets pid_ to -1, so later calls answer -2.
 */
#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tavro::test {

namespace {

// A connect that succeeds means the program is listening. If socket fails, connect on -1 fails as
// well and the answer is false.
bool Accepts(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

}  // namespace

// Binding port 0 makes the kernel pick a free port. The socket is closed before returning, so
// another process could take that port before the child binds it.
int ChildProcess::FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

ChildProcess::ChildProcess(std::vector<std::string> args, int port) {
  pid_t pid = ::fork();
  // In the child, argv points into its copy of `args`. execv does not search PATH, so args[0] must
  // be a path, and exit code 127 marks a failed exec.
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) throw std::runtime_error("ChildProcess: fork failed");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG reaps a child that has already exited, so the throw leaves no zombie behind.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      throw std::runtime_error("ChildProcess: " + args[0] + " exited before it listened");
    }
    if (Accepts(port)) {
      pid_ = pid;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  throw std::runtime_error("ChildProcess: " + args[0] + " did not listen on port " +
                           std::to_string(port));
}

ChildProcess::ChildProcess(std::vector<std::string> args) : stopWithKill_(true) {
  int pipeFds[2];
  // O_CLOEXEC keeps the original pipe ends out of the executed program. dup2 clears the flag on
  // descriptors 1 and 2, so those stay open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("ChildProcess: pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // A small pipe: the program cannot run far ahead of what the test has read.
  ::fcntl(pipeFds[0], F_SETPIPE_SZ, 4096);
  // The fork failure is checked only after the write end is closed, so the read end is the one
  // descriptor left to close.
  if (pid < 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("ChildProcess: fork failed");
  }
  pid_ = pid;
  output_ = pipeFds[0];
}

// Lines already in buffered_ come first. Otherwise chunks are read until a newline arrives. At end
// of file the pipe is closed, a trailing piece without a newline comes back as the last line, and
// then nullopt: output "a\nb" gives "a", "b", nullopt.
std::optional<std::string> ChildProcess::ReadLine() {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) break;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(output_);
      output_ = -1;
      break;
    }
    buffered_.append(chunk, static_cast<size_t>(n));
  }
  if (buffered_.empty()) return std::nullopt;
  std::string rest = std::move(buffered_);
  buffered_.clear();
  return rest;
}

// waitpid is retried when a signal interrupts it. The answer is the raw wait status.
int ChildProcess::Reap(bool killFirst) {
  if (pid_ <= 0) return -2;
  if (killFirst) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

bool ChildProcess::Kill() {
  const int status = Reap(true);
  // A program that had already exited reports an exit status, not SIGKILL, so the answer is false.
  return status != -2 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Draining the output first keeps a writer blocked on the full pipe from never exiting. With no
// pipe (port mode), ReadLine answers nothing at once.
int ChildProcess::Wait(std::string* rest) {
  while (std::optional<std::string> line = ReadLine()) {
    if (rest) rest->append(*line).append("\n");
  }
  const int status = Reap(false);
  return status != -2 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    if (stopWithKill_) {
      Reap(true);
    } else {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (output_ >= 0) ::close(output_);
}

}  // namespace tavro::test
