#pragma once
// One page-object command asked for over HTTP: the request built for it, its session, and its
// answer, whole when the command ends before it writes anything out, else streamed as the
// command delivers (progress lines reach the browser while the command runs).

#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tavro {

class Application;
class BodyBytes;
class InProcessRequest;
class SessionStore;

// Header under which the host keeps a multipart Content-Type that the HTTP library must not
// take apart (the body is read raw).
inline constexpr const char* kOriginalContentType = "X-Tavro-Original-Content-Type";

// The Content-Type the client sent.
std::string ClientContentType(const httplib::Request& req);

// The session identifier of the request's cookie; empty when none.
std::string SessionIdOf(const httplib::Request& req);

struct CommandHost {
  std::string siteRoot;  // the web root, canonical
  std::shared_ptr<Application> app;
  SessionStore* sessions = nullptr;
};

// Fills request from the HTTP request and its raw body: query string, form fields and cookies
// decoded to UTF-8, the headers and server variables, the body for BinaryRead.
void BuildRequest(const httplib::Request& req, const std::string& siteRoot,
                  std::shared_ptr<const BodyBytes> body, InProcessRequest& request);

// Runs Class.Method with body as the raw request body and answers on res. A visitor without a
// session gets one only when the command stores something in it; a sign-in changes the
// session identifier.
void RunCommand(const CommandHost& host, const httplib::Request& req, httplib::Response& res,
                std::shared_ptr<const BodyBytes> body, const std::string& className,
                const std::string& method);

}  // namespace tavro
