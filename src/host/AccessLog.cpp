/*
 * Builds one combined-log line from an Entry, stamped in UTC, and keeps a per-thread count of the
 * bytes of a streamed answer.
 */
#include "host/AccessLog.h"

namespace tavro::AccessLog {

namespace {

// A quote or back slash gets a back slash before it, and control bytes and DEL become '?', so a
// field can neither close its quotes nor split the line.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string Line(const Entry& e, std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  return e.remoteAddr + " - - [" + stamp + "] \"" + Quoted(e.method) + " " + Quoted(e.target) +
         " " + Quoted(e.version) + "\" " + std::to_string(e.status) + " " + e.bytes + " \"" +
         Quoted(e.referer) + "\" \"" + Quoted(e.userAgent) + "\"\n";
}

size_t& StreamedBytes() {
  thread_local size_t bytes = 0;
  return bytes;
}

}  // namespace tavro::AccessLog
