// Form, query and cookie decoding: raw input must not crash, every field comes out as
// well-formed UTF-8, and percent-encoding reads back as the bytes it was made from.
#include <string>

#include "FuzzInput.h"
#include "host/HttpText.h"
#include "host/RequestFields.h"
#include "platform/Codepage.h"

using namespace tavro;

namespace {

// Checks names and values alike; what names the decoder in the abort message.
void CheckUtf8(const HttpText::Fields& fields, std::string_view input, const char* what) {
  for (const auto& [name, value] : fields) {
    fuzz::Check(Codepage::IsValidUtf8(name), what, input, name, "well-formed UTF-8");
    fuzz::Check(Codepage::IsValidUtf8(value), what, input, value, "well-formed UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  static const char* const kCodePages[] = {"GB2312", "UTF-8", "BIG5", "windows-1252"};
  const std::string codePage = kCodePages[in.Byte() % 4];
  // Up to 60 bytes, their count taken from the next byte, become the content type of the third
  // Form call; everything left is the text all the decoders read.
  const std::string_view contentType = in.Piece(60);
  const std::string_view text = in.Rest();

  const std::string encoded = HttpText::PercentEncode(text);
  const std::string decoded = HttpText::PercentDecode(encoded);
  // Encoding then decoding must give back the exact bytes, including bytes that are not UTF-8.
  fuzz::Check(decoded == text, "percent round trip", text, decoded, text);
  (void)HttpText::ParseUrlEncoded(text);
  (void)HttpText::CookiePairs(text);
  (void)HttpText::HeaderParam(text, "name");

  CheckUtf8(RequestFields::Query(text, codePage), text, "Query");
  CheckUtf8(RequestFields::Form("application/x-www-form-urlencoded", text, codePage), text, "Form");
  // The same text under a fuzzed content type, which may be empty or malformed.
  CheckUtf8(RequestFields::Form(contentType, text, codePage), text, "Form with its type");
  CheckUtf8(RequestFields::Cookies(text, codePage, "ASPSESSIONID"), text, "Cookies");
  return 0;
}
