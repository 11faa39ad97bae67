#pragma once
// Regular expressions (PCRE2 with JIT), ECMAScript-like patterns as the scripting runtime's
// RegExp takes them. Compile errors become CmsError 5, and so does a match that exceeds the
// engine's (generous) limits. Subjects are UTF-8; ill-formed bytes in them are tolerated.
// A Regex may be used by several threads at once.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

struct RegexMatch {
  size_t position = 0;              // byte offset of the match in the subject
  std::string value;                // the whole match
  std::vector<std::string> groups;  // submatches 1..n ("" when a group did not take part)
};

class Regex {
 public:
  struct Options {
    bool ignoreCase = false;
    bool global = false;  // replace every match instead of the first
    bool multiline = false;
    bool dotAll = false;
  };

  explicit Regex(std::string_view pattern);
  Regex(std::string_view pattern, Options options);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  bool Test(std::string_view subject) const;
  // First match from byte offset start, if any.
  bool FindFirst(std::string_view subject, RegexMatch& match, size_t start = 0) const;
  // Every match; after an empty match the search resumes one character further on.
  std::vector<RegexMatch> FindAll(std::string_view subject) const;
  // Replaces the first match (every match when global); "$n" and "$&" in the replacement
  // stand for submatch n and the whole match, "$$" for a dollar.
  std::string Replace(std::string_view subject, std::string_view replacement) const;
  std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;

  // Characters with a meaning in patterns escaped with a backslash.
  static std::string Escape(std::string_view text);
  // The replacement text for one match, "$n", "$nn", "$&" and "$$" expanded as Replace does;
  // "$n" naming no group stays as written.
  static std::string Expand(std::string_view replacement, const RegexMatch& match);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Options options_;
};

}  // namespace tavro
