#pragma once
// Checks of a template's markup that tell a designer, with line and column, what publishing
// will not read as meant: blocks not closed or closed by another name, single tags without
// their "/", attributes in double quotes or empty quotes, unknown tag names, tags a page kind
// or a block does not accept, bytes outside the site code page. Nothing is changed; the
// publisher still renders a template exactly as before.

#include <string>
#include <string_view>
#include <vector>

namespace tavro {
class Connection;
}

namespace tavro::TemplateCheck {

// Lines and columns count from 1; a column counts characters, not bytes. A finding about a
// whole file has line 0.
struct Finding {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
};

// Structure and tag checks of a template's text (UTF-8). `kind` is the page the template is
// used for: "index", "channel", "detail", "additive", or "" when unknown (then only the checks
// that do not depend on the kind apply).
std::vector<Finding> CheckText(std::string_view text, const std::string& file,
                               const std::string& kind);
// The same for a file's bytes in the site code page: bytes that do not decode are findings too.
std::vector<Finding> CheckBytes(std::string_view bytes, const std::string& codePage,
                                const std::string& file, const std::string& kind);

// A template named by the site's database, and what names it.
struct TemplateUse {
  std::string sitePath;  // as stored (trimmed)
  std::string kind;      // "index", "channel", "detail" or "additive"
  std::string usedBy;  // "站点设置 indexTemplatePath", "频道 1「新闻」的 IndexTemplate"...
};
// Every template the site settings, the channels and the extra pages name, in that order.
std::vector<TemplateUse> SiteTemplates(Connection& conn);

// "文件:行:列: 消息" (the line and column left out when the line is 0).
std::string Format(const Finding& finding);

}  // namespace tavro::TemplateCheck
