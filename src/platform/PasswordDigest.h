#pragma once
// The one-way form in which administrator passwords are stored and compared: 16 lower-case
// hexadecimal digits.

#include <string>
#include <string_view>

namespace tavro {

// Digest of a password as typed (UTF-8). Single quotes are doubled first. Each character
// becomes its code in the code page (GB2312 by default: GBK codes); a double-byte code is
// placed in the message the way the original word-array MD5 placed it (sign-extended and
// shifted into its 32-bit word), so digests of Chinese passwords made by earlier installations
// stay valid. A character the code page lacks counts as "?". Answers digits 9 to 24 of the MD5.
std::string PasswordDigest(std::string_view password, std::string_view codePage = "GB2312");

}  // namespace tavro
