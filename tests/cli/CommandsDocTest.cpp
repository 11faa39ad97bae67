// docs/commands.md against the program's registry: every registered command has an entry with
// its kind (reads or writes), right, fields and answer, and every entry names a registered
// command.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// One "### Class.Method" entry as ReadDocument fills it. Only the Kind value is kept. The other
// three fields only record that a line with text after "- Key: " was seen, so a line whose value
// is empty counts as missing.
struct DocEntry {
  std::string kind;  // "reads" or "writes"
  bool hasRight = false;
  bool hasFields = false;
  bool hasAnswer = false;
};

// "### Class.Method" headings and the "- Kind:", "- Right:", "- Fields:", "- Answer:" lines
// below each.
std::map<std::string, DocEntry> ReadDocument(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, DocEntry> entries;
  // Points into the map while the entry's lines are read. std::map nodes keep their address when
  // later headings insert new entries, so the pointer stays usable across insertions.
  DocEntry* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0) {
      // A heading that appears twice gets the same map entry through operator[], so the lines
      // under both headings merge into one entry.
      current = &entries[line.substr(4)];
      continue;
    }
    // A "## " section heading ends the current entry, so the lines under it are not credited to
    // the last command. "### " is checked first and does not match "## ", because its third
    // character is '#' rather than a space.
    if (line.rfind("## ", 0) == 0) current = nullptr;
    if (current == nullptr) continue;
    // Returns the text after "- Key: " or an empty string. For example, "- Kind: reads" gives
    // "reads" for Kind and "" for Right, so each line can set at most the one field whose prefix
    // it starts with.
    auto value = [&](const char* key) {
      std::string prefix = std::string("- ") + key + ": ";
      return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
    };
    if (!value("Kind").empty()) current->kind = value("Kind");
    if (!value("Right").empty()) current->hasRight = true;
    if (!value("Fields").empty()) current->hasFields = true;
    if (!value("Answer").empty()) current->hasAnswer = true;
  }
  return entries;
}

// `tavro call --list`: "Class.Method" or "Class.Method  (reads)" lines.
std::map<std::string, std::string> ProgramCommands() {
  std::map<std::string, std::string> commands;
  // The binary path is single-quoted so the shell takes it as one word. Standard error is not
  // redirected, so only standard output is parsed as the listing.
  std::string command = std::string("'") + TAVRO_BINARY + "' call --list";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty map here makes the test's ASSERT_FALSE on the registered commands fail.
  if (pipe == nullptr) return commands;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  // A non-zero exit is reported together with the listing text, but parsing still goes on so the
  // rest of the test can report what it found.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string mark = "  (reads)";
    // For example, "News.List  (reads)" with two spaces becomes "News.List" of kind "reads". The
    // line must be longer than the mark, so a line that is only the mark stays "writes".
    bool reads = line.size() > mark.size() &&
                 line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
    if (reads) line.resize(line.size() - mark.size());
    commands[line] = reads ? "reads" : "writes";
  }
  return commands;
}

// Printed in the failure so the missing entry can be pasted in. The "..." values are not empty, so
// a pasted skeleton already passes the Right, Fields and Answer checks.
std::string Skeleton(const std::string& name, const std::string& kind) {
  return "### " + name + "\n\n- Kind: " + kind + "\n- Right: ...\n- Fields: ...\n- Answer: ...\n";
}

TEST(CommandsDocument, DescribesEveryRegisteredCommand) {
  const std::string path = std::string(TAVRO_TEST_DATA) + "/../../docs/commands.md";
  const auto documented = ReadDocument(path);
  // An unreadable file yields no lines and so an empty map. That case, like a file with no "### "
  // headings, stops the test here.
  ASSERT_FALSE(documented.empty()) << path;
  const auto registered = ProgramCommands();
  ASSERT_FALSE(registered.empty());

  for (const auto& [name, kind] : registered) {
    auto it = documented.find(name);
    if (it == documented.end()) {
      ADD_FAILURE() << name << " is registered but not in docs/commands.md; add:\n\n"
                    << Skeleton(name, kind);
      continue;
    }
    const DocEntry& entry = it->second;
    // A missing "- Kind:" line leaves kind empty, which shows up as a disagreement.
    EXPECT_EQ(entry.kind, kind) << name << ": the document and the registration disagree";
    EXPECT_TRUE(entry.hasRight) << name << ": no \"- Right:\" line";
    EXPECT_TRUE(entry.hasFields) << name << ": no \"- Fields:\" line";
    EXPECT_TRUE(entry.hasAnswer) << name << ": no \"- Answer:\" line";
  }
  // The reverse direction: entries for commands the program no longer registers.
  for (const auto& [name, entry] : documented) {
    EXPECT_TRUE(registered.count(name)) << name << " is in docs/commands.md but not registered";
  }
}

}  // namespace
