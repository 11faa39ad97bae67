// The code-page converters: decoding always gives well-formed UTF-8, the table encoder of the
// GBK family gives the same bytes as iconv does piece by piece, and cutting by characters
// puts the text back together.
#include <string>

#include "FuzzInput.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  static const char* const kNames[] = {"GB2312", "GBK",          "GB18030", "UTF-8",
                                       "BIG5",   "windows-1252", "Unicode"};
  const std::string name = kNames[in.Byte() % std::size(kNames)];
  const size_t cut = in.Byte();
  const std::string_view bytes = in.Rest();

  const std::string utf8 = Codepage::ToUtf8(bytes, name);
  fuzz::Check(Codepage::IsValidUtf8(utf8), "ToUtf8", bytes, utf8, "well-formed UTF-8");
  if (name == "UTF-8") {
    const std::string fixed = Codepage::FixUtf8(bytes);
    fuzz::Check(utf8 == fixed, "UTF-8 passes through repaired", bytes, utf8, fixed);
  }
  if (name.starts_with("GB")) {
    const std::string table = Codepage::FromUtf8(utf8, name);
    const std::string iconv = Codepage::detail::FromUtf8ByIconv(utf8, name);
    fuzz::Check(table == iconv, "FromUtf8 against iconv", utf8, table, iconv);
  } else {
    (void)Codepage::FromUtf8(utf8, name);
  }
  const std::string left = Codepage::Left(utf8, cut);
  const std::string rest = Codepage::Mid(utf8, cut);
  fuzz::Check(left + rest == utf8, "Left + Mid", utf8, left + rest, utf8);
  fuzz::Check(Codepage::Length(left) == std::min(cut, Codepage::Length(utf8)), "Length of Left",
              utf8, left, "");
  return 0;
}
