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
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro::cli {

namespace {

void StartApplication(CallContext& context) {
  if (!SiteConfig::Exists(context.site)) return;
  Site::StartApplication(context.site, context.app);
}

void SignInAs(CallContext& context) {
  if (context.asName.empty() || context.asHandled) return;
  if (!SiteConfig::Exists(context.site)) {
    throw CliExit(2, "--as needs a site with a database; " + SiteConfig::FilePath(context.site) +
                         " not found");
  }
  auto conn = Site::Connect(context.app);
  if (!FillAdminSession(*conn, context.session, context.asName)) {
    throw CliExit(2, "unknown administrator " + context.asName);
  }
  context.asHandled = true;
}

const CallHookRegistrar kStart(10, StartApplication);
const CallHookRegistrar kSignIn(20, SignInAs);

}  // namespace

}  // namespace tavro::cli
