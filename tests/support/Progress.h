#pragma once
// Reading the progress lines of commands that report as they go.

#include <string>
#include <vector>

#include "support/Answers.h"

namespace tavro::test {

// The text inside each addInfo('...<br />') call, in order, with the script escapes undone.
inline std::vector<std::string> InfoLines(const std::string& body) {
  std::vector<std::string> lines;
  const std::string open = "addInfo('";
  const std::string close = "<br />');";
  for (size_t pos = body.find(open); pos != std::string::npos; pos = body.find(open, pos)) {
    pos += open.size();
    const size_t end = body.find(close, pos);
    if (end == std::string::npos) break;
    std::string line;
    for (size_t i = pos; i < end; ++i) {
      if (body[i] == '\\' && i + 1 < end) ++i;
      line += body[i];
    }
    lines.push_back(line);
    pos = end + close.size();
  }
  return lines;
}

// "source | description" of the error lines WriteErrorInfo writes, or "<no error>".
inline std::string ErrorInfoText(const std::string& body) {
  std::string source, description;
  bool found = false;
  for (const std::string& line : InfoLines(body)) {
    const std::string d = "&nbsp;&nbsp;&nbsp;描述：";
    const std::string s = "&nbsp;&nbsp;&nbsp;来源：";
    if (auto p = line.find(d); p != std::string::npos) {
      description = DecodeXml(line.substr(p + d.size(), line.rfind("</span>") - p - d.size()));
      found = true;
    }
    if (auto p = line.find(s); p != std::string::npos) {
      source = DecodeXml(line.substr(p + s.size(), line.rfind("</span>") - p - s.size()));
    }
  }
  return found ? source + " | " + description : "<no error>";
}

// The lines one per line, for failure messages.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace tavro::test
