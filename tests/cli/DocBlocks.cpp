/*
 * Shared helpers for the tests that check the documents against the program: whole-file reading
 * and writing, splitting markdown into fenced code blocks, running shell text, and a self-removing
 * temporary folder. ReadDocBlocks scans the text line by line and keeps each block's info-string
 * words and byte range. Because of that byte range, a caller can splice new text back into the
 * same string it parsed. RunShell writes the script into the given folder and runs it with bash
 * -e, with the folder of TAVRO_BINARY first on PATH. It returns the combined output and exit
 * status, and TempFolder supplies such a folder and removes it with its content.
 */
#include "DocBlocks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::test {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::vector<DocBlock> ReadDocBlocks(const std::string& markdown) {
  std::vector<DocBlock> blocks;
  DocBlock* open = nullptr;
  size_t pos = 0;
  int line = 0;
  while (pos < markdown.size()) {
    size_t end = markdown.find('\n', pos);
    if (end == std::string::npos) end = markdown.size();
    const std::string text = markdown.substr(pos, end - pos);
    ++line;
    if (text.rfind("```", 0) == 0) {
      if (open) {
        // textEnd is the start of the closing fence line, so text keeps the newline of its last
        // line.
        open->textEnd = pos;
        open->text = markdown.substr(open->textBegin, pos - open->textBegin);
        open = nullptr;
      } else {
        DocBlock block;
        block.line = line;
        // textBegin is the byte after the opening fence's newline.
        block.textBegin = end + 1;
        std::istringstream words(text.substr(3));
        std::string word;
        words >> block.language;
        while (words >> word) {
          const size_t eq = word.find('=');
          // For example, "file=/a.html" gives marks["file"] = "/a.html", and a bare "check" gives
          // marks["check"] = "".
          block.marks[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
        }
        blocks.push_back(std::move(block));
        // A block is only pushed while no block is open, so this pointer into the vector is never
        // held across a push_back.
        open = &blocks.back();
      }
    }
    pos = end + 1;
  }
  if (open) throw std::runtime_error("unclosed code block at line " + std::to_string(open->line));
  return blocks;
}

ShellRun RunShell(const std::string& folder, const std::string& script) {
  const std::string file = folder + "/.run.sh";
  WriteFile(file, script);
  const std::string bin = fs::path(TAVRO_BINARY).parent_path().string();
  const std::string command =
      "cd '" + folder + "' && PATH='" + bin + "':\"$PATH\" bash -e '" + file + "' 2>&1 </dev/null";
  ShellRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(file);
  return run;
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "tavro-doc-XXXXXX").string();
  // mkdtemp creates the folder and overwrites the XXXXXX in pattern's buffer with the name it
  // chose.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace tavro::test
