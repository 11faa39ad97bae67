#pragma once
// The one error record that every failure travels as: number, source, description.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tavro {

// Runtime error numbers the system reports as its own.
namespace ErrNo {
inline constexpr int InvalidArgument = 5;
inline constexpr int Overflow = 6;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
inline constexpr int NoCurrentRecord = 3021;
inline constexpr int ItemNotFound = 3265;
inline constexpr int Input = 8000;
inline constexpr int Template = 9000;
inline constexpr int Missing = 10000;
}  // namespace ErrNo

class CmsError : public std::exception {
 public:
  CmsError(int number, std::string source, std::string description)
      : number_(number), source_(std::move(source)), description_(std::move(description)) {}

  int Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  void SetSource(std::string source) { source_ = std::move(source); }
  void SetDescription(std::string description) { description_ = std::move(description); }

  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int number_;
  std::string source_;
  std::string description_;
};

[[noreturn]] void Raise(int number, std::string source, std::string description);

// Turns whatever is in flight (inside a catch block) into a CmsError; foreign exceptions
// keep their message, with number 5 (std::invalid_argument family) or 440 (anything else).
CmsError CurrentError();

// ChainSource form: source becomes procedure + " - " + source.
template <class F>
decltype(auto) Chained(std::string_view procedure, F&& body) {
  try {
    return body();
  } catch (...) {
    CmsError e = CurrentError();
    e.SetSource(std::string(procedure) + " - " + e.Source());
    throw e;
  }
}

// ChainError form: source becomes procedure + "-" + source, description operation + "-" + it.
template <class F>
decltype(auto) ChainedOp(std::string_view procedure, std::string_view operation, F&& body) {
  try {
    return body();
  } catch (...) {
    CmsError e = CurrentError();
    e.SetSource(std::string(procedure) + "-" + e.Source());
    e.SetDescription(std::string(operation) + "-" + e.Description());
    throw e;
  }
}

}  // namespace tavro
