/*
 * Creates and removes the private temporary folder a preview writes into, and sends a finished
 * page as a sandboxed HTML answer in the site's code page.
 */
#include "publish/PreviewCommon.h"

#include <stdlib.h>

#include <system_error>

#include "host/Host.h"
#include "platform/CmsError.h"
#include "site/Site.h"

namespace tavro {

namespace fs = std::filesystem;

PreviewFolder::PreviewFolder() {
  std::string pattern = (fs::temp_directory_path() / "tavro-preview-XXXXXX").string();
  // mkdtemp rewrites the six X's in the string in place and creates a folder only its owner may
  // enter. The rewritten string becomes path_, and a failure raises 75.
  if (::mkdtemp(pattern.data()) == nullptr) {
    Raise(75, "Preview", "不能创建预览用的临时文件夹");
  }
  path_ = pattern;
}

PreviewFolder::~PreviewFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void SendPreviewPage(Response& response, const std::string& page) {
  response.SetContentType("text/html");
  response.SetCharSet(Site::CodePage());
  response.AddHeader("Content-Security-Policy", "sandbox");
  response.WriteBytes(page);
}

}  // namespace tavro
