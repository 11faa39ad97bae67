/*
 * PageCommandOf and RunListPage are used in that order. The first finds the command that a page
 * file names. The second runs that command in process against the visitor's session and sends the
 * answer, turning any XML that names a style sheet into HTML.
 */
#include "host/ListPages.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "host/CommandList.h"
#include "host/CommandRun.h"
#include "host/HttpText.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "host/Sessions.h"
#include "host/StaticFiles.h"
#include "host/XslRender.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"

namespace tavro {

namespace fs = std::filesystem;

std::optional<std::pair<std::string, std::string>> PageCommandOf(const std::string& physical) {
  std::ifstream in(physical, std::ios::binary);
  char head[128] = {};
  // Only the first 127 bytes are read, so the marker must start at byte 0 and close within them; a
  // file that cannot be read gives no command.
  in.read(head, sizeof head - 1);
  std::string_view text(head, static_cast<size_t>(in.gcount()));
  static constexpr std::string_view kCall = "<!--#call ";
  if (text.substr(0, kCall.size()) != kCall) return std::nullopt;
  size_t end = text.find("-->");
  if (end == std::string_view::npos) return std::nullopt;
  return InProcessHost::SplitCommand(
      Ascii::TrimBlanks(text.substr(kCall.size(), end - kCall.size())));
}

void RunListPage(const CommandHost& host, const StaticFiles& files, const httplib::Request& req,
                 httplib::Response& res, const std::pair<std::string, std::string>& command) {
  const Registry& registry = Registry::Instance();
  // Only registered commands that CommandList marks as read-only are run; anything else gives a
  // 500.
  if (registry.FindCommand(command.first, command.second) == nullptr ||
      !CommandList::IsReadOnly(command.first, command.second)) {
    return HttpText::SetError(res, 500, "页面指定的命令无效 (the page names no list command)");
  }
  InProcessRequest request;
  BuildRequest(req, host.siteRoot, BodyBytes::Of({}), request);
  Site::RefreshSettings(*host.app);
  // A list page changes nothing, so a visitor without a session gets none.
  std::shared_ptr<Session> session = host.sessions->Find(SessionIdOf(req));
  const bool known = session != nullptr;
  if (!known) session = std::make_shared<Session>();
  RecordingResponse out;
  try {
    InProcessHost inProcess(host.siteRoot, host.app, session);
    inProcess.Call(command.first + "." + command.second, request, out);
  } catch (...) {
    // The recorded output is discarded, and the page shows the error's description with status
    // 500.
    return HttpText::SetError(res, 500, CurrentError().Description());
  }
  // The session is stored again only when it existed before, and only after the command has
  // succeeded.
  if (known) host.sessions->Keep(SessionIdOf(req), session);
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "SAMEORIGIN");
  if (!out.RedirectUrl().empty()) {
    res.set_redirect(out.RedirectUrl(), 302);
    return;
  }
  // Gives, for example, "; charset=gbk", or nothing when the command set no character set.
  const std::string charset = out.CharSet().empty() ? "" : "; charset=" + out.CharSet();
  if (Ascii::EqualsNoCase(out.ContentType(), "text/xml")) {
    auto href = XslRender::StyleSheetOf(out.Bytes());
    if (href && !Ascii::TrimBlanks(*href).empty()) {
      // Only a style sheet of the administration application is used.
      auto sheet = Ascii::StartsWithNoCase(*href, "/cms/") ? files.Map(*href) : std::nullopt;
      std::error_code ec;
      // A sheet outside /cms/ and a path that is not a regular file both give 404.
      if (!sheet || !fs::is_regular_file(*sheet, ec)) {
        return HttpText::SetError(res, 404, "找不到样式表 (no such style sheet): " + *href);
      }
      try {
        // The transformed page is declared as UTF-8, whatever character set the command set.
        res.set_content(XslRender::Transform(out.Bytes(), *sheet), "text/html; charset=utf-8");
      } catch (...) {
        HttpText::SetError(res, 500, CurrentError().Description());
      }
      return;
    }
  }
  // XML without a style sheet reference, and any other content, goes out with the command's own
  // status and type.
  res.status = out.Status();
  res.set_content(out.Bytes(), out.ContentType() + charset);
}

}  // namespace tavro
