#pragma once
// Text placed into the script fragments that commands answer with.

#include <string>
#include <string_view>

namespace tavro::ScriptText {

// The text as the inside of a JavaScript string literal, safe between single or double quotes
// inside a <script> element: backslash, both quotes, line breaks and other control characters,
// U+2028/U+2029 and "</" are escaped, every other character is kept as it is (UTF-8).
std::string JsLiteral(std::string_view text);

// The text as a complete single-quoted JavaScript string literal: '...'.
std::string JsQuoted(std::string_view text);

}  // namespace tavro::ScriptText
