#pragma once
// Conversion between UTF-8 (inside the program) and the site code page (at the edges).
// "GB2312" and "GBK" text is decoded as GB18030 and encoded as GBK.

#include <string>
#include <string_view>

namespace tavro::Codepage {

// Bytes in code page `name` to UTF-8; undecodable bytes become U+FFFD. "UTF-8" passes through.
std::string ToUtf8(std::string_view bytes, std::string_view name);
// UTF-8 to code page `name`; a character the code page lacks becomes "&#NNNN;".
std::string FromUtf8(std::string_view utf8, std::string_view name);
// True when the name is a code page iconv knows.
bool IsKnown(std::string_view name);

// Counting and cutting by characters (code points) of UTF-8 text.
size_t Length(std::string_view utf8);
std::string Left(std::string_view utf8, size_t characters);
std::string Mid(std::string_view utf8, size_t startCharacter, size_t characters);

}  // namespace tavro::Codepage
