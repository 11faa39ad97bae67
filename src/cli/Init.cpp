// `tavro init [--db CONNECTION] [--admin NAME] [--password PASSWORD] [--code-page NAME] SITE`

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "site/SiteInit.h"

namespace {

// Registers the init subcommand, whose options CLI11 writes into a shared SiteInitOptions that the
// callback then hands to InitSite. The options live in a shared_ptr captured by the callback, so
// they outlive this function and are filled in before the callback runs. The callback rejects an
// unknown code page with status 2 and turns any failure of InitSite into status 1 with its
// description. It prints the generated password only when none was given.
void AddInitCommand(CLI::App& app) {
  auto options = std::make_shared<tavro::SiteInitOptions>();
  CLI::App* init = app.add_subcommand(
      "init", "Make a site: its folders, database, schema, first administrator and settings");
  init->add_option("--db", options->connectionString,
                   "An existing, empty PostgreSQL database as postgresql:CONNINFO "
                   "(default: the file database SITE/data/site.db)");
  init->add_option("--admin", options->adminName, "Name of the first administrator")
      ->capture_default_str();
  init->add_option("--password", options->password,
                   "Password of the first administrator (default: a generated one, shown once)");
  init->add_option("--code-page", options->codePage, "Code page of the site's pages")
      ->capture_default_str();
  init->add_option("SITE", options->site, "The site's web root (made when missing)")->required();
  init->callback([options] {
    if (!tavro::Codepage::IsKnown(options->codePage)) {
      throw tavro::cli::CliExit(2, "unknown code page " + options->codePage);
    }
    // Taken before InitSite is called, because only an empty --password means the returned
    // password was generated and must be shown.
    const bool generated = options->password.empty();
    std::string password;
    try {
      password = tavro::InitSite(*options);
    } catch (const tavro::CmsError& e) {
      throw tavro::cli::CliExit(1, e.Description());
    } catch (const std::exception& e) {
      throw tavro::cli::CliExit(1, e.what());
    }
    std::cout << "Made the site " << options->site << " with administrator " << options->adminName
              << ".\n";
    if (generated) {
      std::cout << "Password of " << options->adminName << ": " << password
                << "\n(shown only now; it is stored only as a digest)\n";
    }
  });
}

const tavro::cli::SubcommandRegistrar kInit("init", AddInitCommand);

}  // namespace
