#pragma once
// The strong form in which administrator passwords are stored: a salted scrypt hash (OpenSSL),
// "$scrypt$ln=15,r=8,p=1$SALT$HASH" with SALT and HASH in base64. The legacy 16-digit digest
// (PasswordDigest.h) is still accepted by Verify, so accounts of older databases can sign in and
// be upgraded.

#include <string>
#include <string_view>

namespace tavro::PasswordHash {

// A new strong hash of the password as typed (UTF-8), with a fresh random salt.
std::string Make(std::string_view password);

// The stored text is the strong form (not the legacy digest).
bool IsStrong(std::string_view stored);

// The password matches the stored text: a strong hash, or the legacy digest of the password in
// the code page. Any other stored text matches nothing. Compared in constant time.
bool Verify(std::string_view password, std::string_view stored,
            std::string_view codePage = "GB2312");

// The stored text has the form of the legacy digest: 16 hexadecimal digits.
bool IsLegacy(std::string_view stored);

}  // namespace tavro::PasswordHash
