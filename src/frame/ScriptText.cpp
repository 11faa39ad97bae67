/*
 * Escapes text byte by byte so it can sit inside a JavaScript string literal in a script element,
 * and wraps the result in single quotes when a whole literal is wanted. Only the three-byte UTF-8
 * forms of U+2028 and U+2029 are read as sequences; every other byte is handled on its own.
 */
#include "frame/ScriptText.h"

#include <cstdio>

namespace tavro::ScriptText {

std::string JsLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        // "</script" would end the script element; "<!--" would change how it is parsed.
        out += "\\x3C";
        break;
      case '>':
        out += "\\x3E";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          // A byte below 0x20 with no named escape, or 0x7F, becomes a two-hex-digit escape: 0x01
          // gives \x01.
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line inside older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string JsQuoted(std::string_view text) { return "'" + JsLiteral(text) + "'"; }

}  // namespace tavro::ScriptText
