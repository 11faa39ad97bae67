/*
 * Keeps two process-wide registries in function-local statics, so registrar objects in other files
 * can fill them before main runs, whatever order the files are initialised in. A later Add with a
 * name already present replaces the earlier adder. Hooks with equal rank run in the order they
 * were added.
 */
#include "cli/Commands.h"

#include <map>
#include <utility>
#include <vector>

namespace tavro::cli {

namespace {

std::map<std::string, SubcommandAdder>& Subcommands() {
  static std::map<std::string, SubcommandAdder> adders;
  return adders;
}

std::multimap<int, CallHook>& Hooks() {
  static std::multimap<int, CallHook> hooks;
  return hooks;
}

}  // namespace

void CliRegistry::Add(std::string name, SubcommandAdder adder) {
  Subcommands()[std::move(name)] = std::move(adder);
}

void CliRegistry::AddAll(CLI::App& app) {
  for (const auto& [name, adder] : Subcommands()) adder(app);
}

void CallHooks::Add(int rank, CallHook hook) { Hooks().emplace(rank, std::move(hook)); }

void CallHooks::RunAll(CallContext& context) {
  for (const auto& [rank, hook] : Hooks()) hook(context);
}

}  // namespace tavro::cli
