#pragma once
// The host that runs page objects inside the process: used by tests and by `tavro call`.
//
//   InProcessHost host(siteDir);
//   host.Sess().Set("AdminName", "admin");
//   RecordingResponse r = host.Call("ActionChannel.Insert",
//                                   InProcessRequest().Form("ChannelName", "新闻"));
//   r.Body();  // what the command answered, as UTF-8

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Host.h"

namespace tavro {

// A request made of fields given as UTF-8 text. A field added several times reads as its values
// joined by ", ".
class InProcessRequest final : public Request {
 public:
  InProcessRequest& Query(std::string name, std::string value);
  InProcessRequest& Form(std::string name, std::string value);
  InProcessRequest& Cookie(std::string name, std::string value);
  InProcessRequest& SetServerVariable(std::string name, std::string value);
  // The raw body read by TotalBytes/BinaryRead.
  InProcessRequest& Body(std::string bytes);
  InProcessRequest& Body(std::shared_ptr<const BodyBytes> bytes);

  std::optional<std::string> QueryString(std::string_view name) const override;
  std::optional<std::string> Form(std::string_view name) const override;
  std::optional<std::string> Item(std::string_view name) const override;
  size_t TotalBytes() const override { return body_->View().size(); }
  std::string BinaryRead(size_t count) override;
  std::shared_ptr<const BodyBytes> WholeBody() const override { return body_; }
  std::string ServerVariable(std::string_view name) const override;

 private:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  static std::optional<std::string> Lookup(const Fields& fields, std::string_view name);

  Fields query_;
  Fields form_;
  Fields cookies_;
  std::map<std::string, std::string, CaseInsensitiveLess> serverVariables_;
  std::shared_ptr<const BodyBytes> body_ = BodyBytes::Of({});
  size_t readPos_ = 0;
};

// Records everything a command answers: status, headers, and the delivered bytes.
class RecordingResponse final : public Response {
 public:
  // Bytes delivered so far, in the response's character set.
  const std::string& Bytes() const { return bytes_; }
  // The delivered bytes converted to UTF-8 from the response's character set.
  std::string Body() const;
  // Number of times bytes were handed on (each Flush and the final End).
  int Deliveries() const { return deliveries_; }
  bool Finished() const { return finished_; }
  // First header of that name (any letter case).
  std::optional<std::string> Header(std::string_view name) const;

 protected:
  void Deliver(std::string_view bytes) override;
  void Finish() override { finished_ = true; }

 private:
  std::string bytes_;
  int deliveries_ = 0;
  bool finished_ = false;
};

class InProcessHost {
 public:
  // Web root webRoot (empty: the current folder); owns its application store and session.
  explicit InProcessHost(std::string webRoot = {});
  // Shares the given stores, so that several hosts (or calls) see one session.
  InProcessHost(std::string webRoot, std::shared_ptr<Application> app,
                std::shared_ptr<Session> session);

  Application& App() { return *app_; }
  Session& Sess() { return *session_; }
  Server& Srv() { return server_; }

  // Splits "Class.Method"; nothing when the text has no single dot between two names.
  static std::optional<std::pair<std::string, std::string>> SplitCommand(std::string_view text);

  // Creates TavroCMS2.<Class>, calls OnStartPage with a context over this host and the given
  // request and response, runs the command, calls OnEndPage (also when the command throws) and
  // ends the response. An unknown class fails with 429 and an unknown method with 438, before
  // anything runs.
  void Call(std::string_view classDotMethod, Request& request, Response& response);
  RecordingResponse Call(std::string_view classDotMethod, InProcessRequest request = {});

 private:
  std::shared_ptr<Application> app_;
  std::shared_ptr<Session> session_;
  Server server_;
};

}  // namespace tavro
