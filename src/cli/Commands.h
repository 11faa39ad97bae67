#pragma once
// Sub-commands of the `tavro` program, and the hooks `tavro call` runs before a command.
//
// Each sub-command lives in its own file under src/cli and registers itself with a static
// object, so main() needs no change when one is added:
//
//   namespace {
//   void AddInitCommand(CLI::App& app) {
//     CLI::App* init = app.add_subcommand("init", "make a site");
//     ...
//     init->callback([=] { ... throw tavro::cli::CliExit(1, "message") on failure ... });
//   }
//   const tavro::cli::SubcommandRegistrar kInit("init", AddInitCommand);
//   }  // namespace
//
// A callback ends the program with another exit status by throwing CliExit; main() prints its
// message (when not empty) as one line on stderr. Usage errors found by the parser exit with 2.
//
// Before `tavro call` runs its command, every registered prepare-hook runs, in order of rank
// (lower first), with the site folder, the application store, the session and the `--as`
// name. A hook that signs in the `--as` administrator sets `asHandled` (later hooks leave the
// sign-in alone once it is set); when `--as` is given and no hook handles it, the call exits 2
// with "unknown administrator". A hook ends the call with a chosen status by throwing CliExit;
// any other error ends it with status 1.

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace tavro {
class Application;
class Session;
class Server;
}  // namespace tavro

namespace tavro::cli {

class CliExit : public std::runtime_error {
 public:
  CliExit(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

using SubcommandAdder = std::function<void(CLI::App&)>;

class CliRegistry {
 public:
  static void Add(std::string name, SubcommandAdder adder);
  // Adds every registered sub-command to app, in order of name.
  static void AddAll(CLI::App& app);
};

struct SubcommandRegistrar {
  SubcommandRegistrar(const char* name, SubcommandAdder adder) {
    CliRegistry::Add(name, std::move(adder));
  }
};

struct CallContext {
  std::string site;  // the web root, absolute
  Application& app;
  Session& session;
  Server& server;
  std::string asName;      // the `--as` administrator; empty when not given
  bool asHandled = false;  // set by the hook that signed in asName
};

using CallHook = std::function<void(CallContext&)>;

class CallHooks {
 public:
  // rank orders the hooks: e.g. 10 for application start, 20 for signing in.
  static void Add(int rank, CallHook hook);
  static void RunAll(CallContext& context);
};

struct CallHookRegistrar {
  CallHookRegistrar(int rank, CallHook hook) { CallHooks::Add(rank, std::move(hook)); }
};

// Adds `tavro call` (defined in Call.cpp; registered there).
void AddCallCommand(CLI::App& app);

}  // namespace tavro::cli
