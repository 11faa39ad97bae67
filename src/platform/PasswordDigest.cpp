/*
 * Computes the stored password digest. Single quotes are doubled, each non-ASCII character is
 * turned into its code in the code page through iconv, and the codes are hashed with MD5. If every
 * code fits in one byte, OpenSSL's MD5 runs over those bytes. If any code is double-byte, a
 * hand-written MD5 runs over 32-bit words built with one character per byte position. Hex digits
 * are taken from the middle eight bytes of the digest.
 */
#include "platform/PasswordDigest.h"

#include <iconv.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/CmsError.h"

namespace tavro {

namespace {

// One character's code and whether it took two bytes; value is what is placed in the message.
struct CharCode {
  int32_t value;  // single byte 0..255, or a double-byte code sign-extended from 16 bits
  bool doubleByte;
};

// Upper-cases the name and maps every GB2312, GBK, CP936 or GB18030 spelling to iconv's GBK, so
// "gb2312" and "CP936" give the same codes; any other name passes through upper-cased.
std::string IconvName(std::string_view codePage) {
  std::string upper(codePage);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "GB2312" || upper == "GBK" || upper == "CP936" || upper == "GB18030") return "GBK";
  return upper;
}

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t SequenceLength(unsigned char b) {
  // For example, 0xE4 starts a three-byte sequence.
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

class Converter {
 public:
  // iconv_open signals failure with (iconv_t)-1, which becomes an InvalidArgument error naming the
  // code page.
  explicit Converter(const std::string& codePage) : cd_(iconv_open(codePage.c_str(), "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      Raise(ErrNo::InvalidArgument, "PasswordDigest", "Unknown code page: " + codePage);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The character's code in the code page; "?" when the code page has no such character.
  CharCode Code(std::string_view utf8Char) {
    // Resets the conversion state, so nothing left from an earlier character affects this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in[8] = {};
    // Callers pass at most four bytes, as given by SequenceLength, so the 8-byte buffer holds the
    // whole character.
    std::memcpy(in, utf8Char.data(), std::min<size_t>(utf8Char.size(), sizeof in));
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = utf8Char.size();
    size_t outLeft = sizeof out;
    size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    const size_t written = sizeof out - outLeft;
    // A conversion error, unconverted input, no output, or a result longer than two bytes all
    // count as "?".
    if (rc == static_cast<size_t>(-1) || inLeft != 0 || written == 0 || written > 2) {
      return {'?', false};
    }
    const auto b0 = static_cast<unsigned char>(out[0]);
    if (written == 1) return {b0, false};
    const auto b1 = static_cast<unsigned char>(out[1]);
    // The two bytes form a 16-bit code that is sign-extended through int16_t: 0xD6 0xD0 gives
    // 0xD6D0, stored as -10544 (0xFFFFD6D0 in 32 bits).
    return {static_cast<int16_t>(static_cast<uint16_t>((b0 << 8) | b1)), true};
  }

 private:
  iconv_t cd_;
};

// Callers pass shifts between 4 and 23 only, so neither shift here is 0 or 32.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// The MD5 compression over a message already laid out in padded 32-bit words.
std::array<uint8_t, 16> Md5Words(const std::vector<uint32_t>& words) {
  static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                     5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                     4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                     6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  static constexpr uint32_t kTable[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Only complete blocks of 16 words are folded in, so callers pad the message to a multiple of 16
  // words.
  for (size_t block = 0; block + 16 <= words.size(); block += 16) {
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Four rounds of 16 steps, each round with its own mixing function and its own order g for
    // picking words.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t next = d;
      d = c;
      c = b;
      b = b + Rotl(a + f + kTable[i] + words[block + g], kShift[i]);
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  std::array<uint8_t, 16> out{};
  // The state words are written out low byte first.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(h[i] >> (8 * k));
  }
  return out;
}

// OpenSSL's MD5, used when every code is a single byte; a failure, or a digest that is not 16
// bytes long, raises InvalidArgument.
std::array<uint8_t, 16> Md5Bytes(const std::string& bytes) {
  std::array<uint8_t, 16> out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != 16) {
    Raise(ErrNo::InvalidArgument, "PasswordDigest", "MD5 is not available");
  }
  return out;
}

}  // namespace

std::string PasswordDigest(std::string_view password, std::string_view codePage) {
  std::string input;
  // The input it's is digested as it''s.
  for (char c : password) {
    input += c;
    if (c == '\'') input += '\'';
  }

  std::vector<CharCode> codes;
  bool anyDoubleByte = false;
  {
    Converter converter(IconvName(codePage));
    // An ASCII byte is taken as it is, without iconv. A multi-byte UTF-8 character is converted on
    // its own; one cut short at the end is passed as whatever bytes remain.
    for (size_t i = 0; i < input.size();) {
      const auto b = static_cast<unsigned char>(input[i]);
      size_t len = std::min(SequenceLength(b), input.size() - i);
      if (b < 0x80) {
        codes.push_back({b, false});
      } else {
        codes.push_back(converter.Code(std::string_view(input).substr(i, len)));
        anyDoubleByte = anyDoubleByte || codes.back().doubleByte;
      }
      i += len;
    }
  }

  std::array<uint8_t, 16> digest;
  if (!anyDoubleByte) {
    // One byte per character: the plain MD5 of those bytes.
    std::string bytes;
    // Every value here is in 0..255, so the cast keeps the byte.
    for (const CharCode& c : codes) bytes += static_cast<char>(c.value);
    digest = Md5Bytes(bytes);
  } else {
    // Characters are placed into little-endian 32-bit words one position each; a double-byte
    // code is sign-extended and shifted into its word, so its high bits spill into the later
    // positions of that word. Padding and length follow the character count.
    const size_t n = codes.size();
    // Enough 16-word blocks for n bytes, the 0x80 marker and the 8-byte length: n = 3 gives 16
    // words and n = 56 gives 32.
    const size_t wordCount = ((n + 8) / 64 + 1) * 16;
    std::vector<uint32_t> words(wordCount, 0);
    for (size_t k = 0; k < n; ++k) {
      // value is the 32-bit pattern. At position 1, 0xFFFFD6D0 shifted by 8 becomes 0xFFD6D000
      // once cut to 32 bits, so its bytes fill positions 1 to 3 of the word and the bits shifted
      // past 32 are lost.
      const uint64_t value = static_cast<uint32_t>(codes[k].value);
      words[k / 4] |= static_cast<uint32_t>(value << (8 * (k % 4)));
    }
    // The 0x80 marker goes in the byte position just after the last character.
    words[n / 4] |= 0x80u << (8 * (n % 4));
    // The message length in bits, counting one byte per character, split into a low word and a
    // high word.
    words[wordCount - 2] = static_cast<uint32_t>(n << 3);
    words[wordCount - 1] = static_cast<uint32_t>(static_cast<uint64_t>(n) >> 29);
    digest = Md5Words(words);
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Digest bytes 4 to 11 give the 16 hex digits.
  for (int i = 4; i < 12; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace tavro
