/*
 * Turns the raw byte fields of a query string, a form body or a Cookie header into UTF-8 name and
 * value pairs. Each entry point parses first, then picks one character set with ChooseCharset and
 * converts every name and value through Decode; cookies skip the choice and always use the code
 * page.
 */
#include "host/RequestFields.h"

#include <vector>

#include "host/Multipart.h"
#include "platform/Ascii.h"
#include "platform/Codepage.h"

namespace tavro::RequestFields {

namespace {

// Codepage::IsKnown may throw on a name it cannot handle; any exception counts as an unknown set,
// so ChooseCharset moves on to its next candidate.
bool IsKnownCharset(const std::string& name) {
  try {
    return !name.empty() && Codepage::IsKnown(name);
  } catch (...) {
    return false;
  }
}

void DecodeInto(const HttpText::Fields& raw, const std::string& charset, HttpText::Fields& out) {
  for (const auto& [name, value] : raw)
    out.emplace_back(Decode(name, charset), Decode(value, charset));
}

}  // namespace

std::string ChooseCharset(const std::string& declared, const HttpText::Fields& raw,
                          const std::string& codePage) {
  for (const auto& [name, value] : raw) {
    // The first "_charset_" field with a known value wins; the field name matches without regard
    // to case.
    if (Ascii::EqualsNoCase(name, "_charset_") && IsKnownCharset(value)) return value;
  }
  if (IsKnownCharset(declared)) return declared;
  return codePage;
}

std::string Decode(const std::string& bytes, const std::string& charset) {
  try {
    return Codepage::ToUtf8(bytes, charset);
  } catch (...) {
    // A code page iconv does not know (only a broken site setting gets here): GB18030.
    return Codepage::ToUtf8(bytes, "GB18030");
  }
}

HttpText::Fields Query(std::string_view queryText, const std::string& codePage) {
  HttpText::Fields raw = HttpText::ParseUrlEncoded(queryText);
  HttpText::Fields fields;
  // A query string carries no Content-Type, so only a "_charset_" field or the code page can
  // apply.
  DecodeInto(raw, ChooseCharset({}, raw, codePage), fields);
  return fields;
}

HttpText::Fields Form(std::string_view contentType, std::string_view body,
                      const std::string& codePage) {
  HttpText::Fields fields;
  // Parameters after ';' are cut off, then the type is trimmed and lower-cased:
  // "Multipart/Form-Data; boundary=x" becomes "multipart/form-data".
  std::string type = Ascii::Lower(Ascii::TrimOws(contentType.substr(0, contentType.find(';'))));
  if (type == "application/x-www-form-urlencoded") {
    HttpText::Fields raw = HttpText::ParseUrlEncoded(body);
    DecodeInto(raw, ChooseCharset(HttpText::HeaderParam(contentType, "charset"), raw, codePage),
               fields);
  } else if (type == "multipart/form-data") {
    std::vector<Multipart::Part> parts;
    Multipart::Parse(body, HttpText::HeaderParam(contentType, "boundary"), parts, false);
    // Only non-file parts are gathered, so a "_charset_" part can be found among them.
    HttpText::Fields raw;
    for (const auto& part : parts) {
      if (!part.isFile) raw.emplace_back(part.name, part.data);
    }
    // A part's own charset first, then the form's "_charset_" field or the body's declared
    // one, then the code page.
    std::string fallback =
        ChooseCharset(HttpText::HeaderParam(contentType, "charset"), raw, codePage);
    for (const auto& part : parts) {
      if (part.isFile) continue;
      std::string charset =
          ChooseCharset(HttpText::HeaderParam(part.contentType, "charset"), {}, fallback);
      fields.emplace_back(Decode(part.name, charset), Decode(part.data, charset));
    }
  }
  return fields;
}

HttpText::Fields Cookies(std::string_view cookieHeader, const std::string& codePage,
                         std::string_view skip) {
  HttpText::Fields fields;
  for (const auto& [name, value] : HttpText::CookiePairs(cookieHeader)) {
    // The match is on the raw, still encoded name, and is exact, letter case included.
    if (name == skip) continue;
    fields.emplace_back(Decode(HttpText::PercentDecode(name), codePage),
                        Decode(HttpText::PercentDecode(value), codePage));
  }
  return fields;
}

}  // namespace tavro::RequestFields
