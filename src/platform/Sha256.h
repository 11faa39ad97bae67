#pragma once
// SHA-256 and lower-case hexadecimal text.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// bytes as lower-case hexadecimal digits, two per byte.
std::string HexText(const unsigned char* bytes, size_t size);

// The SHA-256 of text as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);

}  // namespace tavro
