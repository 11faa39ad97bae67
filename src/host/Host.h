#pragma once
// Stand-ins for the web-server objects a page object works with: request, response, session,
// application store and server, bundled in a ScriptingContext.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Codepage.h"
#include "platform/ValueStore.h"
#include "platform/Variant.h"

namespace tavro {

// The raw bytes of a request body: held in memory, or mapped from a temporary file when large.
class BodyBytes {
 public:
  virtual ~BodyBytes() = default;
  virtual std::string_view View() const = 0;
  // Bytes held in memory.
  static std::shared_ptr<const BodyBytes> Of(std::string bytes);
};

class Request {
 public:
  virtual ~Request() = default;
  // Each lookup answers nothing when the field was not sent; a field sent several times reads
  // as its values joined by ", ".
  virtual std::optional<std::string> QueryString(std::string_view name) const = 0;
  virtual std::optional<std::string> Form(std::string_view name) const = 0;
  // Combined lookup: query string, then form, then cookies and server variables.
  virtual std::optional<std::string> Item(std::string_view name) const = 0;
  virtual size_t TotalBytes() const = 0;
  // Reads up to count bytes of the raw body from where the last read stopped.
  virtual std::string BinaryRead(size_t count) = 0;
  // The whole raw body without a copy (nullptr when the request has none to share).
  virtual std::shared_ptr<const BodyBytes> WholeBody() const { return nullptr; }
  // Server variables such as REMOTE_ADDR, HTTP_REFERER; empty when unknown.
  virtual std::string ServerVariable(std::string_view name) const = 0;
};

// Writes UTF-8 text converted to the bytes of its character set: an XML content type with
// Codepage::XmlEncoder (the declared code page's own bytes, references for the rest), anything
// else with Codepage::FromUtf8 (an HTML page declared gb2312 carries GBK). Front ends supply
// Deliver.
class Response {
 public:
  virtual ~Response() = default;

  void Write(std::string_view text);
  void WriteBytes(std::string_view bytes);
  void Flush();
  // Ends the response: what is pending is delivered, later writes are dropped.
  void End();
  void Redirect(const std::string& url);

  // Headers are fixed by the first delivery: content type, character set and added headers
  // set after it are ignored.
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string type) {
    if (!headersSent_) contentType_ = std::move(type);
  }
  const std::string& CharSet() const { return charSet_; }
  void SetCharSet(std::string charSet) {
    if (!headersSent_) charSet_ = std::move(charSet);
  }
  void SetBuffer(bool buffer) { buffer_ = buffer; }
  void AddHeader(std::string name, std::string value);
  void SetStatus(int status) { status_ = status; }

  int Status() const { return status_; }
  bool Ended() const { return ended_; }
  bool HeadersSent() const { return headersSent_; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
  const std::string& RedirectUrl() const { return redirectUrl_; }

 protected:
  // Hands bytes to the front end; the first call comes after the headers are fixed.
  virtual void Deliver(std::string_view bytes) = 0;
  virtual void Finish() {}

 private:
  std::string contentType_ = "text/html";
  std::string charSet_ = "GB2312";
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string pending_;
  std::string redirectUrl_;
  std::optional<Codepage::XmlEncoder> xml_;
  int status_ = 200;
  bool buffer_ = true;
  bool ended_ = false;
  bool headersSent_ = false;
};

class Session : public ValueStore {};
class Application : public ValueStore {};

class Component;
class Server {
 public:
  explicit Server(std::string webRoot);
  const std::string& WebRoot() const { return webRoot_; }
  // Site path ("/news/a.html", "news\\a.html", relative to the root) to the physical path
  // under the web root. A path that would lead outside the root fails with error 8000.
  std::string MapPath(std::string_view sitePath) const;
  // Creates a registered class from its ProgID "TavroCMS2.<Class>"; fails with 429 when unknown.
  std::unique_ptr<Component> CreateObject(std::string_view progId) const;

 private:
  std::string webRoot_;
};

class ScriptingContext {
 public:
  ScriptingContext(Application& app, Session& session, Server& server, Response& response,
                   Request& request)
      : app_(&app),
        session_(&session),
        server_(&server),
        response_(&response),
        request_(&request) {}
  Application& App() const { return *app_; }
  Session& Sess() const { return *session_; }
  Server& Srv() const { return *server_; }
  Response& Resp() const { return *response_; }
  Request& Req() const { return *request_; }

 private:
  Application* app_;
  Session* session_;
  Server* server_;
  Response* response_;
  Request* request_;
};

}  // namespace tavro
