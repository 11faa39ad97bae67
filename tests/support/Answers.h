#pragma once
// Reading what a command answered: the error-back form and script pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// A name as an attacker or a careless editor gives it to a file, channel, list or host: markup
// with a script handler, the end of a script element, a comment opening, both quotes, a
// backslash and a line break. kHostileFileName is the same without the "/" and "\\" a file
// name sent by FTP cannot hold.
inline constexpr const char* kHostileName =
    "<img src=x onerror=alert(1)>'\"\\</script><!--x\n</SCRIPT >y";
inline constexpr const char* kHostileFileName = "<img src=x onerror=alert(1)>'\"<!--x.jpg";

// How a progress line shows a name: as text (markup escaped), line breaks removed.
inline std::string ShownName(std::string name) {
  std::string text;
  for (char c : name) {
    if (c == '\n' || c == '\r') continue;
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '\'':
        text += "&apos;";
        break;
      case '"':
        text += "&quot;";
        break;
      default:
        text += c;
    }
  }
  return text;
}

// The script elements of an answer stay whole (none ends early, none holds "<!--"), every
// progress line is one complete addInfo call, and `name` is shown as text in at least one line
// and never as markup. Answers the number of lines that show it.
inline int ExpectNameShownAsText(const std::string& body, const std::string& name) {
  const std::string open = "<script language=\"javascript\">";
  for (size_t p = body.find(open); p != std::string::npos; p = body.find(open, p)) {
    p += open.size();
    const size_t end = body.find("</script>", p);
    EXPECT_NE(end, std::string::npos) << body;
    if (end == std::string::npos) break;
    const std::string script = body.substr(p, end - p);
    EXPECT_EQ(script.find("<!--"), std::string::npos) << script;
    std::string lower = script;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("</script"), std::string::npos) << script;
    if (script.rfind("addInfo('", 0) == 0) {
      EXPECT_EQ(script.substr(script.size() - std::min<size_t>(script.size(), 9)), "<br />');")
          << script;
    }
  }
  int shown = 0;
  for (const std::string& line : ProgressLines(body)) {
    EXPECT_EQ(line.find("<img"), std::string::npos) << line;
    if (line.find(ShownName(name)) != std::string::npos) ++shown;
  }
  EXPECT_GT(shown, 0) << "the name is in no progress line:\n" << body;
  return shown;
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
