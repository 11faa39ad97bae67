// The multipart parser: raw bodies must not crash it, and a body written by the rules of the
// format from fuzzed parts must read back as exactly those parts.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "host/Multipart.h"

using namespace tavro;

namespace {

// Keeps letters, digits, '_' and '.', so a name needs no quoting inside the header; "a b\"" gives
// "ab", and nothing usable gives "f".
std::string PlainName(std::string_view bytes) {
  std::string name;
  for (char c : bytes)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') name += c;
  return name.empty() ? "f" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  // Modes divisible by 3 feed raw bytes: the checks are that Parse does not crash and that the
  // parts' data together fit in the body.
  if (mode % 3 == 0) {
    const std::string boundary(in.Piece(20));
    std::vector<Multipart::Part> parts;
    const std::string_view body = in.Rest();
    (void)Multipart::Parse(body, boundary, parts);
    size_t total = 0;
    for (const Multipart::Part& p : parts) total += p.data.size();
    fuzz::Check(total <= body.size(), "part sizes", body, "", "");
    return 0;
  }
  // The prefix and PlainName make a non-empty boundary of plain characters.
  const std::string boundary = "----b" + PlainName(in.Piece(12));
  std::vector<Multipart::Part> written;
  // An odd mode puts text before the first delimiter, which the parser must skip.
  std::string body = mode % 2 ? "preamble\r\n" : "";
  const size_t count = in.Byte() % 5;
  for (size_t i = 0; i < count; ++i) {
    Multipart::Part p;
    p.name = PlainName(in.Piece(8));
    p.isFile = in.Byte() % 2;
    if (p.isFile) {
      p.filename = PlainName(in.Piece(8));
      p.contentType = "application/octet-stream";
    }
    p.data = std::string(in.Piece(64));
    // Data holding CRLF, two dashes and the boundary would end the part early, so such a part is
    // left out of both the body and the written list.
    if (p.data.find("\r\n--" + boundary) != std::string::npos) continue;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.isFile) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: " + p.contentType;
    body += "\r\n\r\n" + p.data + "\r\n";
    written.push_back(std::move(p));
  }
  body += "--" + boundary + "--\r\n";
  std::vector<Multipart::Part> parts;
  const bool ok = Multipart::Parse(body, boundary, parts);
  // Parts must come back in writing order, field by field, with a plain field's filename and
  // content type as they were left unset.
  bool same = ok && parts.size() == written.size();
  for (size_t i = 0; same && i < parts.size(); ++i)
    same = parts[i].name == written[i].name && parts[i].isFile == written[i].isFile &&
           parts[i].filename == written[i].filename &&
           parts[i].contentType == written[i].contentType && parts[i].data == written[i].data;
  // The message shows only whether Parse accepted the body.
  fuzz::Check(same, "round trip", body, ok ? "parsed" : "refused", "the written parts");
  return 0;
}
