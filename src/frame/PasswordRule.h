#pragma once
// The site's password rule: the shortest password an account may be given, a setting of the
// settings row (application key MinPasswordLength), applied when an account is created and
// when a password is changed.

#include <string>
#include <string_view>

namespace tavro {

class ValueStore;

namespace SystemCommon {

// The application key MinPasswordLength; the default (8) when it is unset or below 1.
int MinPasswordLength(const ValueStore& app);

// Fails with number, source and "密码长度不能少于N个字符！" when the password has fewer
// characters (code points) than the site allows.
void CheckPasswordLength(const ValueStore& app, std::string_view password, int number,
                         const std::string& source);

}  // namespace SystemCommon
}  // namespace tavro
