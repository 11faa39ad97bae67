#pragma once
// <name>value</name> appended to a record's XML; the value is written as given (escaped or
// wrapped by the caller).

#include <string>
#include <string_view>

namespace tavro {

inline void AppendElement(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
}

}  // namespace tavro
