/*
 * Makes and checks stored password hashes in two forms. Make writes
 * "$scrypt$ln=..,r=..,p=..$salt$hash" text with a fresh random salt. The older form is 16 hex
 * digits produced by PasswordDigest. Verify tells the two forms apart by their shape. For the
 * scrypt form it reads the parameters back from the stored text within fixed limits, derives again
 * with the stored salt, and compares with CRYPTO_memcmp.
 */
#include "platform/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CmsError.h"
#include "platform/PasswordDigest.h"

namespace tavro::PasswordHash {

namespace {

constexpr const char* kPrefix = "$scrypt$";
// Cost 2^15, block size 8, one lane: 32 MiB and some tens of milliseconds per hash.
constexpr int kLogN = 15;
constexpr int kR = 8;
constexpr int kP = 1;
// Verify requires the decoded salt and hash to be exactly these lengths.
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Limits for parameters read from a stored hash, so a stored text cannot ask for unbounded work.
constexpr int kMaxLogN = 20;
constexpr int kMaxR = 32;
constexpr int kMaxP = 16;

// EVP_EncodeBlock writes padded base64 and returns its length: 16 bytes give 24 characters and 32
// bytes give 44.
std::string Base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool FromBase64(std::string_view text, size_t expected, std::vector<unsigned char>& out) {
  // Only padded base64 of at most 1024 characters is accepted; after the padding is taken off, the
  // decoded length must equal expected.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 1024) return false;
  out.assign(3 * text.size() / 4, 0);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  // The decoder counts the padding as zero bytes.
  if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  if (size != expected) return false;
  out.resize(size);
  return true;
}

bool Derive(std::string_view password, const unsigned char* salt, size_t saltSize, int logN, int r,
            int p, unsigned char* out, size_t outSize) {
  // The memory limit is 128*r*(N+p+2) plus 1 MiB. At ln=15, r=8, p=1 that is 1024*32771 + 1048576
  // = 34606080 bytes.
  const uint64_t n = uint64_t{1} << logN;
  const uint64_t maxMem =
      128 * static_cast<uint64_t>(r) * (n + static_cast<uint64_t>(p) + 2) + (uint64_t{1} << 20);
  return EVP_PBE_scrypt(password.data(), password.size(), salt, saltSize, n,
                        static_cast<uint64_t>(r), static_cast<uint64_t>(p), maxMem, out,
                        outSize) == 1;
}

// "ln=15,r=8,p=1"
bool ParseParams(std::string_view text, int& logN, int& r, int& p) {
  // The names must come in exactly this order, each followed by 1 to 3 digits, separated by commas
  // with nothing after. "ln=15,r=8,p=1" parses; "ln=15,p=1,r=8" and "ln=1500,r=8,p=1" do not.
  int* targets[] = {&logN, &r, &p};
  const char* names[] = {"ln=", "r=", "p="};
  for (int i = 0; i < 3; ++i) {
    const std::string_view name = names[i];
    if (text.substr(0, name.size()) != name) return false;
    text.remove_prefix(name.size());
    int value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0) return false;
    text.remove_prefix(digits);
    *targets[i] = value;
    if (i < 2) {
      if (text.empty() || text[0] != ',') return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

}  // namespace

std::string Make(std::string_view password) {
  unsigned char salt[kSaltBytes];
  // A fresh random salt for each hash, so two hashes of the same password differ.
  if (RAND_bytes(salt, sizeof salt) != 1) {
    Raise(ErrNo::InvalidArgument, "PasswordHash", "The system's random source failed");
  }
  unsigned char hash[kHashBytes];
  if (!Derive(password, salt, sizeof salt, kLogN, kR, kP, hash, sizeof hash)) {
    Raise(ErrNo::InvalidArgument, "PasswordHash", "scrypt failed");
  }
  return std::string(kPrefix) + "ln=" + std::to_string(kLogN) + ",r=" + std::to_string(kR) +
         ",p=" + std::to_string(kP) + "$" + Base64(salt, sizeof salt) + "$" +
         Base64(hash, sizeof hash);
}

// Only the prefix is checked here; the rest of the text is checked by Verify.
bool IsStrong(std::string_view stored) { return stored.rfind(kPrefix, 0) == 0; }

// Recognised by length and hex digits alone.
bool IsLegacy(std::string_view stored) {
  if (stored.size() != 16) return false;
  for (char c : stored) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool Verify(std::string_view password, std::string_view stored, std::string_view codePage) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (IsLegacy(stored)) {
    const std::string digest = PasswordDigest(password, codePage);
    return digest.size() == stored.size() &&
           CRYPTO_memcmp(digest.data(), stored.data(), digest.size()) == 0;
  }
  if (!IsStrong(stored)) return false;
  std::string_view rest = stored.substr(std::string_view(kPrefix).size());
  const size_t d1 = rest.find('$');
  if (d1 == std::string_view::npos) return false;
  const size_t d2 = rest.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  int logN = 0, r = 0, p = 0;
  if (!ParseParams(rest.substr(0, d1), logN, r, p)) return false;
  // Parameters outside the limits are refused before any scrypt work is done, so a stored text can
  // ask for a cost of at most 2^20.
  if (logN < 1 || logN > kMaxLogN || r < 1 || r > kMaxR || p < 1 || p > kMaxP) return false;
  std::vector<unsigned char> salt, expected;
  if (!FromBase64(rest.substr(d1 + 1, d2 - d1 - 1), kSaltBytes, salt)) return false;
  if (!FromBase64(rest.substr(d2 + 1), kHashBytes, expected)) return false;
  unsigned char hash[kHashBytes];
  // A failed derivation counts as a mismatch, not as an error.
  if (!Derive(password, salt.data(), salt.size(), logN, r, p, hash, sizeof hash)) return false;
  return CRYPTO_memcmp(hash, expected.data(), sizeof hash) == 0;
}

}  // namespace tavro::PasswordHash
