#pragma once
// The errors a command reports in its answer (the error-back form, the error progress lines),
// as they were when reported. The answer itself carries only their description and source; a
// front end that shows the answer to a person (`tavro call`) opens a Watch around the call to
// learn their numbers too.

#include <vector>

#include "platform/CmsError.h"

namespace tavro {

class Response;

namespace ReportedErrors {

// Collects what is reported to one response on this thread while it lives.
class Watch {
 public:
  explicit Watch(const Response& response);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  const std::vector<CmsError>& Errors() const { return errors_; }

 private:
  friend void Note(const Response& response, const CmsError& error);
  const Response* response_;
  Watch* outer_;
  std::vector<CmsError> errors_;
};

// Called by the error writers; nothing happens unless a Watch of that response is open.
void Note(const Response& response, const CmsError& error);

}  // namespace ReportedErrors
}  // namespace tavro
