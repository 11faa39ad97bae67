// The `tavro` program. Sub-commands register themselves (see cli/Commands.h).

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/Commands.h"
#include "platform/CmsError.h"

#ifndef TAVRO_VERSION
// Fallback when the build does not define TAVRO_VERSION; --version prints it after the program
// name.
#define TAVRO_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  CLI::App app{"tavro: publishes a web site as static HTML from its database", "tavro"};
  app.set_version_flag("--version", std::string("tavro ") + TAVRO_VERSION);
  app.require_subcommand(1);
  tavro::cli::CliRegistry::AddAll(app);
  if (argc == 1) {
    // Alone, the program says what it can do.
    std::cout << app.help();
    return 0;
  }
  // A first argument that is not an option must name a registered sub-command. get_subcommand
  // throws for unknown names, and such names are reported here with exit code 2 before parse runs.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      std::cerr << "tavro: unknown command '" << argv[1] << "' (see tavro --help)\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A help or version request carries exit code 0, and app.exit prints it.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "tavro: " << e.what() << "\n";
    return 2;
  } catch (const tavro::cli::CliExit& e) {
    if (*e.what() != '\0') std::cerr << "tavro: " << e.what() << "\n";
    return e.Code();
  } catch (...) {
    tavro::CmsError error = tavro::CurrentError();
    std::cerr << "tavro: " << error.Description() << " (" << error.Number() << ", "
              << error.Source() << ")\n";
    return 1;
  }
  return 0;
}
