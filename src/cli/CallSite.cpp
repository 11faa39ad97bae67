// Prepares `tavro call` the way a web application starts: the site's database settings go into
// the application store and SystemAction.OnApplicationStart runs once; `--as NAME` then signs
// the administrator in without password or code (local administration from the shell of the
// machine that holds the site).

#include <memory>
#include <string>

#include "admin/SignIn.h"
#include "cli/Commands.h"
#include "frame/SystemAction.h"
#include "host/Host.h"
#include "host/InProcessHost.h"
#include "host/SiteConfig.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro::cli {

namespace {

void StartApplication(CallContext& context) {
  if (!SiteConfig::Exists(context.site)) return;
  SiteConfig config = SiteConfig::Load(context.site);
  TemplateCommon::SetSiteCodePage(config.codePage);
  context.app.Set("ConnectionString", Variant(config.connectionString));
  // Site path of the file database ("/data/site.db"); empty for a database server.
  context.app.Set("DataBasePath", Variant(config.dataBasePath));

  // Application start sees only the application store; the rest of the context is idle.
  Session startSession;
  InProcessRequest request;
  RecordingResponse response;
  ScriptingContext objSC(context.app, startSession, context.server, response, request);
  SystemAction start;
  start.OnStartPage(objSC);
  start.OnApplicationStart();
  start.OnEndPage();
}

void SignInAs(CallContext& context) {
  if (context.asName.empty() || context.asHandled) return;
  if (!SiteConfig::Exists(context.site)) {
    throw CliExit(2, "--as needs a site with a database; " + SiteConfig::FilePath(context.site) +
                         " not found");
  }
  auto conn = Connection::Open(context.app.Get("ConnectionString").ToText());
  if (!FillAdminSession(*conn, context.session, context.asName)) {
    throw CliExit(2, "unknown administrator " + context.asName);
  }
  context.asHandled = true;
}

const CallHookRegistrar kStart(10, StartApplication);
const CallHookRegistrar kSignIn(20, SignInAs);

}  // namespace

}  // namespace tavro::cli
