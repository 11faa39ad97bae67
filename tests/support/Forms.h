#pragma once
// Forms posted to the commands in tests, and starting the web application of a test site.

#include <string>
#include <utility>
#include <vector>

#include "frame/SystemAction.h"
#include "host/InProcessHost.h"

namespace tavro::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A request whose form holds the fields.
inline InProcessRequest FormOf(const Fields& fields) {
  InProcessRequest r;
  for (const auto& [name, value] : fields) r.Form(name, value);
  return r;
}

// A request whose query string holds the fields.
inline InProcessRequest QueryStringOf(const Fields& fields) {
  InProcessRequest r;
  for (const auto& [name, value] : fields) r.Query(name, value);
  return r;
}

// `base` with the fields of `change` replacing those of the same name (moved to the end) or
// added; a value "\x01" drops the field.
inline Fields WithFields(Fields base, const Fields& change) {
  for (const auto& [key, value] : change) {
    for (auto it = base.begin(); it != base.end(); ++it) {
      if (it->first == key) {
        base.erase(it);
        break;
      }
    }
    if (value != "\x01") base.emplace_back(key, value);
  }
  return base;
}

// SystemAction.OnApplicationStart, as the web application runs it once.
inline void StartWebApplication(Application& app, const std::string& site) {
  Session startSession;
  InProcessRequest request;
  RecordingResponse response;
  Server server(site);
  ScriptingContext objSC(app, startSession, server, response, request);
  SystemAction start;
  start.OnStartPage(objSC);
  start.OnApplicationStart();
  start.OnEndPage();
}

}  // namespace tavro::test
