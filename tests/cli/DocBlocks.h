#pragma once
// Reading the fenced code blocks of a markdown document and running shell text with the built
// `tavro` first on PATH, for the tests that hold the documents to what the program does.

#include <map>
#include <string>
#include <vector>

namespace tavro::test {

struct DocBlock {
  std::string language;                      // first word of the info string
  std::map<std::string, std::string> marks;  // the other words: name=value, or name alone
  std::string text;                          // the lines between the fences
  int line = 0;                              // line of the opening fence (from 1)
  size_t textBegin = 0, textEnd = 0;         // byte range of text in the document

  bool Has(const std::string& mark) const { return marks.count(mark) != 0; }
  std::string Mark(const std::string& mark, const std::string& otherwise = "") const {
    auto it = marks.find(mark);
    return it == marks.end() ? otherwise : it->second;
  }
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Every fenced block (``` fences at the start of a line) of a markdown text, in order.
std::vector<DocBlock> ReadDocBlocks(const std::string& markdown);

struct ShellRun {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output and standard error
};
// Runs the text with bash -e in folder, the folder of the built tavro first on PATH.
ShellRun RunShell(const std::string& folder, const std::string& script);

// Makes a fresh temporary folder; removed with its content by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavro::test
