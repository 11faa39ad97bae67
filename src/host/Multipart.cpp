/*
 * Walks a multipart body one delimiter at a time and appends one Part per section until the
 * closing delimiter. It stops with false at the first section it cannot frame, keeping the parts
 * appended before it.
 */
#include "host/Multipart.h"

#include "host/HttpText.h"
#include "platform/Ascii.h"

namespace tavro::Multipart {

bool Parse(std::string_view body, std::string_view boundary, std::vector<Part>& parts,
           bool fileData) {
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + std::string(boundary);
  size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return false;
  while (true) {
    // A delimiter followed by "--" closes the body; otherwise optional blanks and then a CRLF or a
    // bare LF must follow.
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return true;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) == "\r\n") {
      pos += 2;
    } else if (body.substr(pos, 1) == "\n") {
      pos += 1;
    } else {
      return false;
    }
    size_t headersEnd = body.find("\r\n\r\n", pos);
    size_t dataStart = headersEnd + 4;
    // A CRLF straight after the delimiter line means the part has no headers, and its data starts
    // after that CRLF.
    if (pos < body.size() && body.substr(pos, 2) == "\r\n") {  // a part without headers
      headersEnd = pos;
      dataStart = pos + 2;
    }
    if (headersEnd == std::string_view::npos) return false;
    Part part;
    std::string_view headers = body.substr(pos, headersEnd - pos);
    size_t lineStart = 0;
    while (lineStart < headers.size()) {
      size_t lineEnd = headers.find("\r\n", lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = headers.size();
      std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 2;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view key = Ascii::TrimOws(line.substr(0, colon));
      std::string_view value = Ascii::TrimOws(line.substr(colon + 1));
      if (Ascii::EqualsNoCase(key, "Content-Disposition")) {
        part.name = HttpText::HeaderParam(value, "name");
        // Any "filename=" in the header marks the part as an upload, even when the filename is
        // empty.
        if (Ascii::FindNoCase(value, "filename=") != std::string_view::npos) {
          part.isFile = true;
          part.filename = HttpText::HeaderParam(value, "filename");
        }
      } else if (Ascii::EqualsNoCase(key, "Content-Type")) {
        part.contentType = std::string(value);
      }
    }
    // Data ends at the CRLF before the next delimiter, so that CRLF is not part of the data.
    size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) return false;
    // Without fileData, file parts are still appended, only with empty data.
    if (fileData || !part.isFile) part.data = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    // Leaves pos at the start of the next delimiter, which the top of the loop steps over.
    pos = next + 2;
  }
}

}  // namespace tavro::Multipart
