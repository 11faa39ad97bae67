/*
 * Reads the site's shortest allowed password length from the application values and rejects a
 * password shorter than it, counted by Codepage::Length.
 */
#include "frame/PasswordRule.h"

#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/ValueStore.h"
#include "platform/Variant.h"
#include "store/Schema.h"

namespace tavro::SystemCommon {

int MinPasswordLength(const ValueStore& app) {
  const Variant value = app.Get("MinPasswordLength");
  if (value.IsEmpty() || value.IsNull()) return Schema::kDefaultMinPasswordLength;
  const int64_t n = value.ToInt64();
  // A set value of 0 or below, such as -3, falls back to the schema default.
  return n < 1 ? Schema::kDefaultMinPasswordLength : static_cast<int>(n);
}

void CheckPasswordLength(const ValueStore& app, std::string_view password, int number,
                         const std::string& source) {
  const int least = MinPasswordLength(app);
  if (Codepage::Length(password) < static_cast<size_t>(least)) {
    Raise(number, source, "密码长度不能少于" + std::to_string(least) + "个字符！");
  }
}

}  // namespace tavro::SystemCommon
