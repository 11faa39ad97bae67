#pragma once
// The pieces template texts are built from in the scanner targets: what the markup's rules are
// about (openings, closings, quotes, blanks, line ends). Template text reaches the scanner as
// UTF-8, so the pieces are well-formed UTF-8.

#include "platform/Regex.h"

namespace tavro::fuzz {

inline const char* const kTemplatePieces[] = {
    "<!--tavro:",  "<!--TAVRO:", "<!--tavro:", "<!--/tavro:", "<!--/Tavro:",
    "<!--/tavro:", "a",          "A",          "b",           "-->",
    "/-->",        "-",          "/",          " ",           "\n",
    "x='1'",       "'",          "\\'",        "=",           ":",
    "ab",          "a b",        "\t",         "<!--",        "a='",
    "ab = '",      "x\t=\t'",    "A='V'",      "b\\",         "' ",
    "List",        "\r\n",       "\xc3\xa9",   "\xc3\x89",    "\xe4\xb8\xad",
    "<",           "!",
};

namespace Pattern {
// The markup's patterns compare without regard to letter case.
inline Regex::Options Caseless() {
  Regex::Options o;
  o.ignoreCase = true;
  return o;
}
}  // namespace Pattern

}  // namespace tavro::fuzz
