#pragma once
// The list of registered commands and which of them only read. A command registered with
// TAVRO_REGISTER_COMMAND (host/Registry.h) is taken to change state: the HTTP host refuses it
// when a page of another site asks for it. One that changes nothing (a list, a view, the data
// of an edit form) is registered with TAVRO_REGISTER_READ_COMMAND instead:
//
//   #include "host/CommandList.h"
//   TAVRO_REGISTER_READ_COMMAND(XMLChannel, View);

#include <string>
#include <string_view>
#include <vector>

#include "host/Registry.h"

namespace tavro::CommandList {

struct Entry {
  std::string className;
  std::string method;
  bool readOnly = false;
};

// Every registered command, by class and method without regard to letter case.
std::vector<Entry> All();

// True only for a registered command declared read-only; false for an unknown one.
bool IsReadOnly(std::string_view className, std::string_view method);

// True for a command that the HTTP host answers only for a signed-in session (403 otherwise):
// read-only commands that hand out the site's structure or the session's own rights without a
// rights check of their own.
bool NeedsSignIn(std::string_view className, std::string_view method);

// Called by the registry for each command it registers, and by TAVRO_REGISTER_READ_COMMAND.
void Add(std::string_view className, std::string_view method);
void MarkReadOnly(std::string_view className, std::string_view method);
void MarkNeedsSignIn(std::string_view className, std::string_view method);

}  // namespace tavro::CommandList

namespace tavro::detail {
struct ReadOnlyMark {
  ReadOnlyMark(const char* cls, const char* method) { CommandList::MarkReadOnly(cls, method); }
};
struct SignInMark {
  SignInMark(const char* cls, const char* method) { CommandList::MarkNeedsSignIn(cls, method); }
};
}  // namespace tavro::detail

// TAVRO_REGISTER_READ_COMMAND(XMLChannel, View): registers the command and declares that it
// only reads.
#define TAVRO_REGISTER_READ_COMMAND(Cls, Method) \
  TAVRO_REGISTER_COMMAND(Cls, Method);           \
  static ::tavro::detail::ReadOnlyMark TAVRO_CONCAT(tavroRead_##Cls##_, Method)(#Cls, #Method)

// TAVRO_REGISTER_SIGNED_IN_READ_COMMAND(XMLChannel, ListXML): a read-only command that only a
// signed-in session may run.
#define TAVRO_REGISTER_SIGNED_IN_READ_COMMAND(Cls, Method) \
  TAVRO_REGISTER_READ_COMMAND(Cls, Method);                \
  static ::tavro::detail::SignInMark TAVRO_CONCAT(tavroSignIn_##Cls##_, Method)(#Cls, #Method)
