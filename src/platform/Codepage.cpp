#include "platform/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro::Codepage {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr const char* kSource = "Codepage";
constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kChunk = 8 * 1024;

thread_local size_t replaced = 0;

enum class Family { Utf8, Chinese, Other };

struct Resolved {
  Family family;
  std::string decodeName;  // iconv name to decode from
  std::string encodeName;  // iconv name to encode to
};

Resolved Resolve(std::string_view name) {
  const std::string lower = Ascii::Lower(Ascii::TrimOws(name));
  if (lower == "utf-8" || lower == "utf8" || lower == "x-unicode20utf8" ||
      lower == "unicode-1-1-utf-8")
    return {Family::Utf8, "UTF-8", "UTF-8"};
  if (lower == "gb2312" || lower == "gbk" || lower == "cp936" || lower == "x-gbk" ||
      lower == "gb_2312-80" || lower == "csgb2312" || lower == "chinese" || lower == "ms936" ||
      lower == "windows-936" || lower == "euc-cn")
    return {Family::Chinese, "GB18030", "GBK"};
  if (lower == "gb18030") return {Family::Chinese, "GB18030", "GB18030"};
  // The host's name for UTF-16.
  if (lower == "unicode" || lower == "utf-16") return {Family::Other, "UTF-16LE", "UTF-16LE"};
  if (lower == "unicodefffe") return {Family::Other, "UTF-16BE", "UTF-16BE"};
  return {Family::Other, std::string(Ascii::TrimOws(name)), std::string(Ascii::TrimOws(name))};
}

// Conversion descriptors kept per thread, closed when the thread ends.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, cd] : map_) iconv_close(cd);
  }
  // Returns (iconv_t)-1 when iconv does not know the pair.
  iconv_t Get(const std::string& to, const std::string& from) {
    const std::string key = to + '\n' + from;
    auto it = map_.find(key);
    if (it != map_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return it->second;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    map_.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<std::string, iconv_t> map_;
};

iconv_t Descriptor(const std::string& to, const std::string& from, std::string_view name) {
  thread_local IconvCache cache;
  // An empty name would mean the locale's code page, a "//" suffix changes iconv's behaviour.
  const bool usable = !to.empty() && !from.empty() && to.find('/') == std::string::npos &&
                      from.find('/') == std::string::npos;
  iconv_t cd = usable ? cache.Get(to, from) : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1))
    Raise(ErrNo::InvalidArgument, kSource, "不支持的字符集: " + std::string(name));
  return cd;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one; `invalidLength`
// then holds the length of the maximal ill-formed prefix (at least 1) to replace by one U+FFFD.
size_t SequenceLength(std::string_view s, size_t i, char32_t& cp, size_t& invalidLength) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  invalidLength = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (t & 0x3F);
    invalidLength = k + 1;
  }
  return need + 1;
}

// Size of the longest prefix of s that is well-formed UTF-8.
size_t ValidPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Fast skip over ASCII.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= s.size()) break;
    char32_t cp;
    size_t bad;
    size_t n = SequenceLength(s, i, cp, bad);
    if (n == 0) return i;
    i += n;
  }
  return s.size();
}

// Runs iconv over in, appending to out, and ends with the encoder back in its initial state.
// Stops at an invalid or incomplete sequence; returns the number of bytes consumed and sets
// `error` to errno (0 when everything converted).
size_t RunIconv(iconv_t cd, std::string_view in, std::string& out, int& error) {
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  error = 0;
  char buffer[16 * 1024];
  bool flushing = false;
  while (true) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                        : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int e = errno;
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r == static_cast<size_t>(-1) && e == E2BIG) continue;
    if (flushing) break;
    if (r == static_cast<size_t>(-1)) error = e;
    flushing = true;  // write a stateful encoding's closing sequence
  }
  return in.size() - inLeft;
}

std::string CharacterReference(char32_t cp) { return "&#" + std::to_string(cp) + ";"; }

}  // namespace

std::string FixUtf8(std::string_view text) {
  size_t valid = ValidPrefix(text);
  if (valid == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    valid = i + ValidPrefix(text.substr(i));
    out.append(text.data() + i, valid - i);
    i = valid;
    if (i >= text.size()) break;
    char32_t cp;
    size_t bad;
    SequenceLength(text, i, cp, bad);
    AppendUtf8(out, kReplacement);
    i += bad;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) { return ValidPrefix(text) == text.size(); }

std::string ToUtf8(std::string_view bytes, std::string_view name) {
  const Resolved r = Resolve(name);
  if (r.family == Family::Utf8) return FixUtf8(bytes);
  iconv_t cd = Descriptor("UTF-8", r.decodeName, name);
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 16);
  size_t pos = 0;
  while (pos < bytes.size()) {
    int error = 0;
    pos += RunIconv(cd, bytes.substr(pos), out, error);
    if (error == 0) break;
    if (error != EILSEQ && error != EINVAL) {
      Raise(ErrNo::InvalidArgument, kSource,
            "字符集转换失败: " + std::string(name) + " (errno " + std::to_string(error) + ")");
    }
    // GBK's one-byte euro sign is no GB18030 lead byte.
    if (r.family == Family::Chinese && static_cast<unsigned char>(bytes[pos]) == 0x80) {
      AppendUtf8(out, 0x20AC);
    } else {
      AppendUtf8(out, kReplacement);
      ++replaced;
    }
    // Go on after the first byte: iconv also reports a sequence cut short by a bad byte as
    // incomplete, and the bytes after it may be good text.
    ++pos;
  }
  return out;
}

namespace {

// Appends utf8 converted by cd. A piece converted by iconv is checked by decoding it again:
// some characters are dropped or changed without an error (GBK drops the tag characters
// U+E0000..U+E007F, for instance); a piece that does not come back the same is done again one
// character at a time. Characters the code page lacks become references.
void EncodeChecked(iconv_t cd, std::string_view utf8, std::string_view name, std::string& out) {
  std::string back;
  auto checkedRun = [&](std::string_view run) {
    const size_t mark = out.size();
    int error = 0;
    RunIconv(cd, run, out, error);
    if (error == 0) {
      back = ToUtf8(std::string_view(out).substr(mark), name);
      if (back == run) return true;
    }
    out.resize(mark);
    return false;
  };

  size_t pos = 0;
  while (pos < utf8.size()) {
    // Bounded pieces: glibc converts in two steps and, at a character the code page lacks,
    // redoes the first step over everything it was given.
    size_t end = std::min(pos + kChunk, utf8.size());
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    int error = 0;
    const size_t mark = out.size();
    const size_t used = RunIconv(cd, utf8.substr(pos, end - pos), out, error);
    const std::string_view run = utf8.substr(pos, used);
    if (used > 0) {
      back = ToUtf8(std::string_view(out).substr(mark), name);
      if (back != run) {
        out.resize(mark);
        size_t i = 0;
        while (i < run.size()) {
          char32_t cp;
          size_t bad;
          const size_t n = SequenceLength(run, i, cp, bad);
          if (!checkedRun(run.substr(i, n))) out += CharacterReference(cp);
          i += n;
        }
      }
    }
    pos += used;
    if (error == 0) continue;
    if (error != EILSEQ && error != EINVAL) {
      Raise(ErrNo::InvalidArgument, kSource,
            "字符集转换失败: " + std::string(name) + " (errno " + std::to_string(error) + ")");
    }
    // The character at pos has no form in the code page.
    char32_t cp;
    size_t bad;
    size_t n = SequenceLength(utf8, pos, cp, bad);
    if (n == 0) {  // cannot happen with repaired input, kept safe
      cp = kReplacement;
      n = bad;
    }
    out += CharacterReference(cp);
    pos += n;
  }
}

// Whether GBK holds the character and gives it back unchanged; learnt once per character.
bool GbkHas(char32_t cp) {
  if (cp < 0x80) return true;
  if (cp > 0xFFFF) return false;  // GBK has no characters beyond the first plane
  static std::atomic<uint8_t> known[0x10000];
  uint8_t k = known[cp].load(std::memory_order_relaxed);
  if (k == 0) {
    std::string utf8;
    AppendUtf8(utf8, cp);
    std::string bytes;
    int error = 0;
    RunIconv(Descriptor("GBK", "UTF-8", "GBK"), utf8, bytes, error);
    k = error == 0 && !bytes.empty() && ToUtf8(bytes, "GBK") == utf8 ? 1 : 2;
    known[cp].store(k, std::memory_order_relaxed);
  }
  return k == 1;
}

// Characters GBK lacks written as references first, so iconv meets no errors.
std::string WithGbkReferences(std::string_view utf8) {
  std::string out;
  size_t copied = 0, i = 0;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    size_t bad;
    const size_t n = SequenceLength(utf8, i, cp, bad);
    if (n == 0) {  // repaired input has none; leave it to the checked conversion
      i += bad;
      continue;
    }
    if (!GbkHas(cp)) {
      if (out.empty()) out.reserve(utf8.size() + 64);
      out.append(utf8.data() + copied, i - copied);
      out += CharacterReference(cp);
      copied = i + n;
    }
    i += n;
  }
  if (copied == 0) return std::string(utf8);
  out.append(utf8.data() + copied, utf8.size() - copied);
  return out;
}

// GBK form of one character of the first plane, from iconv and kept only when it decodes back
// to the same character; empty when GBK lacks it.
std::string GbkBytesByIconv(char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  std::string bytes;
  int error = 0;
  RunIconv(Descriptor("GBK", "UTF-8", "GBK"), utf8, bytes, error);
  if (error != 0 || bytes.empty() || ToUtf8(bytes, "GBK") != utf8) bytes.clear();
  return bytes;
}

// Table entries: 0 not learnt yet, kGbkMissing, kGbkLong (more bytes than an entry holds, asked
// from iconv each time), else the byte count in the top byte and up to three bytes below it.
constexpr uint32_t kGbkMissing = 1;
constexpr uint32_t kGbkLong = 2;

uint32_t GbkEntry(char32_t cp) {
  if (cp > 0xFFFF) return kGbkMissing;  // GBK has no characters beyond the first plane
  static std::atomic<uint32_t> table[0x10000];
  uint32_t entry = table[cp].load(std::memory_order_relaxed);
  if (entry == 0) {
    // Threads that meet the character at once all learn the same entry.
    const std::string bytes = GbkBytesByIconv(cp);
    if (bytes.empty()) {
      entry = kGbkMissing;
    } else if (bytes.size() > 3) {
      entry = kGbkLong;
    } else {
      uint32_t packed = 0;
      for (unsigned char b : bytes) packed = (packed << 8) | b;
      entry = static_cast<uint32_t>(bytes.size()) << 24 | packed;
    }
    table[cp].store(entry, std::memory_order_relaxed);
  }
  return entry;
}

// GBK encoding one character at a time from the table; GBK is stateless, so this gives what
// iconv gives for the whole text. Ill-formed sequences count as U+FFFD, as FixUtf8 repairs them.
void EncodeGbk(std::string_view utf8, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  // Written through a pointer: GBK forms are never longer than UTF-8, references may be.
  size_t at = out.size();
  out.resize(at + size + 16);
  const auto room = [&](size_t n) {
    if (out.size() - at < n) out.resize(std::max(out.size() * 2, at + n));
    char* p = out.data() + at;
    at += n;
    return p;
  };
  size_t i = 0;
  while (i < size) {
    // ASCII as it is, eight bytes at a time while they last.
    size_t end = i;
    for (uint64_t word; end + 8 <= size; end += 8) {
      std::memcpy(&word, s + end, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    while (end < size && s[end] < 0x80) ++end;
    if (end > i) {
      std::memcpy(room(end - i), s + i, end - i);
      i = end;
      if (i >= size) break;
    }
    char32_t cp;
    size_t n;
    const unsigned char c = s[i];
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < size && (s[i + 1] & 0xC0) == 0x80 &&
        (s[i + 2] & 0xC0) == 0x80) {  // most Chinese characters: three bytes, nothing to check
      cp = static_cast<char32_t>((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      n = 3;
    } else {
      size_t bad;
      n = SequenceLength(utf8, i, cp, bad);
      if (n == 0) {
        cp = kReplacement;
        n = bad;
      }
    }
    i += n;
    const uint32_t entry = GbkEntry(cp);
    const uint32_t count = entry >> 24;
    if (count == 2) {
      char* p = room(2);
      p[0] = static_cast<char>(entry >> 8);
      p[1] = static_cast<char>(entry);
    } else if (count != 0) {
      char* p = room(count);
      for (uint32_t k = 0; k < count; ++k) p[k] = static_cast<char>(entry >> (8 * (count - 1 - k)));
    } else if (entry == kGbkMissing) {
      char text[16] = {'&', '#'};
      char* last = std::to_chars(text + 2, text + sizeof text - 1, static_cast<uint32_t>(cp)).ptr;
      *last++ = ';';
      std::memcpy(room(static_cast<size_t>(last - text)), text, static_cast<size_t>(last - text));
    } else {  // kGbkLong
      const std::string bytes = GbkBytesByIconv(cp);
      std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    }
  }
  out.resize(at);
}

}  // namespace

namespace detail {

std::string FromUtf8ByIconv(std::string_view utf8, std::string_view name) {
  const Resolved r = Resolve(name);
  std::string fixed;
  if (!IsValidUtf8(utf8)) {
    fixed = FixUtf8(utf8);
    utf8 = fixed;
  }
  if (r.family == Family::Utf8) return std::string(utf8);
  iconv_t cd = Descriptor(r.encodeName, "UTF-8", name);
  std::string out;
  out.reserve(utf8.size() + 16);
  if (r.encodeName == "GBK") {
    const std::string prepared = WithGbkReferences(utf8);
    EncodeChecked(cd, prepared, name, out);
  } else {
    EncodeChecked(cd, utf8, name, out);
  }
  return out;
}

}  // namespace detail

std::string FromUtf8(std::string_view utf8, std::string_view name) {
  const Resolved r = Resolve(name);
  if (r.encodeName != "GBK") return detail::FromUtf8ByIconv(utf8, name);
  Descriptor(r.encodeName, "UTF-8", name);  // fails as for any code page iconv lacks
  std::string out;
  EncodeGbk(utf8, out);
  return out;
}

std::string DecoderName(std::string_view name) { return Resolve(name).decodeName; }

std::string TextFileFromUtf8(std::string_view utf8, std::string_view name) {
  return FromUtf8(utf8, Resolve(name).family == Family::Chinese ? "GB18030" : name);
}

size_t Replacements() { return replaced; }

size_t DecodeSome(std::string_view bytes, std::string_view name, char* out, size_t outSize,
                  size_t& written, bool final) {
  const Resolved r = Resolve(name);
  iconv_t cd = Descriptor("UTF-8", r.decodeName, name);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = out;
  size_t oLeft = outSize;
  while (inLeft > 0) {
    const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    const int e = errno;
    if (rc != static_cast<size_t>(-1) || e == E2BIG) break;
    // A sequence cut by the end of what is given waits for the rest (no sequence is longer
    // than four bytes); iconv may also call a sequence cut short by a bad byte incomplete.
    if (e == EINVAL && inLeft < 4 && !final) break;
    if (e != EILSEQ && e != EINVAL) {
      Raise(ErrNo::InvalidArgument, kSource,
            "字符集转换失败: " + std::string(name) + " (errno " + std::to_string(e) + ")");
    }
    if (oLeft < 3) break;
    const bool euro = r.family == Family::Chinese && static_cast<unsigned char>(*in) == 0x80;
    std::string character;
    AppendUtf8(character, euro ? 0x20AC : kReplacement);
    std::memcpy(o, character.data(), character.size());
    o += character.size();
    oLeft -= character.size();
    if (!euro) ++replaced;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  written = static_cast<size_t>(o - out);
  return bytes.size() - inLeft;
}

namespace {

// GB2312 form of one character, kept only when iconv's GB2312 and the GB18030 decoder both
// read it back as that character (a few GB2312 codes mean another character in GBK).
std::string Gb2312BytesByIconv(char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  std::string bytes;
  int error = 0;
  RunIconv(Descriptor("GB2312", "UTF-8", "GB2312"), utf8, bytes, error);
  if (error != 0 || bytes.size() != 2) return {};
  std::string back;
  RunIconv(Descriptor("UTF-8", "GB2312", "GB2312"), bytes, back, error);
  if (error != 0 || back != utf8 || ToUtf8(bytes, "GB2312") != utf8) return {};
  return bytes;
}

// 0 not learnt yet, 1 missing, else the two bytes with bit 16 set.
uint32_t Gb2312Entry(char32_t cp) {
  if (cp > 0xFFFF) return 1;
  static std::atomic<uint32_t> table[0x10000];
  uint32_t entry = table[cp].load(std::memory_order_relaxed);
  if (entry == 0) {
    const std::string bytes = Gb2312BytesByIconv(cp);
    entry = bytes.empty()
                ? 1
                : (1u << 16) | static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) << 8 |
                      static_cast<unsigned char>(bytes[1]);
    table[cp].store(entry, std::memory_order_relaxed);
  }
  return entry;
}

bool IsGb2312Label(std::string_view name) {
  const std::string lower = Ascii::Lower(Ascii::TrimOws(name));
  return lower == "gb2312" || lower == "gb_2312-80" || lower == "csgb2312" || lower == "euc-cn" ||
         lower == "chinese";
}

constexpr std::string_view kCdataOpen = "<![CDATA[";

}  // namespace

XmlEncoder::XmlEncoder(std::string_view name) : name_(Ascii::TrimOws(name)) {
  const Resolved r = Resolve(name);
  if (r.family == Family::Utf8) {
    table_ = Table::Utf8;
  } else if (IsGb2312Label(name)) {
    table_ = Table::Gb2312;
  } else if (r.encodeName == "GBK") {
    table_ = Table::Gbk;
  } else {
    table_ = Table::Other;
  }
  if (table_ != Table::Utf8) Descriptor(r.encodeName, "UTF-8", name);  // an unknown name fails
}

bool XmlEncoder::AppendCharacter(char32_t cp, std::string& out) {
  switch (table_) {
    case Table::Utf8:
      AppendUtf8(out, cp);
      return true;
    case Table::Gb2312: {
      const uint32_t entry = Gb2312Entry(cp);
      if (entry == 1) return false;
      out += static_cast<char>(entry >> 8);
      out += static_cast<char>(entry);
      return true;
    }
    case Table::Gbk: {
      const uint32_t entry = GbkEntry(cp);
      if (entry == kGbkMissing) return false;
      std::string utf8;
      AppendUtf8(utf8, cp);
      EncodeGbk(utf8, out);
      return true;
    }
    case Table::Other: {
      std::string utf8;
      AppendUtf8(utf8, cp);
      const std::string bytes = detail::FromUtf8ByIconv(utf8, name_);
      if (bytes.size() > 2 && bytes[0] == '&' && bytes[1] == '#') return false;
      out += bytes;
      return true;
    }
  }
  return false;
}

namespace {

// A character XML 1.0 cannot hold, not even as a reference: left out of XML output.
bool IsForbiddenInXml(char32_t cp) {
  return (cp < 0x20 && cp != 0x9 && cp != 0xA && cp != 0xD) || cp == 0xFFFE || cp == 0xFFFF;
}

// UTF-8 text with the characters XML cannot hold left out; ill-formed sequences repaired.
void AppendXmlUtf8(std::string_view utf8, std::string& out) {
  const std::string fixed = IsValidUtf8(utf8) ? std::string() : FixUtf8(utf8);
  const std::string_view in = fixed.empty() ? utf8 : std::string_view(fixed);
  size_t copied = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    size_t skip = 0;
    if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) skip = 1;
    if (c == 0xEF && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(in[i + 2]) & 0xFE) == 0xBE) {
      skip = 3;
    }
    if (skip == 0) continue;
    out.append(in.substr(copied, i - copied));
    i += skip - 1;
    copied = i + 1;
  }
  out.append(in.substr(copied));
}

}  // namespace

void XmlEncoder::Append(std::string_view utf8, std::string& out) {
  if (table_ == Table::Utf8) {
    AppendXmlUtf8(utf8, out);
    return;
  }
  out.reserve(out.size() + utf8.size() + 16);
  size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (IsForbiddenInXml(static_cast<unsigned char>(c))) continue;
      out += c;
      // Where CDATA sections open and close.
      if (!inCdata_) {
        if (c == kCdataOpen[matched_]) {
          if (++matched_ == kCdataOpen.size()) {
            inCdata_ = true;
            matched_ = 0;
          }
        } else {
          matched_ = c == '<' ? 1 : 0;
        }
      } else if (c == ']') {
        matched_ = std::min<size_t>(matched_ + 1, 2);
      } else {
        if (c == '>' && matched_ == 2) inCdata_ = false;
        matched_ = 0;
      }
      continue;
    }
    matched_ = 0;
    char32_t cp;
    size_t bad;
    size_t n = SequenceLength(utf8, i, cp, bad);
    if (n == 0) {
      cp = kReplacement;
      n = bad;
    }
    i += n;
    if (IsForbiddenInXml(cp)) continue;
    if (AppendCharacter(cp, out)) continue;
    if (inCdata_) {
      // A "]]" just written ends the section at the first "]]>": the reference still follows.
      out += "]]>" + CharacterReference(cp) + std::string(kCdataOpen);
    } else {
      out += CharacterReference(cp);
    }
  }
}

std::string XmlFromUtf8(std::string_view utf8, std::string_view name) {
  return XmlEncoder(name).Encode(utf8);
}

bool IsKnown(std::string_view name) {
  const Resolved r = Resolve(name);
  if (r.family == Family::Utf8) return true;
  try {
    Descriptor("UTF-8", r.decodeName, name);
    Descriptor(r.encodeName, "UTF-8", name);
    return true;
  } catch (const CmsError&) {
    return false;
  }
}

size_t Length(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// Byte offset of code point number `index` (the size when the text is shorter).
size_t ByteOffset(std::string_view utf8, size_t index) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (count == index) return i;
      ++count;
    }
  }
  return utf8.size();
}

}  // namespace

std::string Left(std::string_view utf8, size_t characters) {
  return std::string(utf8.substr(0, ByteOffset(utf8, characters)));
}

std::string Mid(std::string_view utf8, size_t startCharacter, size_t characters) {
  const size_t begin = ByteOffset(utf8, startCharacter);
  std::string_view rest = utf8.substr(begin);
  if (characters == std::string_view::npos) return std::string(rest);
  return std::string(rest.substr(0, ByteOffset(rest, characters)));
}

}  // namespace tavro::Codepage
