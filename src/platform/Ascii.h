#pragma once
// ASCII text helpers: letter case and trimming. Only A-Z are folded; other bytes (UTF-8
// sequences included) compare as they are.

#include <string>
#include <string_view>

namespace tavro::Ascii {

constexpr char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Position of `needle` in `text` from `from` on, letter case ignored; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0);

// Spaces only, as the scripting runtime's Trim does (template attributes, settings).
std::string_view TrimSpaces(std::string_view text);
// Blanks: space, tab, CR, LF, vertical tab and form feed (numbers, lines of files, fields).
std::string_view TrimBlanks(std::string_view text);
// HTTP's optional white space: space and tab (header values).
std::string_view TrimOws(std::string_view text);

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace tavro::Ascii
