#include "host/Host.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "host/Registry.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace tavro {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

// ---- Response ----

void Response::Write(std::string_view text) {
  if (ended_) return;
  pending_ += Codepage::FromUtf8(text, charSet_);
  if (!buffer_) Flush();
}

void Response::WriteBytes(std::string_view bytes) {
  if (ended_) return;
  pending_.append(bytes);
  if (!buffer_) Flush();
}

void Response::Flush() {
  if (ended_) return;
  headersSent_ = true;
  std::string bytes;
  bytes.swap(pending_);
  Deliver(bytes);
}

void Response::End() {
  if (ended_) return;
  Flush();
  ended_ = true;
  Finish();
}

void Response::Redirect(const std::string& url) {
  if (ended_) return;
  if (headersSent_) {
    Raise(ErrNo::InvalidArgument, "Response.Redirect",
          "页面已有输出，无法转向：" + url + " (output was already sent, cannot redirect)");
  }
  // What was written before a redirect is thrown away, as a browser would never show it.
  pending_.clear();
  status_ = 302;
  redirectUrl_ = url;
  headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                [](const auto& h) {
                                  return !CaseInsensitiveLess{}(h.first, "Location") &&
                                         !CaseInsensitiveLess{}("Location", h.first);
                                }),
                 headers_.end());
  headers_.emplace_back("Location", url);
  End();
}

void Response::AddHeader(std::string name, std::string value) {
  if (headersSent_) return;
  headers_.emplace_back(std::move(name), std::move(value));
}

// ---- ValueStore ----

Variant ValueStore::Get(std::string_view key) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Variant() : it->second;
}

bool ValueStore::Has(std::string_view key) const {
  std::shared_lock lock(mutex_);
  return values_.find(key) != values_.end();
}

void ValueStore::Set(std::string_view key, Variant value) {
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

void ValueStore::Remove(std::string_view key) {
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void ValueStore::Clear() {
  std::unique_lock lock(mutex_);
  values_.clear();
}

std::vector<std::pair<std::string, Variant>> ValueStore::Items() const {
  std::shared_lock lock(mutex_);
  return {values_.begin(), values_.end()};
}

// ---- Server ----

Server::Server(std::string webRoot) {
  namespace fs = std::filesystem;
  fs::path root = webRoot.empty() ? fs::current_path() : fs::path(webRoot);
  root = fs::absolute(root).lexically_normal();
  std::string text = root.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  webRoot_ = std::move(text);
}

std::string Server::MapPath(std::string_view sitePath) const {
  std::vector<std::string_view> parts;
  size_t start = 0;
  const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  for (size_t i = 0; i <= sitePath.size(); ++i) {
    if (i < sitePath.size() && !isSeparator(sitePath[i])) continue;
    std::string_view part = sitePath.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part.find('\0') != std::string_view::npos) {
      Raise(ErrNo::Input, "Server.MapPath",
            "路径无效：" + std::string(sitePath) + " (not a site path)");
    }
    if (part == "..") {
      if (parts.empty()) {
        Raise(
            ErrNo::Input, "Server.MapPath",
            "路径超出网站根目录：" + std::string(sitePath) + " (path leads outside the web root)");
      }
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result = webRoot_;
  for (std::string_view part : parts) {
    if (result.empty() || result.back() != '/') result += '/';
    result.append(part);
  }
  // A folder path keeps its closing separator so that a file name can be appended.
  if (!parts.empty() && !sitePath.empty() && isSeparator(sitePath.back())) result += '/';
  return result;
}

std::unique_ptr<Component> Server::CreateObject(std::string_view progId) const {
  return Registry::Instance().Create(progId);
}

}  // namespace tavro
