// `tavro check [--site SITE] [--kind KIND] [TEMPLATE]...`: reads templates and reports what
// publishing will not read as meant, with file, line and column. Changes nothing.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "site/SiteConfig.h"
#include "site/SitePaths.h"
#include "store/Store.h"
#include "template/TemplateCheck.h"

namespace tavro::cli {
namespace {

namespace fs = std::filesystem;

// The options live in a shared_ptr made by AddCheckCommand, so the parser can fill them and the
// callback can read them after that function has returned. An empty templates list means every
// template the site names. The parser accepts only index, channel, detail or additive for kind.
struct CheckOptions {
  std::string site;
  std::string kind;
  std::vector<std::string> templates;
};

// One file to check: how it is named in the findings, where it is, the page kinds it serves.
struct Target {
  // shown is the text printed in findings: the site path as stored, or the argument as typed.
  // physical is empty when the path could not be mapped inside the web root.
  std::string shown;
  std::string physical;
  std::set<std::string> kinds;
  std::string usedBy;  // what names it, for a template the site names that is missing
};

// Answers the path under site, rooted at "/" with forward slashes, or empty when the file lies
// outside it. For example, site /srv/www and file /srv/www/templates/a.html give
// "/templates/a.html". That result is then looked up in bySitePath.
std::string SitePathOf(const fs::path& physical, const fs::path& site) {
  const fs::path file = SitePaths::Normalised(physical);
  if (!SitePaths::IsWithinOrSame(file, site)) return {};
  return "/" + file.lexically_relative(site).generic_string();
}

// Answers 0 when nothing was found and 1 otherwise. It throws CliExit(2) for a missing site
// folder, a folder that is no site, or an unknown template, and CliExit(1) when the settings or
// the store fail.
int RunCheck(const CheckOptions& options) {
  std::error_code ec;
  std::string site = options.site.empty() ? fs::current_path().string() : options.site;
  if (!fs::is_directory(site, ec)) throw CliExit(2, "check: site folder not found: " + site);
  // The site is normalised here so that SitePathOf compares it against normalised file paths.
  site = SitePaths::Normalised(site).string();
  if (!SiteConfig::Exists(site)) {
    throw CliExit(2, "check: " + site + " is no site (" + SiteConfig::FilePath(site) +
                         " not found; make one with tavro init)");
  }

  SiteConfig config;
  std::vector<TemplateCheck::TemplateUse> uses;
  // Any failure while loading the settings, opening the store or listing the templates becomes
  // exit 1, with the error's description, number and source.
  try {
    config = SiteConfig::Load(site);
    auto conn = config.Open();
    uses = TemplateCheck::SiteTemplates(*conn);
  } catch (...) {
    const CmsError e = CurrentError();
    throw CliExit(1, "check: " + e.Description() + " (" + std::to_string(e.Number()) + ", " +
                         e.Source() + ")");
  }

  // By normal site path: the kinds each template serves and what names it.
  std::map<std::string, Target> bySitePath;
  // The map sorts by key, so order keeps the sequence in which the store listed the templates, and
  // the output follows that sequence.
  std::vector<std::string> order;
  for (const auto& use : uses) {
    std::string key;
    try {
      // If Normal throws, the raw path is used as the key, so an odd path is still listed and
      // reported.
      key = SitePaths::Normal(use.sitePath);
    } catch (...) {
      key = use.sitePath;
    }
    // Several uses of one template merge into one Target: their kinds are united and their usedBy
    // texts are joined with "、".
    auto [it, added] = bySitePath.try_emplace(key);
    Target& t = it->second;
    if (added) {
      order.push_back(key);
      t.shown = use.sitePath;
      try {
        t.physical = SitePaths::Map(site, use.sitePath);
      } catch (...) {
        t.physical.clear();  // outside the web root
      }
    }
    t.kinds.insert(use.kind);
    t.usedBy += (t.usedBy.empty() ? "" : "、") + use.usedBy;
  }

  std::vector<Target> targets;
  if (options.templates.empty()) {
    for (const std::string& key : order) targets.push_back(bySitePath[key]);
  } else {
    for (const std::string& given : options.templates) {
      Target t;
      t.shown = given;
      // An argument is tried first as a file on disk. Only if it starts with '/' is it tried as a
      // site path under the web root; a Map that throws just leaves it not found.
      if (fs::is_regular_file(given, ec)) {
        t.physical = given;
      } else if (!given.empty() && given[0] == '/') {
        try {
          const std::string mapped = SitePaths::Map(site, given);
          if (fs::is_regular_file(mapped, ec)) t.physical = mapped;
        } catch (...) {
        }
      }
      if (t.physical.empty()) throw CliExit(2, "check: template not found: " + given);
      const std::string sitePath = SitePathOf(t.physical, site);
      // --kind overrides everything. Otherwise the template gets the kinds the site uses it for. A
      // template with no kinds is checked once with an empty kind.
      if (!options.kind.empty()) {
        t.kinds.insert(options.kind);
      } else if (!sitePath.empty()) {
        auto it = bySitePath.find(sitePath);
        if (it != bySitePath.end()) t.kinds = it->second.kinds;
      }
      targets.push_back(std::move(t));
    }
  }

  size_t findings = 0, withFindings = 0;
  for (const Target& t : targets) {
    std::vector<TemplateCheck::Finding> found;
    if (t.physical.empty() || !fs::is_regular_file(t.physical, ec)) {
      found.push_back({t.shown, 0, 0,
                       t.physical.empty() ? "模板路径不在站点之内（" + t.usedBy + "）"
                                          : "模板文件不存在！！（" + t.usedBy + "）"});
    } else {
      const std::string bytes = Files::ReadBytes(t.physical);
      std::set<std::string> kinds = t.kinds;
      if (kinds.empty()) kinds.insert("");
      // The same line, column and message found under two kinds is reported only once.
      std::set<std::pair<std::pair<int, int>, std::string>> seen;
      for (const std::string& kind : kinds) {
        for (auto& f : TemplateCheck::CheckBytes(bytes, config.codePage, t.shown, kind)) {
          if (seen.insert({{f.line, f.column}, f.message}).second) found.push_back(std::move(f));
        }
      }
      // stable_sort keeps findings at the same position in the order the checks produced them.
      std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::pair(a.line, a.column) < std::pair(b.line, b.column);
      });
    }
    for (const auto& f : found) std::cout << TemplateCheck::Format(f) << "\n";
    findings += found.size();
    if (!found.empty()) ++withFindings;
  }
  if (findings == 0) {
    std::cout << "tavro check: " << targets.size() << " template(s), nothing found\n";
    return 0;
  }
  std::cout << "tavro check: " << findings << " finding(s) in " << withFindings << " of "
            << targets.size() << " template(s)\n";
  return 1;
}

void AddCheckCommand(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check", "Check templates: unclosed blocks, unknown or misplaced tags, quotes, code page");
  check->add_option("--site", options->site, "Web root of the site (default: current folder)");
  check
      ->add_option("--kind", options->kind,
                   "Page the given templates are for: index, channel, detail or additive "
                   "(default: what the site uses them for)")
      ->check(CLI::IsMember({"index", "channel", "detail", "additive"}));
  check->add_option("TEMPLATE", options->templates,
                    "Template files or site paths (default: every template the site names)");
  check->callback([options] {
    const int status = RunCheck(*options);
    // A non-zero status is thrown with an empty message, so main adds no line of its own after the
    // summary.
    if (status != 0) throw CliExit(status, "");
  });
}

const SubcommandRegistrar kCheck("check", AddCheckCommand);

}  // namespace
}  // namespace tavro::cli
