// The example of `tavro call` in README.md works on the site `tavro demo` makes: the channel it
// adds is published with the rest, and the site's templates still pass `tavro check`.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "DocBlocks.h"

namespace tavro::test {
namespace {

const std::string kReadme = std::string(TAVRO_TEST_DATA) + "/../../README.md";

// The command that starts with `start`, with its continuation lines (ending in "\").
std::string CommandAt(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  std::string command;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (!inside && first != std::string::npos && line.compare(first, start.size(), start) == 0) {
      inside = true;
    }
    if (!inside) continue;
    command += line.substr(first == std::string::npos ? 0 : first) + "\n";
    if (line.empty() || line.back() != '\\') break;
  }
  return command;
}

TEST(ReadmeExample, AddsAChannelToTheDemoSiteThatPublishes) {
  const std::string example =
      CommandAt(ReadFile(kReadme), "tavro call --site ./demo-site --as admin ActionChannel.Insert");
  ASSERT_FALSE(example.empty()) << "README.md has no ActionChannel.Insert example";
  // The new channel gets an article (publishing a channel without any stops with an error); its
  // number is in the address the command answers with.
  const std::string script =
      "tavro demo --password demo-pass ./demo-site > /dev/null\n"
      "answer=$(" +
      example +
      ")\n"
      "id=$(printf '%s' \"$answer\" | sed -n 's/.*ChannelID=\\([0-9]*\\).*/\\1/p' | tail -n 1)\n"
      "tavro call --site ./demo-site --as admin ActionArticle.Insert --form ChannelID=$id "
      "--form UploadPath=/upload/events/1/ --form Title=开幕 --form count=1 "
      "--form Content1='<p>明天开幕。</p>' > /dev/null\n"
      "tavro publish --site ./demo-site --all\n"
      "tavro check --site ./demo-site\n";
  TempFolder folder;
  const ShellRun run = RunShell(folder.Path(), script);
  EXPECT_EQ(run.status, 0) << script << run.output;
  EXPECT_NE(run.output.find("tavro check: 8 template(s), nothing found"), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() + "/demo-site/events/index.html"))
      << run.output;
}

}  // namespace
}  // namespace tavro::test
