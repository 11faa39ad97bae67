#pragma once
// Conversion between UTF-8 (inside the program) and the site code page (at the edges).
// "GB2312" and "GBK" text is decoded as GB18030 and encoded as GBK.

#include <string>
#include <string_view>

namespace tavro::Codepage {

// Names are compared without regard to case; "GB2312", "GBK", "CP936" and the like form one
// family, "UTF-8" passes through (ill-formed sequences repaired), "Unicode" is UTF-16LE, any
// other name goes to iconv as it is. A name iconv does not know fails with error 5.

// Bytes in code page `name` to UTF-8; undecodable bytes become U+FFFD.
std::string ToUtf8(std::string_view bytes, std::string_view name);
// UTF-8 to code page `name`; a character the code page lacks becomes "&#NNNN;" (decimal).
std::string FromUtf8(std::string_view utf8, std::string_view name);
// True when the name is a code page iconv knows.
bool IsKnown(std::string_view name);
// The iconv name ToUtf8 decodes code page `name` with ("GB18030" for the GB2312 family).
std::string DecoderName(std::string_view name);

// Appends code point cp to out as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
bool IsValidUtf8(std::string_view text);
// Each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string FixUtf8(std::string_view text);

// Counting and cutting by characters (code points) of UTF-8 text. Mid counts the start from 0
// (Mid(s, 0, n) == Left(s, n)); counts past the end stop at the end.
size_t Length(std::string_view utf8);
std::string Left(std::string_view utf8, size_t characters);
std::string Mid(std::string_view utf8, size_t startCharacter,
                size_t characters = std::string_view::npos);

namespace detail {
// FromUtf8 done by iconv alone, each converted piece checked by converting it back. It gives the
// same bytes as FromUtf8, which encodes the GBK family from a table; kept to test that against.
std::string FromUtf8ByIconv(std::string_view utf8, std::string_view name);
}  // namespace detail

}  // namespace tavro::Codepage
