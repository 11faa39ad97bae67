/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP_Digest and writes byte buffers as
 * lower-case hexadecimal text, which is the form Sha256Hex returns.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include "platform/CmsError.h"

namespace tavro {

// The high nibble comes first, so the byte 0xA5 becomes "a5"; an empty buffer gives "".
std::string HexText(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    Raise(ErrNo::InvalidArgument, "Sha256", "SHA-256 failed");
  }
  // length is what EVP_Digest reported, 32 bytes for SHA-256, so the text has 64 digits.
  return HexText(digest, length);
}

}  // namespace tavro
