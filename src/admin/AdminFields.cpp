/*
 * Turns request text into 16-bit account and team IDs and the super-administrator flag, raising
 * CmsError codes on bad input. ShortIdOrZero and ShortIdList build on IdOrZero, ParseIdList and
 * the range check in ShortId.
 */
#include "admin/AdminFields.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "frame/IdList.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro::AdminFields {

int16_t ShortId(int32_t value, std::string_view field) {
  // The range is -32768 to 32767; for example, 40000 fails with an overflow.
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
    Raise(ErrNo::Overflow, std::string(field), "溢出");
  }
  return static_cast<int16_t>(value);
}

int32_t IdOrZero(std::string_view text, std::string_view field) {
  text = Ascii::TrimBlanks(text);
  if (text.empty()) return 0;
  try {
    return SystemCommon::TextToInt(text, field);
  } catch (const CmsError& e) {
    // Only a type mismatch, such as "abc", becomes 0; an overflow or any other error goes on to
    // the caller.
    if (e.Number() == ErrNo::TypeMismatch) return 0;
    throw;
  }
}

int16_t ShortIdOrZero(std::string_view text, std::string_view field) {
  return ShortId(IdOrZero(text, field), field);
}

std::vector<int16_t> ShortIdList(std::string_view list, std::string_view field) {
  std::vector<int16_t> ids;
  for (int32_t id : ParseIdList(list, field)) ids.push_back(ShortId(id, field));
  return ids;
}

int FlagOf(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return 0;
  if (value.IsBool()) return value.ToBool() ? 1 : 0;
  if (value.IsInt()) return value.ToInt64() != 0 ? 1 : 0;
  if (value.IsDouble()) return value.ToDouble() != 0 ? 1 : 0;
  const std::string text = Ascii::Lower(Ascii::TrimBlanks(value.ToText()));
  if (text.empty() || text == "false" || text == "no" || text == "off") return 0;
  if (text == "true" || text == "yes" || text == "on") return 1;
  // A number, written as people write one: digits, an optional sign, point and exponent.
  const char* begin = text.c_str();
  char* end = nullptr;
  const double number = std::strtod(begin, &end);
  // Only digits, sign, point and e are allowed, so hex, "inf" and "nan", which strtod would take,
  // are refused. The whole text must parse: "0.0" gives 0, "2e1" gives 1 and "1a" fails.
  const bool plain = text.find_first_not_of("0123456789+-.e") == std::string::npos;
  if (plain && end == begin + text.size() && std::isfinite(number)) return number != 0 ? 1 : 0;
  Raise(ErrNo::TypeMismatch, "IsAdmin", "类型不匹配");
}

}  // namespace tavro::AdminFields
