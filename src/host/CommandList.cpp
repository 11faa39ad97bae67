/*
 * Keeps one registry of commands for the whole process, keyed by class and then method without
 * regard to letter case. Each command carries a read-only flag, and a separate map holds the
 * commands that need a sign-in. Add records a command as not read-only, and the Mark functions set
 * the flags. Readers share the lock while writers take it alone, so lookups from many threads can
 * run together.
 */
#include "host/CommandList.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/ValueStore.h"

namespace tavro::CommandList {

namespace {

struct Store {
  std::shared_mutex mutex;
  // Class, then method, both without regard to case; the value: read-only.
  std::map<std::string, std::map<std::string, bool, CaseInsensitiveLess>, CaseInsensitiveLess>
      commands;
  // Only the presence of a method counts here; NeedsSignIn never reads its bool.
  std::map<std::string, std::map<std::string, bool, CaseInsensitiveLess>, CaseInsensitiveLess>
      signedIn;
};

// A function-local static is built on first use, so registrations that run during static
// initialization elsewhere still find it ready.
Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

std::vector<Entry> All() {
  Store& s = TheStore();
  std::shared_lock lock(s.mutex);
  std::vector<Entry> all;
  for (const auto& [className, methods] : s.commands) {
    for (const auto& [method, readOnly] : methods) all.push_back({className, method, readOnly});
  }
  return all;
}

bool IsReadOnly(std::string_view className, std::string_view method) {
  Store& s = TheStore();
  std::shared_lock lock(s.mutex);
  auto cls = s.commands.find(className);
  if (cls == s.commands.end()) return false;
  auto cmd = cls->second.find(method);
  // A command that is present but unmarked answers false, as Add leaves it.
  return cmd != cls->second.end() && cmd->second;
}

bool NeedsSignIn(std::string_view className, std::string_view method) {
  Store& s = TheStore();
  std::shared_lock lock(s.mutex);
  auto cls = s.signedIn.find(className);
  return cls != s.signedIn.end() && cls->second.count(method) != 0;
}

void Add(std::string_view className, std::string_view method) {
  Store& s = TheStore();
  std::unique_lock lock(s.mutex);
  // A command registered again (a later subsystem replacing it) keeps its declaration.
  s.commands[std::string(className)].try_emplace(std::string(method), false);
}

void MarkReadOnly(std::string_view className, std::string_view method) {
  Store& s = TheStore();
  std::unique_lock lock(s.mutex);
  // operator[] creates a missing entry, so marking before Add still registers the command, and
  // Add's try_emplace then leaves the true in place.
  s.commands[std::string(className)][std::string(method)] = true;
}

void MarkNeedsSignIn(std::string_view className, std::string_view method) {
  Store& s = TheStore();
  std::unique_lock lock(s.mutex);
  s.signedIn[std::string(className)][std::string(method)] = true;
}

}  // namespace tavro::CommandList
