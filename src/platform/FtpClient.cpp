/*
 * Drives one libcurl easy handle as an FTP session whose current folder is tracked in the client
 * rather than on the server. Every operation calls Prepare, which resets the handle and sets the
 * shared login, timeout and mode options, then adds its own options and calls Perform, which turns
 * a libcurl failure into a CmsError and keeps the text in lastError_. Connect must run first: it
 * records the login folder in entryPath_. AbsolutePath joins entryPath_ with folders_ for commands
 * sent through Quote, while FolderUrl builds the percent-encoded address used for folder checks,
 * uploads and listings.
 */
#include "platform/FtpClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/CmsError.h"

namespace tavro {

namespace {

constexpr const char* kSource = "FtpClient";

// libcurl's global setup must run once per process before any handle is made; call_once keeps
// constructors on several threads from running it twice.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Handle(void* p) { return static_cast<CURL*>(p); }

// One path segment for an address: everything but unreserved characters percent-encoded.
std::string EncodeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that c >> 4 and c & 15 index 0..15 for bytes above 127 too; a
  // space (0x20) becomes "%20".
  for (unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A name the client sends: one segment, no line break (it would end the FTP command).
void CheckName(std::string_view name, std::string_view operation) {
  // Empty, "." and ".." are refused, as are slashes, backslashes, CR, LF and NUL anywhere, so a
  // name always stays one path segment and one command line.
  bool bad = name.empty() || name == "." || name == "..";
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\0') bad = true;
  }
  if (bad) {
    Raise(ErrNo::Input, kSource,
          std::string(operation) + ": invalid remote name '" + std::string(name) + "'");
  }
}

// Write callback for operations whose data is not wanted; answering the full count tells libcurl
// every byte was taken.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

FtpClient::FtpClient(Options options) : options_(std::move(options)) {
  GlobalInit();
  curl_ = curl_easy_init();
  // The constructor throws here, so no client exists without a handle.
  if (!curl_) Raise(CURLE_FAILED_INIT, kSource, "libcurl could not make a handle");
}

FtpClient::~FtpClient() {
  if (curl_) curl_easy_cleanup(Handle(curl_));
}

std::string FtpClient::FolderUrl() const {
  std::string url = "ftp://" + options_.host + ":" + std::to_string(options_.port) + "/";
  for (const std::string& f : folders_) url += EncodeSegment(f) + "/";
  return url;
}

std::string FtpClient::CurrentFolder() const {
  std::string path;
  for (const std::string& f : folders_) path += "/" + f;
  return path.empty() ? "/" : path;
}

// entryPath_ "/home/u", folders_ {"news"} and name "x" give "/home/u/news/x"; with entryPath_ "/"
// the check adds no second slash.
std::string FtpClient::AbsolutePath(std::string_view name) const {
  std::string path = entryPath_;
  if (path.empty() || path.back() != '/') path += '/';
  for (const std::string& f : folders_) path += f + "/";
  path += name;
  return path;
}

void FtpClient::Prepare(const std::string& url) {
  CURL* h = Handle(curl_);
  // A reset keeps the live connection, so the login is done once per client.
  curl_easy_reset(h);
  // Cleared so Perform can tell whether this operation wrote a message; the buffer is a member
  // because libcurl writes to it during each perform.
  errorBuffer_[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_USERNAME, options_.user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, options_.password.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, options_.responseTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl changes into the whole folder path with one CWD before the command.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  if (options_.passive) {
    // No port address keeps libcurl in passive mode.
    curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
  } else {
    // Active mode: the server connects back to the address of the control connection.
    curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
  }
  // The reset also dropped the write callback; without this libcurl's default would write received
  // data to standard output.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
}

void FtpClient::Perform(std::string_view operation, std::string_view path) {
  CURLcode code = curl_easy_perform(Handle(curl_));
  if (code == CURLE_OK) return;
  lastError_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  // Only these codes mark the session lost; a refused file or missing folder leaves IsConnected
  // unchanged.
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_LOGIN_DENIED ||
      code == CURLE_OPERATION_TIMEDOUT || code == CURLE_COULDNT_RESOLVE_HOST) {
    connected_ = false;
  }
  Raise(static_cast<int>(code), kSource,
        std::string(operation) + " " + std::string(path) + ": " + lastError_);
}

bool FtpClient::Connect() {
  // State is cleared before the attempt, so a failed Connect leaves the client at the login folder
  // with only lastError_ set.
  connected_ = false;
  folders_.clear();
  entryPath_.clear();
  lastError_.clear();
  try {
    Prepare(FolderUrl());
    // No body on a folder address: libcurl logs in and stops without a transfer.
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    Perform("connect", options_.host + ":" + std::to_string(options_.port));
  } catch (const CmsError&) {
    return false;
  }
  char* entry = nullptr;
  if (curl_easy_getinfo(Handle(curl_), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry) {
    entryPath_ = entry;
  }
  // An empty or relative entry path gets a leading slash, so AbsolutePath always starts with "/".
  if (entryPath_.empty() || entryPath_.front() != '/') entryPath_ = "/" + entryPath_;
  connected_ = true;
  return true;
}

void FtpClient::Disconnect() {
  // A fresh handle is made instead of a reset, because a reset would keep the connection open.
  if (curl_) curl_easy_cleanup(Handle(curl_));
  curl_ = curl_easy_init();
  connected_ = false;
  folders_.clear();
}

void FtpClient::Quote(std::string_view operation, const std::string& command, std::string_view path,
                      long success) {
  // The root address means no CWD is sent first; the command itself names an absolute path.
  Prepare("ftp://" + options_.host + ":" + std::to_string(options_.port) + "/");
  // "*": a refused command does not make libcurl drop the connection; its answer is read below.
  curl_slist* list = curl_slist_append(nullptr, ("*" + command).c_str());
  curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, list);
  curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
  try {
    Perform(operation, path);
  } catch (...) {
    curl_slist_free_all(list);
    throw;
  }
  curl_slist_free_all(list);
  // The answer to the quoted command is checked here, since the "*" made libcurl accept a refusal;
  // MKD expects 257 and DELE 250.
  long code = 0;
  curl_easy_getinfo(Handle(curl_), CURLINFO_RESPONSE_CODE, &code);
  if (code != success) {
    lastError_ = "the server answered " + std::to_string(code);
    Raise(CURLE_QUOTE_ERROR, kSource,
          std::string(operation) + " " + std::string(path) + ": " + lastError_);
  }
}

void FtpClient::CreateFolder(std::string_view name) {
  CheckName(name, "MKD");
  const std::string path = AbsolutePath(name);
  Quote("MKD", "MKD " + path, path, 257);
}

void FtpClient::ChangeFolder(std::string_view name, bool verify) {
  // ".." only pops the tracked list and never asks the server; at the login folder it does
  // nothing.
  if (name == "..") {
    if (!folders_.empty()) folders_.pop_back();
    return;
  }
  CheckName(name, "CWD");
  // Pushed before the check so FolderUrl includes it, and popped again on failure so the tracked
  // folder is unchanged.
  folders_.emplace_back(name);
  if (!verify) return;
  // Looks at the folder once: the server changes into it or answers that it has none.
  try {
    Prepare(FolderUrl());
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    Perform("CWD", CurrentFolder());
  } catch (...) {
    folders_.pop_back();
    throw;
  }
}

void FtpClient::Upload(const std::string& localPath, std::string_view remoteName) {
  CheckName(remoteName, "STOR");
  std::FILE* file = std::fopen(localPath.c_str(), "rb");
  if (!file) Raise(53, kSource, "STOR: cannot read the local file " + localPath);
  // The size is measured so libcurl can be told how many bytes to send.
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // The folder address plus the encoded name: libcurl changes into the folder once and stores the
  // file there.
  Prepare(FolderUrl() + EncodeSegment(remoteName));
  CURL* h = Handle(curl_);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READDATA, file);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  try {
    Perform("STOR", AbsolutePath(remoteName));
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
}

void FtpClient::Delete(std::string_view remoteName) {
  CheckName(remoteName, "DELE");
  const std::string path = AbsolutePath(remoteName);
  Quote("DELE", "DELE " + path, path, 250);
}

std::vector<std::string> FtpClient::List(std::string_view name) {
  CheckName(name, "NLST");
  std::string listing;
  Prepare(FolderUrl());
  // Names only, so each line of the reply is one entry name.
  curl_easy_setopt(Handle(curl_), CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(Handle(curl_), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(Handle(curl_), CURLOPT_WRITEDATA, &listing);
  Perform("NLST", CurrentFolder());
  std::vector<std::string> found;
  size_t start = 0;
  // Splits on LF and drops a CR before it; a last line without LF is still taken.
  // "a.html\r\nnews/a.html\r\n" for name "a.html" yields "a.html" twice.
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string entry = listing.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    // Some servers list entries with their folder in front.
    const size_t slash = entry.rfind('/');
    if (slash != std::string::npos) entry = entry.substr(slash + 1);
    if (entry == name) found.push_back(entry);
    start = end + 1;
  }
  return found;
}

}  // namespace tavro
