#pragma once
// Classes by ProgID "TavroCMS2.<Class>" and page-object commands by name, both without regard
// to letter case. Classes register themselves with TAVRO_REGISTER_CLASS in their .cpp file.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

namespace tavro {

// Anything Server::CreateObject can create.
class Component {
 public:
  virtual ~Component() = default;
};

// A class an administration page creates: bound to the request by OnStartPage.
class PageObject : public Component {
 public:
  virtual void OnStartPage(ScriptingContext& objSC);
  virtual void OnEndPage();

 protected:
  ScriptingContext* objSC_ = nullptr;
  Application* Application_ = nullptr;
  Session* Session_ = nullptr;
  Server* Server_ = nullptr;
  Response* Response_ = nullptr;
  Request* Request_ = nullptr;
};

class Registry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  using Command = std::function<void(Component&)>;

  static Registry& Instance();

  void AddClass(std::string className, Factory factory);
  void AddCommand(std::string className, std::string method, Command command);

  // progId may be "TavroCMS2.Class" or the bare class name; an unknown class fails with 429.
  std::unique_ptr<Component> Create(std::string_view progId) const;
  bool HasClass(std::string_view className) const;
  // Every registered class name, in order without regard to case.
  std::vector<std::string> ClassNames() const;
  // Nothing when the class has no command of that name.
  const Command* FindCommand(std::string_view className, std::string_view method) const;

 private:
  struct Impl;
  Registry();
  std::unique_ptr<Impl> impl_;
};

namespace detail {
struct ClassRegistrar {
  ClassRegistrar(const char* name, Registry::Factory factory) {
    Registry::Instance().AddClass(name, std::move(factory));
  }
};
struct CommandRegistrar {
  CommandRegistrar(const char* cls, const char* method, Registry::Command command) {
    Registry::Instance().AddCommand(cls, method, std::move(command));
  }
};
}  // namespace detail

#define TAVRO_CONCAT_INNER(a, b) a##b
#define TAVRO_CONCAT(a, b) TAVRO_CONCAT_INNER(a, b)

// TAVRO_REGISTER_CLASS(ActionChannel) in the class's .cpp file.
#define TAVRO_REGISTER_CLASS(Cls)                                        \
  static ::tavro::detail::ClassRegistrar TAVRO_CONCAT(tavroClass_, Cls)( \
      #Cls, [] { return std::unique_ptr<::tavro::Component>(new Cls()); })

// TAVRO_REGISTER_COMMAND(ActionChannel, Insert): a public method taking no arguments.
#define TAVRO_REGISTER_COMMAND(Cls, Method)                                         \
  static ::tavro::detail::CommandRegistrar TAVRO_CONCAT(tavroCmd_##Cls##_, Method)( \
      #Cls, #Method, [](::tavro::Component& c) { static_cast<Cls&>(c).Method(); })

}  // namespace tavro
