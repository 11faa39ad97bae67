/*
 * Implements the in-memory request body, the Response write path and the Server's web-root
 * handling. Write converts text to the bytes of the character set and adds them to a pending
 * buffer. Flush hands that buffer to the front end's Deliver and fixes the headers. End flushes
 * once more, calls Finish and drops all later output. With buffering off, each write is flushed at
 * once.
 */
#include "host/Host.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "host/Registry.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "site/SitePaths.h"

namespace tavro {

namespace {

class HeldBytes final : public BodyBytes {
 public:
  explicit HeldBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view View() const override { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::shared_ptr<const BodyBytes> BodyBytes::Of(std::string bytes) {
  return std::make_shared<HeldBytes>(std::move(bytes));
}

// ---- Response ----

namespace {

bool IsXmlType(std::string_view type) {
  type = Ascii::TrimOws(type);
  // Any "+xml" suffix counts, such as "image/svg+xml"; the size check keeps a bare "+xml" out.
  return Ascii::EqualsNoCase(type, "text/xml") || Ascii::EqualsNoCase(type, "application/xml") ||
         (type.size() > 4 && Ascii::EqualsNoCase(type.substr(type.size() - 4), "+xml"));
}

}  // namespace

void Response::Write(std::string_view text) {
  if (ended_) return;
  if (IsXmlType(contentType_)) {
    // An XML answer is read by strict parsers: only the declared code page's own bytes.
    if (!xml_ || xml_->Name() != charSet_) xml_.emplace(charSet_);
    xml_->Append(text, pending_);
  } else {
    pending_ += Codepage::FromUtf8(text, charSet_);
  }
  if (!buffer_) Flush();
}

void Response::WriteBytes(std::string_view bytes) {
  if (ended_) return;
  pending_.append(bytes);
  if (!buffer_) Flush();
}

void Response::Flush() {
  if (ended_) return;
  // This turns true even for an empty flush; after it, the content type, character set and added
  // headers no longer change.
  headersSent_ = true;
  std::string bytes;
  bytes.swap(pending_);
  Deliver(bytes);
}

void Response::End() {
  if (ended_) return;
  Flush();
  // ended_ is set only after the final Flush, because Flush does nothing once it is set.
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
  // Earlier Location headers are removed whatever their letter case, so the answer carries only
  // this one.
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

// ---- Server ----

Server::Server(std::string webRoot) {
  namespace fs = std::filesystem;
  fs::path root = webRoot.empty() ? fs::current_path() : fs::path(webRoot);
  root = fs::absolute(root).lexically_normal();
  // Trailing slashes are then cut except a lone "/", so "/srv/site/" becomes "/srv/site".
  std::string text = root.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  webRoot_ = std::move(text);
}

std::string Server::MapPath(std::string_view sitePath) const {
  return SitePaths::Map(webRoot_, sitePath);
}

std::unique_ptr<Component> Server::CreateObject(std::string_view progId) const {
  return Registry::Instance().Create(progId);
}

}  // namespace tavro
