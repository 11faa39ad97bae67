/*
 * Shared routines of the template publisher: reading template files from the site code page,
 * writing generated pages back in it, finding tags with their names and attributes, and helpers
 * for text, dates, numbers and replacement. Scanner does the main work for FindTags, ScanTags and
 * StripBlock. It finds every opening, line end and "-->" once, then answers the block and
 * single-tag patterns by lookups into those sorted positions instead of running a regular
 * expression. TagName and GetAttribute both read the opening comment that OpeningTag picks out,
 * and GetAttribute keeps the last tag's parts per thread. ReplaceAll and ReplaceFirst check
 * growing pages against the innermost PageLimit alive on the calling thread.
 */
#include "template/TemplateCommon.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Regex.h"
#include "site/Site.h"

namespace tavro::TemplateCommon {
namespace {

// These needles must be lower case, because MatchesNoCaseAt lowers only the text side.
constexpr std::string_view kOpen = "<!--tavro:";    // opening comment prefix (lower case)
constexpr std::string_view kClose = "<!--/tavro:";  // closing comment prefix (lower case)
constexpr std::string_view kArrow = "-->";
constexpr std::string_view kSlashArrow = "/-->";
constexpr size_t npos = std::string_view::npos;

inline unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Does text hold the lower-case ASCII needle at pos, without regard to case?
bool MatchesNoCaseAt(std::string_view text, size_t pos, std::string_view lowerNeedle) {
  if (pos + lowerNeedle.size() > text.size()) return false;
  for (size_t k = 0; k < lowerNeedle.size(); ++k)
    if (Ascii::Lower(text[pos + k]) != lowerNeedle[k]) return false;
  return true;
}

// Next occurrence at or after `from` of a lower-case needle that starts with '<'.
size_t FindNoCase(std::string_view text, std::string_view lowerNeedle, size_t from) {
  // memchr jumps from one '<' byte to the next and only those positions are tried. A needle that
  // does not start with '<' is never found.
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (!hit) return npos;
    const size_t p = static_cast<const char*>(hit) - text.data();
    if (MatchesNoCaseAt(text, p, lowerNeedle)) return p;
    from = p + 1;
  }
  return npos;
}

std::vector<size_t> FindAllNoCase(std::string_view text, std::string_view lowerNeedle) {
  std::vector<size_t> all;
  // The search restarts one byte after each hit, so overlapping hits are all listed in ascending
  // order, which FirstAtOrAfter relies on.
  for (size_t p = FindNoCase(text, lowerNeedle, 0); p != npos;
       p = FindNoCase(text, lowerNeedle, p + 1))
    all.push_back(p);
  return all;
}

std::vector<size_t> FindAllExact(std::string_view text, std::string_view needle) {
  std::vector<size_t> all;
  for (size_t p = text.find(needle); p != npos; p = text.find(needle, p + 1)) all.push_back(p);
  return all;
}

// Length of a line terminator at i ("." does not match it): LF, CR, U+2028, U+2029.
inline size_t TerminatorLength(std::string_view s, size_t i) {
  const unsigned char c = Byte(s, i);
  if (c == '\n' || c == '\r') return 1;
  // Both following bytes must be present, so a three-byte sequence cut off at the end of the text
  // is not a terminator.
  if (c == 0xE2 && i + 2 < s.size() && Byte(s, i + 1) == 0x80 &&
      (Byte(s, i + 2) == 0xA8 || Byte(s, i + 2) == 0xA9))
    return 3;
  return 0;
}

size_t FindTerminator(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (TerminatorLength(s, i)) return i;
  return npos;
}

// Length of a white-space character at i as \s reads it (ASCII blanks and line ends, no-break
// space, the Unicode space separators, the ideographic space, the byte-order mark), else 0.
size_t WhitespaceLength(std::string_view s, size_t i) {
  const unsigned char c = Byte(s, i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Bytes below 0xC2 that are not ASCII blanks cannot start one of the multi-byte spaces, so the
  // function returns early.
  if (c < 0xC2) return 0;
  // at() returns 0 past the end, which equals none of the bytes tested, so a truncated sequence is
  // not a space.
  auto at = [&](size_t k) { return i + k < s.size() ? Byte(s, i + k) : 0u; };
  if (c == 0xC2 && at(1) == 0xA0) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && at(1) == 0x80) {
    const unsigned d = at(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  if (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 3;  // U+FEFF
  return 0;
}

size_t SkipWhitespace(std::string_view s, size_t i) {
  while (i < s.size()) {
    const size_t n = WhitespaceLength(s, i);
    if (!n) break;
    i += n;
  }
  return i;
}

// Length of the UTF-8 character at i (1 for a stray byte, `valid` then false) and its code point.
size_t DecodeChar(std::string_view s, size_t i, char32_t& c, bool& valid) {
  const unsigned char b = Byte(s, i);
  valid = true;
  c = b;
  if (b < 0x80) return 1;
  // Lead bytes 0xC2 to 0xDF take 2 bytes, 0xE0 to 0xEF take 3 and 0xF0 to 0xF4 take 4. Bytes 0x80
  // to 0xC1 and 0xF5 and above are stray.
  size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    valid = false;
    return 1;
  }
  // The mask keeps the lead byte's payload bits. For example, C3 A9 has n=2, so c = 0xC3 & 0x1F =
  // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = Byte(s, i + k);
    if ((t & 0xC0) != 0x80) {
      valid = false;
      // On a bad continuation byte only the lead byte is consumed, so the next call starts at the
      // offending byte.
      c = b;
      return 1;
    }
    c = (c << 6) | (t & 0x3F);
  }
  return n;
}

// The letter a character stands for when case is ignored: the lower case of its upper case,
// so that K, k and the Kelvin sign, or Σ, σ and ς, are one letter.
char32_t FoldChar(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(Ascii::Lower(static_cast<char>(c)));
  // The locale is made once and shared by later calls. If "C.UTF-8" cannot be made, characters
  // outside ASCII are returned unchanged and then compare only in exact case.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (!unicode) return c;
  return static_cast<char32_t>(
      ::towlower_l(::towupper_l(static_cast<wint_t>(c), unicode), unicode));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A name as it compares without regard to case: every character folded, stray bytes kept.
std::string FoldName(std::string_view name) {
  // Folding can change a name's byte length, so folded keys are compared as whole strings, never
  // by offset in the text.
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    bool valid;
    const size_t n = DecodeChar(name, i, c, valid);
    if (valid) {
      AppendUtf8(out, FoldChar(c));
    } else {
      out += name[i];
    }
    i += n;
  }
  return out;
}

bool IsAscii(std::string_view s) {
  size_t i = 0;
  // Eight bytes are tested at a time; any byte with its top bit set makes the masked word nonzero.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (Byte(s, i) >= 0x80) return false;
  return true;
}

size_t CharCount(std::string_view s) {
  size_t count = 0;
  // Each stray byte counts as one character, the same step DecodeChar takes. Counts here therefore
  // agree with MatchBlock's walk.
  for (size_t i = 0; i < s.size(); ++count) {
    char32_t c;
    bool valid;
    i += DecodeChar(s, i, c, valid);
  }
  return count;
}

// First element of a sorted list at or after `value`, or npos.
inline size_t FirstAtOrAfter(const std::vector<size_t>& sorted, size_t value) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), value);
  return it == sorted.end() ? npos : *it;
}

// The scanner over one text. Implements
//   <!--tavro:(.+?).*?-->[\s\S]*?<!--/tavro:\1-->   (block)
//   <!--tavro:.+?/-->                                 (single)
// with the leftmost-first semantics of a backtracking engine: at each opening the shortest
// name group that has a closing comment wins, then the first closing after the first "-->".
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<TagMatch> Run(bool blocks, bool singles) {
    std::vector<TagMatch> found;
    const std::vector<size_t> opens = FindAllNoCase(text_, kOpen);
    // Without an opening or a "-->" no tag can exist, so the remaining indexes are not built.
    if (opens.empty()) return found;
    arrows_ = FindAllExact(text_, kArrow);
    if (arrows_.empty()) return found;  // every tag holds "-->"
    // terms_ holds each terminator's first byte. i skips the rest of a three-byte terminator so
    // its inner bytes are not tested again.
    for (size_t i = 0; i < text_.size(); ++i) {
      const size_t n = TerminatorLength(text_, i);
      if (n) {
        terms_.push_back(i);
        i += n - 1;
      }
    }
    if (singles) slashArrows_ = FindAllExact(text_, kSlashArrow);
    if (blocks) IndexClosings();

    // An opening inside an earlier match is skipped, so matches never overlap. At each opening, a
    // block match is preferred over a single one.
    size_t resume = 0;
    for (size_t p : opens) {
      if (p < resume) continue;
      TagMatch m;
      if ((blocks && MatchBlock(p, m)) || (singles && MatchSingle(p, m))) {
        found.push_back(m);
        resume = m.position + m.length;
      }
    }
    return found;
  }

 private:
  size_t LineEnd(size_t from) const {
    const size_t t = FirstAtOrAfter(terms_, from);
    return t == npos ? text_.size() : t;
  }

  // work_ counts bytes handled while indexing closings and trying name groups. Beyond budget_,
  // Raise stops the scan with a template error rather than letting it run on.
  void Spend(size_t units) {
    work_ += units;
    if (work_ > budget_) {
      Raise(ErrNo::Template, "TemplateCommon.FindTags()", "模板标签过于复杂，无法分析！！");
    }
  }

  // End of the name of the closing comment at c: the first "-->" after at least one character.
  size_t ClosingNameEnd(size_t c) const { return FirstAtOrAfter(arrows_, c + kClose.size() + 1); }

  // Closing comments by their name folded to one letter case. Only such a name can be the
  // shortest group that closes a block. ASCII names are keyed by the lower-cased text itself;
  // others by their folded form, so that letters outside ASCII match in any case too.
  void IndexClosings() {
    lower_ = Ascii::Lower(text_);
    wide_ = !IsAscii(text_);
    // The budget grows with the text length on top of a fixed allowance.
    budget_ = 64 * text_.size() + 64'000'000;
    for (size_t c : FindAllNoCase(text_, kClose)) {
      const size_t nameStart = c + kClose.size();
      const size_t nameEnd = ClosingNameEnd(c);
      // Closings come in ascending order and arrows_ is sorted, so once one closing has no "-->"
      // after it, no later one does.
      if (nameEnd == npos) break;
      // A name that crosses a line end can never equal the opening's group, which "." keeps on one
      // line.
      if (LineEnd(nameStart) < nameEnd) continue;  // a name never spans a line end
      Spend(nameEnd - nameStart);
      const std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
      // The ASCII key is a view into lower_ at the same offsets as the name in text_.
      std::string_view key = std::string_view(lower_).substr(nameStart, name.size());
      size_t chars = name.size();
      if (!IsAscii(name)) {
        // A deque's emplace_back leaves earlier elements in place, so string_view keys into
        // folded_ stay valid.
        key = folded_.emplace_back(FoldName(name));
        chars = CharCount(name);
      }
      closings_[key].push_back(c);
      // Lengths are counted in characters, because the opening's spelling and the closing's may
      // differ in bytes once folded.
      lengths_.push_back(chars);
    }
    // After sorting and removing duplicates, MatchBlock tries group lengths shortest first, as the
    // lazy (.+?) does.
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
  }

  bool MatchBlock(size_t p, TagMatch& m) {
    const size_t s = p + kOpen.size();
    const size_t lineEnd = LineEnd(s);
    // The name group: its first `chars` characters, ending at byte `end`.
    size_t chars = 0, end = s;
    bool ascii = true;
    std::string folded;
    for (size_t g : lengths_) {
      // In ASCII text a character is one byte, so end jumps straight to s+g. If that passes the
      // line end, every longer length fails too.
      if (!wide_) {
        chars = g;
        end = s + g;
        if (end > lineEnd) break;
      }
      while (chars < g && end < lineEnd) {
        if (Byte(text_, end) < 0x80) {
          ++end;
        } else {
          char32_t c;
          bool valid;
          end += DecodeChar(text_, end, c, valid);
          ascii = false;
        }
        ++chars;
      }
      // If the line ends before g characters, no longer group fits either.
      if (chars < g) break;
      // The first "-->" at or after the group ends the opening. If it lies past the line end, any
      // longer group's arrow does as well.
      const size_t arrow = FirstAtOrAfter(arrows_, end);
      if (arrow == npos || arrow >= lineEnd) break;
      Spend(end - s + 1);
      std::string_view key = std::string_view(lower_).substr(s, end - s);
      // Once the group holds a non-ASCII character, the key is folded to match closings indexed by
      // FoldName.
      if (!ascii) key = folded = FoldName(text_.substr(s, end - s));
      auto it = closings_.find(key);
      if (it == closings_.end()) continue;
      const size_t innerStart = arrow + kArrow.size();
      // The first closing of that name after the opening's "-->" ends the block, even when blocks
      // of that name are nested. For example, in "<!--tavro:List row='3'-->x<!--/tavro:list-->",
      // length 4 gives the key "list" and the inner text "x".
      const size_t close = FirstAtOrAfter(it->second, innerStart);
      if (close == npos) continue;
      m.position = p;
      m.length = ClosingNameEnd(close) + kArrow.size() - p;
      m.isBlock = true;
      m.innerPosition = innerStart;
      m.innerLength = close - innerStart;
      return true;
    }
    return false;
  }

  bool MatchSingle(size_t p, TagMatch& m) {
    const size_t s = p + kOpen.size();
    // The name takes at least one character, hence s + 1. The first "/-->" after it ends the tag
    // only if it is on the same line.
    const size_t end = FirstAtOrAfter(slashArrows_, s + 1);
    if (end == npos || end >= LineEnd(s)) return false;
    m.position = p;
    m.length = end + kSlashArrow.size() - p;
    m.isBlock = false;
    return true;
  }

  std::string_view text_;
  std::string lower_;
  std::vector<size_t> arrows_, slashArrows_, terms_, lengths_;
  bool wide_ = false;               // the text holds characters outside ASCII
  std::deque<std::string> folded_;  // keys of the names outside ASCII
  std::unordered_map<std::string_view, std::vector<size_t>> closings_;
  size_t work_ = 0, budget_ = 0;
};

// "H:MM" or "H:MM:SS" alone: a time on day zero.
std::optional<DateTime> ParseTimeOnly(std::string_view text) {
  const std::string t = std::string(Ascii::TrimSpaces(text));
  // Each part takes one or two digits. "9:05" and "9:05:30" parse; "24:00" fails the range test;
  // "123:00" fails because only "12" is taken and '3' is not ':'.
  int h = 0, mi = 0, se = 0;
  size_t i = 0;
  auto number = [&](int& v) {
    size_t start = i;
    v = 0;
    while (i < t.size() && i - start < 2 && t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i++] - '0');
    return i > start;
  };
  if (!number(h) || i >= t.size() || t[i++] != ':' || !number(mi)) return std::nullopt;
  if (i < t.size()) {
    if (t[i++] != ':' || !number(se)) return std::nullopt;
  }
  if (i != t.size() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  DateTime dt;  // 1899-12-30, day zero
  dt.hour = h;
  dt.minute = mi;
  dt.second = se;
  return dt;
}

std::string FormatDate(const DateTime& dt, int format) {
  // Formats 1, 2 and 3 give the long date, short date and long time. Any other value, 0 included,
  // gives the general form.
  switch (format) {
    case 1:
      return dt.LongDate();
    case 2:
      return dt.ShortDate();
    case 3:
      return dt.LongTime();
    default:
      return dt.FormatGeneral();
  }
}

}  // namespace

// ---- Site code page ----

// ---- Files ----

bool FileExist(const std::string& path) { return Files::FileExists(path); }

std::string GetFileContent(const std::string& path) {
  // The fit result is computed and discarded.
  TextFit fit;
  return GetFileContent(path, fit);
}

std::string GetFileContent(const std::string& path, TextFit& fit) {
  return Chained("TemplateCommon.GetFileContent()", [&] {
    if (!Files::FileExists(path)) Raise(ErrNo::Missing, "FilePath", "文件不存在！！");
    const std::string bytes = Files::ReadBytes(path);
    std::string_view body = bytes;
    std::string codePage = Site::CodePage();
    // A byte-order mark says UTF-8 whatever the code page.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
      body.remove_prefix(3);
      codePage = "UTF-8";
    }
    std::string text = Codepage::ToUtf8(body, codePage);
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    // In UTF-8 only validity decides the fit. In other code pages, non-ASCII bytes that form valid
    // UTF-8 give ReadsAsUtf8, yet the returned text is still the code-page decoding.
    if (Codepage::DecoderName(codePage) == "UTF-8") {
      fit = Codepage::IsValidUtf8(body) ? TextFit::Fits : TextFit::Undecodable;
    } else if (std::any_of(body.begin(), body.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
               Codepage::IsValidUtf8(body)) {
      // Real text of a double-byte code page is next to never well-formed UTF-8.
      fit = TextFit::ReadsAsUtf8;
    } else {
      // Otherwise the text is Undecodable when decoding produced any U+FFFD.
      fit = text.find(kReplacement) == std::string::npos ? TextFit::Fits : TextFit::Undecodable;
    }
    return text;
  });
}

namespace {

// A killed run leaves its half-written pages aside under temporary names; the first page
// written into a folder (and again a minute later) removes those of processes that are gone.
void SweepFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path without '/' names no folder, so nothing is swept.
  if (slash == std::string::npos) return;
  std::string folder = path.substr(0, slash + 1);
  static std::mutex mutex;
  static std::unordered_map<std::string, std::chrono::steady_clock::time_point> swept;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex);
    // Past 20000 folders the map is emptied so it cannot grow without bound. Each folder is then
    // swept again on its next write.
    if (swept.size() > 20000) swept.clear();
    auto [it, added] = swept.try_emplace(folder, now);
    if (!added) {
      // A folder swept under a minute ago is skipped; otherwise its time is renewed and the sweep
      // runs.
      if (now - it->second < std::chrono::minutes(1)) return;
      it->second = now;
    }
  }
  // The sweep runs outside the lock, so other threads writing pages are not held up by it.
  Files::RemoveStaleTemps(folder);
}

}  // namespace

void OutputFile(std::string_view text, const std::string& path) {
  Chained("TemplateCommon.OutputFile()", [&] {
    SweepFolderOf(path);
    std::string content;
    content.reserve(text.size() + 2);
    content.append(text);
    // Every page gets CRLF appended here, before conversion to the site code page.
    content.append("\r\n");
    const std::string bytes = Codepage::FromUtf8(content, Site::CodePage());
    // When TouchIfSame returns true, the bytes are not written again.
    if (Files::TouchIfSame(path, bytes)) return;
    // Makes the folders above the file when they are missing (only those, whatever the file's
    // name looks like).
    Files::WriteBytes(path, bytes);
  });
}

void CreateDir(const std::string& path) {
  Chained("TemplateCommon.CreateDir()", [&] {
    // A last part holding '.' is taken as a file name and dropped. "a/b/c.html" and "a/b/" both
    // give "a/b", and a bare "c.html" gives nothing to create. Trailing slashes are trimmed, but a
    // lone "/" is kept.
    std::string folder = path;
    const size_t slash = folder.rfind('/');
    const std::string_view last =
        std::string_view(folder).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.find('.') != std::string_view::npos) {
      folder.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || Files::FolderExists(folder)) return;
    Files::CreateFolders(folder);
  });
}

void DeleteFileIfExists(const std::string& path) {
  if (Files::FileExists(path)) Files::DeleteFile(path);
}

// ---- Scanner ----

std::vector<TagMatch> ScanTags(std::string_view text) { return Scanner(text).Run(true, true); }

std::vector<std::string> FindTags(std::string_view text) {
  std::vector<std::string> tags;
  // Tags are listed in position order; a block's text includes its inner text and closing.
  for (const TagMatch& m : ScanTags(text)) tags.emplace_back(m.Text(text));
  return tags;
}

std::string StripBlock(std::string_view text) {
  // Only outermost blocks are unwrapped, since Run never returns overlapping matches; a block
  // nested inside stays as markup. For example, "a<!--tavro:List-->x<!--/tavro:List-->b" gives
  // "axb".
  const std::vector<TagMatch> blocks = Scanner(text).Run(true, false);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const TagMatch& m : blocks) {
    out.append(text.substr(copied, m.position - copied));
    out.append(m.Inner(text));
    copied = m.position + m.length;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> FindMatches(std::string_view text, std::string_view pattern) {
  Regex::Options options;
  options.ignoreCase = true;
  Regex re(pattern, options);
  std::vector<std::string> values;
  for (RegexMatch& m : re.FindAll(text)) values.push_back(std::move(m.value));
  return values;
}

std::string OpeningTag(std::string_view text) {
  // The first "<!--tavro:" that has a "-->" before the end of its line.
  size_t arrow = 0, term = 0;
  bool arrowKnown = false, termKnown = false;
  // The arrow and terminator found for one opening are reused for later openings until an opening
  // starts past them. Openings ascend, so a cached position at or after s is still the first one.
  for (size_t p = FindNoCase(text, kOpen, 0); p != npos; p = FindNoCase(text, kOpen, p + 1)) {
    const size_t s = p + kOpen.size();
    if (!arrowKnown || (arrow != npos && arrow < s)) {
      arrow = text.find(kArrow, s);
      arrowKnown = true;
    }
    // If no "-->" follows this opening, none follows any later one.
    if (arrow == npos) return {};
    if (!termKnown || (term != npos && term < s)) {
      term = FindTerminator(text, s);
      termKnown = true;
    }
    // The arrow lies before the next terminator, so it is on the opening's line.
    if (term == npos || arrow < term) {
      return std::string(text.substr(p, arrow + kArrow.size() - p));
    }
  }
  return {};
}

std::string TagName(std::string_view text) {
  // For example, "<!--tavro:List row='1'-->" has the run ":List" ending at a space, giving
  // ":list". "<!--tavro:List-->" has the run ":List-->"; the last '-' gives ":List-", which the
  // trim below cuts to ":list".
  const std::string op = OpeningTag(text);
  const std::string_view s = op;
  // First match of :\S+(?=[ ])|:\S+(?=[/])|:\S+(?=[-]).
  for (size_t i = s.find(':'); i != npos; i = s.find(':', i + 1)) {
    size_t e = i + 1;
    while (e < s.size() && !WhitespaceLength(s, e)) ++e;
    // A ':' followed directly by whitespace gives an empty run and is passed.
    if (e == i + 1) continue;
    size_t end = npos;
    if (e < s.size() && s[e] == ' ') {
      end = e;
    } else {
      for (char look : {'/', '-'}) {
        // j > i + 1 keeps at least one character after ':'. The last '/' in the run wins, then the
        // last '-', as greedy \S+ backtracks.
        for (size_t j = e; j-- > i + 2;) {
          if (s[j] == look) {
            end = j;
            break;
          }
        }
        if (end != npos) break;
      }
    }
    if (end == npos) continue;
    std::string_view name = s.substr(i, end - i);
    // A name that still ends in '-' is cut at its first '-'.
    if (name.back() == '-') name = name.substr(0, name.find('-'));
    return Ascii::Lower(name);
  }
  // Reached when no ':' gives a name, including when there is no opening at all.
  Raise(ErrNo::InvalidArgument, "TemplateCommon.TagName()", "无效的过程调用或参数");
}

namespace {

// The opening tag of a tag text in both letter cases and the closing quotes of its values. A tag
// asks for one attribute after another, so the last text's parts are kept per thread.
struct OpeningParts {
  std::string text;
  std::string op;
  std::string lowerOp;
  std::vector<size_t> closers;  // quotes whose previous character is not a backslash
};

const OpeningParts& PartsOf(std::string_view text) {
  thread_local OpeningParts parts;
  thread_local bool filled = false;
  // The cache is reused when this thread asks for the same text again. The reference stays valid
  // only until this thread calls with another text.
  if (filled && parts.text == text) return parts;
  parts.text.assign(text);
  parts.op = OpeningTag(text);
  parts.lowerOp = Ascii::Lower(parts.op);
  parts.closers.clear();
  // The loop starts at 1 because a quote at 0 has no previous character.
  for (size_t j = 1; j < parts.op.size(); ++j) {
    if (parts.op[j] == '\'' && parts.op[j - 1] != '\\') parts.closers.push_back(j);
  }
  filled = true;
  return parts;
}

}  // namespace

std::string GetAttribute(std::string_view name, std::string_view text) {
  const OpeningParts& parts = PartsOf(text);
  const std::string& op = parts.op;
  if (op.empty()) return {};
  const std::string& lowerOp = parts.lowerOp;
  const std::string lowerName = Ascii::Lower(name);
  const std::vector<size_t>& closers = parts.closers;
  if (closers.empty()) return {};
  // name\s*=\s*'([\S\s]*?[^\\])'
  for (size_t i = lowerOp.find(lowerName); i != npos; i = lowerOp.find(lowerName, i + 1)) {
    size_t k = SkipWhitespace(op, i + lowerName.size());
    if (k >= op.size() || op[k] != '=') continue;
    k = SkipWhitespace(op, k + 1);
    if (k >= op.size() || op[k] != '\'') continue;
    const size_t valueStart = k + 1;
    // The value takes at least one character. For '' the second quote is that character and the
    // value runs to the next quote. For example, ROW='Ab' gives "ab".
    const size_t close = FirstAtOrAfter(closers, valueStart + 1);
    // Later starts have later values, so if no closing quote follows this value, none follows
    // theirs.
    if (close == npos) break;  // no later start can close either
    return Ascii::Lower(std::string_view(op).substr(valueStart, close - valueStart));
  }
  return {};
}

// ---- Text utilities ----

std::string CutText(std::string_view text, int64_t length, std::string_view spare) {
  // A length of 0 or less, or one not below Codepage::Length(text), returns the text unchanged;
  // otherwise the left part gets spare appended.
  if (length > 0 && static_cast<uint64_t>(length) < Codepage::Length(text)) {
    return Codepage::Left(text, static_cast<size_t>(length)) + std::string(spare);
  }
  return std::string(text);
}

std::string FormatDateText(std::string_view text, int format) {
  std::optional<DateTime> dt = DateTime::Parse(text);
  if (!dt) dt = ParseTimeOnly(text);
  // Text that is neither a date nor a time alone is returned unchanged.
  if (!dt) return std::string(text);
  return FormatDate(*dt, format);
}

std::string FormatDateValue(const Variant& value, int format) {
  if (value.IsDate()) return FormatDate(value.ToDate(), format);
  return FormatDateText(value.ToText(), format);
}

std::string FullImagePath(std::string_view path, bool small) {
  // Otherwise the path is lowercased and an "s_" prefix on the file name is removed. For example,
  // "Img/S_a.JPG" gives "img/a.jpg".
  if (small || path.empty()) return std::string(path);
  const std::string lower = Ascii::Lower(path);
  const size_t slash = lower.rfind('/');
  const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
  if (lower.compare(fileStart, 2, "s_") == 0) {
    return lower.substr(0, fileStart) + lower.substr(fileStart + 2);
  }
  return lower;
}

// ---- Helpers ----

std::optional<double> ParseNumber(std::string_view text) {
  size_t b = 0, e = text.size();
  // Only spaces and tabs are trimmed.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);
  if (t.empty()) return std::nullopt;
  // &H / &O radix forms.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'h' || t[1] == 'H' || t[1] == 'o' || t[1] == 'O')) {
    const int radix = (t[1] == 'h' || t[1] == 'H') ? 16 : 8;
    int64_t v = 0;
    for (char c : t.substr(2)) {
      int d = c >= '0' && c <= '9'                  ? c - '0'
              : radix == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : radix == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : 99;
      // Stopping once v passes 2^40, before the multiply, keeps v * radix + d within int64; longer
      // values give nullopt.
      if (d >= radix || v > (int64_t{1} << 40)) return std::nullopt;
      v = v * radix + d;
    }
    return static_cast<double>(v);
  }
  size_t i = 0;
  std::string digits;
  if (t[i] == '+' || t[i] == '-') digits += t[i++];
  bool any = false;
  // Commas are accepted only after a digit and are dropped, so "1,234" gives 1234 and ",5" fails.
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || (t[i] == ',' && any))) {
    if (t[i] != ',') digits += t[i];
    any = true;
    ++i;
  }
  // Fraction digits count as digits, so ".5" gives 0.5 while "-" or "." alone fail.
  if (i < t.size() && t[i] == '.') {
    digits += t[i++];
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      digits += t[i++];
      any = true;
    }
  }
  if (!any) return std::nullopt;
  // An exponent needs at least one digit, so "1e" fails.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    digits += t[i++];
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) digits += t[i++];
    bool exp = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      digits += t[i++];
      exp = true;
    }
    if (!exp) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // digits holds only the sign, digits, '.' and the exponent, so strtod reads all of it.
  return std::strtod(digits.c_str(), nullptr);
}

std::optional<int32_t> AttributeInt(std::string_view text) {
  const std::optional<double> n = ParseNumber(text);
  if (!n) return std::nullopt;
  // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4. The negated range test also
  // raises for a value that is not a number.
  const double r = std::nearbyint(*n);  // half to even
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) {
    Raise(ErrNo::Overflow, "TemplateCommon", "溢出");
  }
  return static_cast<int32_t>(r);
}

namespace {
// The innermost PageLimit alive on this thread, or null.
thread_local const PageLimit* currentPageLimit = nullptr;
}  // namespace

// Limits nest per thread: each links to the one it hides, and a limit of 0 or less takes
// kDefaultPageLimit.
PageLimit::PageLimit(int64_t bytes, std::string page)
    : outer_(currentPageLimit),
      bytes_(bytes > 0 ? bytes : kDefaultPageLimit),
      page_(std::move(page)) {
  currentPageLimit = this;
}

// Restoring the outer limit relies on limits ending in reverse order of creation, which scoped
// objects give.
PageLimit::~PageLimit() { currentPageLimit = outer_; }

void CheckPageSize(int64_t bytes) {
  const PageLimit* limit = currentPageLimit;
  const int64_t most = limit ? limit->bytes_ : kDefaultPageLimit;
  if (bytes <= most) return;
  // The message names the limit compared against, and the page when the innermost limit carries
  // one.
  std::string text = "生成的页面超过了 pagelimit 设置的大小（" + std::to_string(most) + " 字节）";
  if (limit && !limit->page_.empty()) text += "：" + limit->page_;
  Raise(ErrNo::Template, "PageLimit", text + "！！");
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with) {
  // The search resumes after each replaced occurrence, so occurrences never overlap and inserted
  // text is never searched. Only a growing replacement checks the size. For example, text of 10
  // bytes with find of 2 and with of 5 checks 13, then 16.
  if (find.empty()) return std::string(text);
  std::string out;
  size_t copied = 0;
  const int64_t growth = static_cast<int64_t>(with.size()) - static_cast<int64_t>(find.size());
  int64_t size = static_cast<int64_t>(text.size());
  for (size_t p = text.find(find); p != npos; p = text.find(find, p + find.size())) {
    if (growth > 0) CheckPageSize(size += growth);
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, p - copied));
    out.append(with);
    copied = p + find.size();
  }
  // copied stays 0 only when nothing matched, since any match moves it past the found text.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string ReplaceFirst(std::string_view text, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(text);
  const size_t p = text.find(find);
  if (p == npos) return std::string(text);
  // find occurs in text, so the unsigned size arithmetic cannot wrap.
  CheckPageSize(static_cast<int64_t>(text.size() + with.size() - find.size()));
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, p));
  out.append(with);
  out.append(text.substr(p + find.size()));
  return out;
}

std::string NeutralDirectives(std::string text) {
  // Each "<!--#" becomes "&lt;!--#", so the result holds no "<!--#"; text without one is returned
  // as given.
  size_t at = text.find("<!--#");
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  size_t from = 0;
  for (; at != std::string::npos; at = text.find("<!--#", from)) {
    out.append(text, from, at - from);
    out += "&lt;!--#";
    from = at + 5;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace tavro::TemplateCommon
