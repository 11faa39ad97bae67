// The `tavro serve` program: started on a free loopback port, used with an HTTP client, stopped
// with a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "http/Browser.h"
#include "support/TestDb.h"

extern char** environ;

namespace tavro {
namespace {

using test::Browser;
using test::TestDb;

// A running `tavro serve`; its standard output is read line by line.
class ServeProcess {
 public:
  // withStderr: standard error comes through the same pipe.
  explicit ServeProcess(const std::vector<std::string>& args, bool withStderr = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (withStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) fclose(out_);
  }

  bool Started() const { return pid_ > 0 && out_ != nullptr; }

  // The next line of output; empty at the end.
  std::string ReadLine() {
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, out_) != nullptr) {
      line += buffer;
      if (!line.empty() && line.back() == '\n') break;
    }
    return line;
  }

  // Sends the signal, reads the rest of the output and answers the exit status (-1 when the
  // program did not exit normally).
  int StopWith(int signalNumber, std::string& rest) {
    kill(pid_, signalNumber);
    for (std::string line; !(line = ReadLine()).empty();) rest += line;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// The port from "tavro serve: listening on http://127.0.0.1:PORT/ ...".
int PortOf(const std::string& line) {
  const std::string marker = "http://127.0.0.1:";
  size_t at = line.find(marker);
  if (at == std::string::npos) return 0;
  return std::atoi(line.c_str() + at + marker.size());
}

class ServeTest : public ::testing::TestWithParam<int> {};

TEST_P(ServeTest, ServesSignsInAndStopsCleanlyOnASignal) {
  std::string reason;
  auto db = TestDb::Create(&reason);
  if (!db) GTEST_SKIP() << reason;

  ServeProcess serve(
      {TAVRO_BINARY, "serve", "--site", db->Site(), "--listen", "127.0.0.1:0", "--threads", "4"});
  ASSERT_TRUE(serve.Started());
  std::string first = serve.ReadLine();
  int port = PortOf(first);
  ASSERT_GT(port, 0) << first;

  {
    Browser browser(port);
    auto page = browser.Get("/cms/default.asp");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("SystemAction.login"), std::string::npos);

    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    ASSERT_TRUE(code);
    ASSERT_EQ(code->status, 200);
    auto login =
        browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                          {"Password", TestDb::kAdminPassword},
                                                          {"verifycode", code->body.substr(11)}});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 302);
    EXPECT_EQ(login->get_header_value("Location"), "/cms/web/index.asp");
    auto data = browser.Get("/data/site.db");
    EXPECT_EQ(data->status, 404);
  }

  std::string rest;
  EXPECT_EQ(serve.StopWith(GetParam(), rest), 0) << rest;
  EXPECT_NE(rest.find("\"GET /cms/default.asp HTTP/1.1\" 200 "), std::string::npos) << rest;
  EXPECT_NE(rest.find("\"POST /cms/call/SystemAction.login HTTP/1.1\" 302 "), std::string::npos)
      << rest;
  EXPECT_NE(rest.find("\"GET /data/site.db HTTP/1.1\" 404 "), std::string::npos) << rest;
  EXPECT_NE(rest.find("tavro serve: stopped"), std::string::npos) << rest;
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("SIGTERM")
                                                        : std::string("SIGINT");
                         });

TEST(ServeStart, ASiteWithoutSettingsIsRefused) {
  char folder[] = "/tmp/tavro-serve-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ServeProcess serve({TAVRO_BINARY, "serve", "--site", folder, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.Started());
  std::string rest;
  // The program ends by itself; the signal only matters if it does not.
  std::string line = serve.ReadLine();
  EXPECT_EQ(line, "");
  EXPECT_EQ(serve.StopWith(0, rest), 1);
  rmdir(folder);
}

// A second server on an address in use is refused; the first keeps serving its own site.
TEST(ServeStart, AnAddressInUseIsRefused) {
  std::string reason;
  auto first = TestDb::Create(&reason);
  if (!first) GTEST_SKIP() << reason;
  auto second = TestDb::Create(&reason);
  ASSERT_TRUE(second) << reason;

  ServeProcess serving({TAVRO_BINARY, "serve", "--site", first->Site(), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serving.Started());
  int port = PortOf(serving.ReadLine());
  ASSERT_GT(port, 0);

  const std::string address = "127.0.0.1:" + std::to_string(port);
  ServeProcess refused({TAVRO_BINARY, "serve", "--site", second->Site(), "--listen", address},
                       true);
  ASSERT_TRUE(refused.Started());
  // Stopped by a signal only should it (wrongly) listen.
  std::string output = refused.ReadLine();
  std::string rest;
  int status = refused.StopWith(output.find("listening") == std::string::npos ? 0 : SIGTERM, rest);
  output += rest;
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("address in use"), std::string::npos) << output;
  EXPECT_NE(output.find(address), std::string::npos) << output;
  EXPECT_EQ(output.find("listening"), std::string::npos) << output;

  auto page = Browser(port).Get("/cms/default.asp");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  rest.clear();
  EXPECT_EQ(serving.StopWith(SIGTERM, rest), 0) << rest;
}

}  // namespace
}  // namespace tavro
