#pragma once
// Reading what a command answered: the error-back form and script pieces.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tavro::test {

// Replaces the five entity references EncodeXml writes.
inline std::string DecodeXml(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
      text.replace(pos, std::strlen(from), to);
      pos += std::strlen(to);
    }
  }
  return text;
}

// The value of a hidden input of the error-back form, or "<none>".
inline std::string HiddenValue(const std::string& body, const std::string& name) {
  const std::string marker = "name=\"" + name + "\" value=\"";
  size_t start = body.find(marker);
  if (start == std::string::npos) return "<none>";
  start += marker.size();
  size_t end = body.find('"', start);
  return DecodeXml(body.substr(start, end - start));
}

// "source | description" of an error-back answer, or "<no error>".
inline std::string ErrorBackOf(const std::string& body) {
  if (body.find("/cms/other/errorBack.asp") == std::string::npos) return "<no error>";
  return HiddenValue(body, "Source") + " | " + HiddenValue(body, "Description");
}

inline std::string Script(const std::string& text) {
  return "<script language=\"javascript\">" + text + "</script>";
}

// The progress lines of an answer, in order: the text inside each addInfo('...<br />'), with
// the script escapes undone.
inline std::vector<std::string> ProgressLines(const std::string& body) {
  std::vector<std::string> lines;
  const std::string open = "addInfo('";
  const std::string close = "<br />');";
  for (size_t pos = body.find(open); pos != std::string::npos; pos = body.find(open, pos)) {
    pos += open.size();
    const size_t end = body.find(close, pos);
    if (end == std::string::npos) break;
    std::string raw = body.substr(pos, end - pos);
    std::string line;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      line += raw[i];
    }
    lines.push_back(line);
    pos = end + close.size();
  }
  return lines;
}

// "source | description" of the error lines WriteErrorInfo writes, or "<no error>".
inline std::string ErrorInfoOf(const std::string& body) {
  std::string source, description;
  bool found = false;
  for (const std::string& line : ProgressLines(body)) {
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

// The first field of every row of an answer's records element (the ids of a list).
inline std::vector<std::string> FirstFields(const std::string& body) {
  std::vector<std::string> ids;
  const std::string marker = "<record><field><![CDATA[";
  for (size_t pos = body.find(marker); pos != std::string::npos; pos = body.find(marker, pos)) {
    pos += marker.size();
    const std::string value = body.substr(pos, body.find("]]>", pos) - pos);
    if (!value.empty()) ids.push_back(value);
  }
  return ids;
}

}  // namespace tavro::test
