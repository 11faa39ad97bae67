/*
 * Runs page-object commands inside the process, using a request built in code and a response that
 * keeps everything it receives. InProcessRequest holds fields added through chained calls and
 * answers lookups without regard to letter case. RecordingResponse appends each delivery to one
 * buffer. InProcessHost::Call splits "Class.Method", creates the object through the Registry,
 * wires it to a ScriptingContext over the host's stores and runs the command. It then finishes the
 * page and the response, even when the command throws.
 */
#include "host/InProcessHost.h"

#include "host/Registry.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace tavro {

namespace {

// A name is one or more letters, digits or underscores.
bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!Ascii::IsAlpha(c) && !Ascii::IsDigit(c) && c != '_') return false;
  }
  return true;
}

}  // namespace

// ---- InProcessRequest ----

InProcessRequest& InProcessRequest::Query(std::string name, std::string value) {
  query_.emplace_back(std::move(name), std::move(value));
  return *this;
}

InProcessRequest& InProcessRequest::Form(std::string name, std::string value) {
  form_.emplace_back(std::move(name), std::move(value));
  return *this;
}

InProcessRequest& InProcessRequest::Cookie(std::string name, std::string value) {
  cookies_.emplace_back(std::move(name), std::move(value));
  return *this;
}

InProcessRequest& InProcessRequest::SetServerVariable(std::string name, std::string value) {
  serverVariables_[std::move(name)] = std::move(value);
  return *this;
}

InProcessRequest& InProcessRequest::Body(std::string bytes) {
  return Body(BodyBytes::Of(std::move(bytes)));
}

InProcessRequest& InProcessRequest::Body(std::shared_ptr<const BodyBytes> bytes) {
  // A null body becomes an empty one, so body_ is never null for TotalBytes and BinaryRead;
  // setting a new body restarts reading from its start.
  body_ = bytes ? std::move(bytes) : BodyBytes::Of({});
  readPos_ = 0;
  return *this;
}

// Matches names in any case and joins repeated values in the order they were added:
// Form("x","1").Form("X","2") reads as "1, 2". No match gives nothing rather than an empty string.
std::optional<std::string> InProcessRequest::Lookup(const Fields& fields, std::string_view name) {
  std::optional<std::string> result;
  for (const auto& [key, value] : fields) {
    if (!Ascii::EqualsNoCase(key, name)) continue;
    if (result) {
      *result += ", ";
      *result += value;
    } else {
      result = value;
    }
  }
  return result;
}

std::optional<std::string> InProcessRequest::QueryString(std::string_view name) const {
  return Lookup(query_, name);
}

std::optional<std::string> InProcessRequest::Form(std::string_view name) const {
  return Lookup(form_, name);
}

// Searches query, then form, then cookies, then server variables; the first collection that holds
// the name wins.
std::optional<std::string> InProcessRequest::Item(std::string_view name) const {
  if (auto v = Lookup(query_, name)) return v;
  if (auto v = Lookup(form_, name)) return v;
  if (auto v = Lookup(cookies_, name)) return v;
  auto it = serverVariables_.find(name);
  if (it != serverVariables_.end()) return it->second;
  return std::nullopt;
}

std::string InProcessRequest::BinaryRead(size_t count) {
  std::string_view body = body_->View();
  // Clamps the count to what is left: with 10 bytes and 8 already read, asking for 5 returns 2,
  // and later calls return empty.
  size_t n = std::min(count, body.size() - readPos_);
  std::string part(body.substr(readPos_, n));
  readPos_ += n;
  return part;
}

std::string InProcessRequest::ServerVariable(std::string_view name) const {
  auto it = serverVariables_.find(name);
  return it == serverVariables_.end() ? std::string() : it->second;
}

// ---- RecordingResponse ----

std::string RecordingResponse::Body() const { return Codepage::ToUtf8(bytes_, CharSet()); }

std::optional<std::string> RecordingResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers()) {
    if (Ascii::EqualsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

void RecordingResponse::Deliver(std::string_view bytes) {
  // Each Flush and the final End hand bytes here; they accumulate in the response's character set.
  bytes_.append(bytes);
  ++deliveries_;
}

// ---- InProcessHost ----

InProcessHost::InProcessHost(std::string webRoot)
    : InProcessHost(std::move(webRoot), std::make_shared<Application>(),
                    std::make_shared<Session>()) {}

InProcessHost::InProcessHost(std::string webRoot, std::shared_ptr<Application> app,
                             std::shared_ptr<Session> session)
    : app_(std::move(app)), session_(std::move(session)), server_(std::move(webRoot)) {}

std::optional<std::pair<std::string, std::string>> InProcessHost::SplitCommand(
    std::string_view text) {
  // The first dot splits, so "A.B.C" leaves "B.C" as the method, which fails IsName.
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view cls = text.substr(0, dot);
  std::string_view method = text.substr(dot + 1);
  if (!IsName(cls) || !IsName(method)) return std::nullopt;
  return std::make_pair(std::string(cls), std::string(method));
}

void InProcessHost::Call(std::string_view classDotMethod, Request& request, Response& response) {
  auto names = SplitCommand(classDotMethod);
  if (!names) {
    Raise(ErrNo::InvalidArgument, "InProcessHost.Call",
          "命令应写作 类名.方法名：'" + std::string(classDotMethod) + "' (expected CLASS.METHOD)");
  }
  const auto& [className, method] = *names;
  const Registry& registry = Registry::Instance();
  // Create raises 429 for an unknown class, so the method is looked up only for a class that
  // exists.
  std::unique_ptr<Component> object = registry.Create(className);
  const Registry::Command* command = registry.FindCommand(className, method);
  if (command == nullptr) {
    Raise(438, "InProcessHost.Call",
          "对象不支持此属性或方法：'" + className + "." + method + "' (no such method)");
  }

  ScriptingContext context(*app_, *session_, server_, response, request);
  auto* page = dynamic_cast<PageObject*>(object.get());
  if (page != nullptr) page->OnStartPage(context);
  // OnEndPage runs and the response is completed also when a command lets an error escape.
  struct EndPage {
    PageObject* page;
    Response& response;
    ~EndPage() {
      if (page != nullptr) page->OnEndPage();
      response.End();
    }
  } endPage{page, response};
  (*command)(*object);
}

// Takes the request by value so that a caller can pass a temporary built with chained calls.
RecordingResponse InProcessHost::Call(std::string_view classDotMethod, InProcessRequest request) {
  RecordingResponse response;
  Call(classDotMethod, request, response);
  return response;
}

}  // namespace tavro
