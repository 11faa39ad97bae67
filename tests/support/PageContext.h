#pragma once
// The host objects a page template is initialised with, outside any command.
//
//   PageContext host(site(), connectionString());
//   T_DetailTemp page;
//   page.SetArticleID(id);
//   page.Init(host.ctx);

#include <string>

#include "host/Host.h"
#include "host/InProcessHost.h"

namespace tavro::test {

struct PageContext {
  PageContext(const std::string& site, const std::string& connectionString)
      : server(site), ctx(app, session, server, response, request) {
    app.Set("ConnectionString", connectionString);
  }
  Application app;
  Session session;
  Server server;
  RecordingResponse response;
  InProcessRequest request;
  ScriptingContext ctx;
};

}  // namespace tavro::test
