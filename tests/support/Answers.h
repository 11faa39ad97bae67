#pragma once
// Reading what a command answered: the error-back form and script pieces.

#include <cstring>
#include <string>
#include <utility>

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

}  // namespace tavro::test
