#pragma once
// The access log of the HTTP host: one line a request in the combined log format.

#include <cstddef>
#include <ctime>
#include <string>

namespace tavro::AccessLog {

struct Entry {
  std::string remoteAddr;
  std::string method;
  std::string target;
  std::string version;
  int status = 0;
  std::string bytes;  // "-" when unknown
  std::string referer;
  std::string userAgent;
};

// `127.0.0.1 - - [14/Dec/2026:11:32:56 +0000] "GET / HTTP/1.1" 200 512 "-" "curl"`, ending
// in a line feed; quotes and back slashes in fields escaped, control characters as "?".
std::string Line(const Entry& entry, std::time_t when);

// Bytes of a streamed answer sent on this thread since the request began (the log has no
// Content-Length for them).
size_t& StreamedBytes();

}  // namespace tavro::AccessLog
