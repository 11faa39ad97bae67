// The one site-level value the fuzzed sources read: the site code page. The fuzz build does not
// link the site layer, so it is given here.
#include <string>

#include "site/Site.h"

namespace tavro::Site {

namespace {
std::string& Current() {
  static std::string codePage = "GB2312";
  return codePage;
}
}  // namespace

std::string CodePage() { return Current(); }
void SetCodePage(std::string codePage) { Current() = std::move(codePage); }

}  // namespace tavro::Site
