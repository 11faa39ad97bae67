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
// UTF-8 to code page `name` for a text file the system writes and may read again (log export):
// the GB2312 family is written as GB18030, which holds every character, so nothing becomes a
// reference; other code pages as FromUtf8.
std::string TextFileFromUtf8(std::string_view utf8, std::string_view name);

// Invalid bytes replaced by U+FFFD so far on the calling thread by ToUtf8 and DecodeSome; a
// reader compares the count before and after to learn that its input held some.
size_t Replacements();

// Decodes as much of `bytes` as fits into out (outSize bytes) and ends on a whole character:
// an incomplete sequence at the end is left for the next call unless `final`. Returns the
// bytes consumed; `written` gets the bytes written. Same decoding as ToUtf8 (GB2312 family as
// GB18030 with GBK's one-byte euro sign, invalid bytes as U+FFFD). outSize must be at least 4.
size_t DecodeSome(std::string_view bytes, std::string_view name, char* out, size_t outSize,
                  size_t& written, bool final);

// Writes XML text (markup and content, UTF-8) in the bytes a strict reader of code page `name`
// takes: a character outside the declared code page becomes "&#NNNN;", inside a CDATA section
// the section is closed around the reference ("]]>&#NNNN;<![CDATA["). A document declared
// GB2312 holds GB2312 bytes only (never GBK's): the label is read as GB2312 by libxml2 and as
// GBK by browsers, so only the characters both read alike are written as bytes. UTF-8 needs no
// reference. Characters XML 1.0 cannot hold even as references (control characters other than
// tab, line feed and carriage return, U+FFFE, U+FFFF) are left out; files that must keep them
// pass their values through Xml::KeepForbidden first. Keeps the CDATA state between calls, so a
// document may be written in pieces.
class XmlEncoder {
 public:
  explicit XmlEncoder(std::string_view name);
  void Append(std::string_view utf8, std::string& out);
  std::string Encode(std::string_view utf8) {
    std::string out;
    Append(utf8, out);
    return out;
  }
  const std::string& Name() const { return name_; }

 private:
  enum class Table { Utf8, Gb2312, Gbk, Other };
  // Appends the character's bytes; false when the code page lacks it.
  bool AppendCharacter(char32_t cp, std::string& out);
  std::string name_;
  Table table_;
  bool inCdata_ = false;
  size_t matched_ = 0;  // characters of "<![CDATA[" (outside) or "]]>" (inside) seen so far
};

// XmlEncoder(name).Encode(utf8): one whole document or a piece without CDATA state.
std::string XmlFromUtf8(std::string_view utf8, std::string_view name);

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
