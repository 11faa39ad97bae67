#pragma once
// The receiving side of content synchronisation, run by the remote site's own host.
//
// The sender uploads by FTP a token file (a fixed marker and a random 128-bit key) under a
// random name "xxxxxxxxxx.asp" into the remote site's /data folder, then posts its statement
// documents to that address with the key in the header X-Tavro-Receiver-Key. The host hands
// such a POST to Receive, which answers only when the token exists there, is fresh and holds
// the same key, and then runs the statements (each one of the known shapes, values bound, all
// of one request in one transaction) against the remote-layout database named by the
// document's DataPath in /data, never the site's own database.

#include <chrono>
#include <string>
#include <string_view>

namespace tavro::SynchroReceiver {

inline constexpr const char* kKeyHeader = "X-Tavro-Receiver-Key";
// A token older than this is refused.
inline constexpr std::chrono::minutes kTokenLifetime{60};

// 32 lower-case hexadecimal digits from the system's random source.
std::string NewKey();
// The token file's text for a key.
std::string TokenText(std::string_view key);

// "/data/" followed by 10 characters of 0-9 a-z and ".asp" (letter case of "/data" ignored).
bool IsReceiverPath(std::string_view sitePath);

// The receiver's path holds a fresh token with this key: the sender is the one that put it
// there (checked before the body is read, so that its requests get a signed-in body limit).
bool KeyAccepted(const std::string& webRoot, std::string_view sitePath, std::string_view key);

struct Answer {
  int status = 200;
  // An XML document whose document element holds "1" or the reason for refusing.
  std::string body;
};

// The sender's writing of a document: one statement as a <Sql> element (in CDATA, characters XML
// cannot hold kept by Xml::KeepForbidden), and the whole UTF-8 document around the pieces.
std::string SqlElement(std::string_view statement);
std::string DocumentText(std::string_view deleteTypes, std::string_view pkids,
                         std::string_view sqls, std::string_view dataPath);

Answer Receive(const std::string& webRoot, std::string_view sitePath, std::string_view key,
               std::string_view body);

}  // namespace tavro::SynchroReceiver
