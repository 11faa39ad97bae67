#pragma once
// Request fields as a command reads them: decoded from the character set the request declares
// (a "_charset_" field, else a Content-Type charset), else from the site code page, to UTF-8.
// Bytes are never taken as UTF-8 because they happen to be valid UTF-8.

#include <string>
#include <string_view>

#include "host/HttpText.h"

namespace tavro::RequestFields {

// The value of a "_charset_" field in raw when it names a known character set, else `declared`
// (a Content-Type charset) when known, else codePage.
std::string ChooseCharset(const std::string& declared, const HttpText::Fields& raw,
                          const std::string& codePage);

// bytes in charset to UTF-8; bytes that are not valid in charset become U+FFFD.
std::string Decode(const std::string& bytes, const std::string& charset);

// The fields of a query string ("a=1&b=%D6%D0").
HttpText::Fields Query(std::string_view queryText, const std::string& codePage);

// The fields of a body of this Content-Type: url-encoded forms and the non-file parts of
// multipart forms; nothing for other types.
HttpText::Fields Form(std::string_view contentType, std::string_view body,
                      const std::string& codePage);

// The cookies of a Cookie header, percent-decoded, except the one named `skip`.
HttpText::Fields Cookies(std::string_view cookieHeader, const std::string& codePage,
                         std::string_view skip);

}  // namespace tavro::RequestFields
