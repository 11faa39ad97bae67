/*
 * Keeps the process-wide tables of class factories and command functions, keyed with
 * CaseInsensitiveLess. The "TavroCMS2." prefix on a class name is optional. Registration takes the
 * write lock and lookups take the read lock. PageObject's start and end hooks give a command its
 * request's services only between the two calls.
 */
#include "host/Registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

void PageObject::OnStartPage(ScriptingContext& objSC) {
  // Stores plain pointers into the context; they stay valid until OnEndPage clears them.
  objSC_ = &objSC;
  Application_ = &objSC.App();
  Session_ = &objSC.Sess();
  Server_ = &objSC.Srv();
  Response_ = &objSC.Resp();
  Request_ = &objSC.Req();
}

void PageObject::OnEndPage() {
  objSC_ = nullptr;
  Application_ = nullptr;
  Session_ = nullptr;
  Server_ = nullptr;
  Response_ = nullptr;
  Request_ = nullptr;
}

struct Registry::Impl {
  mutable std::shared_mutex mutex;
  std::map<std::string, Factory, CaseInsensitiveLess> classes;
  std::map<std::string, std::map<std::string, Command, CaseInsensitiveLess>, CaseInsensitiveLess>
      commands;
};

namespace {

constexpr std::string_view kProgIdPrefix = "TavroCMS2.";

// "TavroCMS2.Class" (prefix in any letter case) or "Class" to "Class".
std::string_view ClassName(std::string_view progId) {
  // The strict length check keeps the bare prefix "TavroCMS2." as a class name rather than turning
  // it into an empty one.
  if (progId.size() > kProgIdPrefix.size() && Ascii::StartsWithNoCase(progId, kProgIdPrefix)) {
    return progId.substr(kProgIdPrefix.size());
  }
  return progId;
}

}  // namespace

Registry::Registry() : impl_(std::make_unique<Impl>()) {}

Registry& Registry::Instance() {
  // Initialized once, in a thread-safe way, on first use.
  static Registry registry;
  return registry;
}

void Registry::AddClass(std::string className, Factory factory) {
  std::unique_lock lock(impl_->mutex);
  impl_->classes[std::move(className)] = std::move(factory);
}

void Registry::AddCommand(std::string className, std::string method, Command command) {
  // The command is also recorded in CommandList, outside this registry's lock.
  CommandList::Add(className, method);
  std::unique_lock lock(impl_->mutex);
  // Registering the same method twice replaces the earlier command.
  impl_->commands[std::move(className)][std::move(method)] = std::move(command);
}

std::unique_ptr<Component> Registry::Create(std::string_view progId) const {
  Factory factory;
  {
    std::shared_lock lock(impl_->mutex);
    auto it = impl_->classes.find(ClassName(progId));
    if (it != impl_->classes.end()) factory = it->second;
  }
  if (!factory) {
    Raise(429, "Server.CreateObject",
          "ActiveX 部件不能创建对象：'" + std::string(progId) + "' (no such class)");
  }
  return factory();
}

bool Registry::HasClass(std::string_view className) const {
  std::shared_lock lock(impl_->mutex);
  return impl_->classes.find(ClassName(className)) != impl_->classes.end();
}

std::vector<std::string> Registry::ClassNames() const {
  std::shared_lock lock(impl_->mutex);
  std::vector<std::string> names;
  for (const auto& entry : impl_->classes) names.push_back(entry.first);
  return names;
}

const Registry::Command* Registry::FindCommand(std::string_view className,
                                               std::string_view method) const {
  std::shared_lock lock(impl_->mutex);
  auto cls = impl_->commands.find(ClassName(className));
  if (cls == impl_->commands.end()) return nullptr;
  auto cmd = cls->second.find(method);
  // Entries are never removed, so the address stays valid after the lock is released.
  return cmd == cls->second.end() ? nullptr : &cmd->second;
}

}  // namespace tavro
