// The GBK family is encoded from a per-character table; these tests hold it to the bytes the
// conversion through iconv alone (checked by converting back) gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

namespace tavro {
namespace {

using namespace std::string_literals;

const char* const kGbkNames[] = {"GB2312", "GBK", "cp936", " gb2312 ", "EUC-CN"};

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X ", c);
    out += two;
  }
  return out;
}

std::string Utf8Of(char32_t cp) {
  std::string out;
  Codepage::AppendUtf8(out, cp);
  return out;
}

// Every character of the first plane but the surrogates, starting at `first` and wrapping.
std::string WholePlane(char32_t first, bool backwards) {
  std::vector<char32_t> cps;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) cps.push_back(cp);
  std::string text;
  const size_t n = cps.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first + (backwards ? n - k : k)) % n;
    Codepage::AppendUtf8(text, cps[i]);
    if (k % 7 == 0) text += "a<";  // ASCII between characters
  }
  return text;
}

// Random text mixing ASCII, common and rare Chinese, symbols, supplementary characters, ones
// GBK lacks, the euro sign and ill-formed UTF-8. One in fifty is longer than 8 KB.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {}

  std::string Next() {
    const size_t pieces = Pick(50) == 0 ? 3000 + Pick(3000) : Pick(60);
    std::string text;
    for (size_t i = 0; i < pieces; ++i) AddPiece(text);
    return text;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  char32_t Between(char32_t lo, char32_t hi) {
    return static_cast<char32_t>(lo + Pick(static_cast<size_t>(hi - lo) + 1));
  }

  void AddPiece(std::string& text) {
    static const char* const kIllFormed[] = {"\xFF",
                                             "\xFE",
                                             "\x80",
                                             "\xBF",
                                             "\xC0\xAF",
                                             "\xC1\xBF",
                                             "\xC3",
                                             "\xE4\xB8",
                                             "\xF0\x9F\x98",
                                             "\xED\xA0\x80",
                                             "\xED\xBF\xBF",
                                             "\xE0\x80\x80",
                                             "\xF5",
                                             "\xF4\x90\x80\x80",
                                             "\xF8\x88\x80\x80\x80"};
    switch (Pick(12)) {
      case 0:
      case 1: {  // ASCII, control characters included
        const size_t n = 1 + Pick(20);
        for (size_t k = 0; k < n; ++k) text += static_cast<char>(Pick(0x80));
        break;
      }
      case 2:
        text += "&#";
        break;
      case 3:
      case 4:  // common Chinese
        Codepage::AppendUtf8(text, Between(0x4E00, 0x9FA5));
        break;
      case 5: {  // rarer CJK: extension A, the end of the unified block, compatibility forms
        const char32_t ranges[][2] = {{0x3400, 0x4DBF}, {0x9FA0, 0x9FFF}, {0xF900, 0xFAFF}};
        const auto& r = ranges[Pick(3)];
        Codepage::AppendUtf8(text, Between(r[0], r[1]));
        break;
      }
      case 6: {  // punctuation and symbols, Latin-1, full-width forms
        const char32_t ranges[][2] = {{0x00A0, 0x00FF},
                                      {0x2000, 0x2BFF},
                                      {0x3000, 0x303F},
                                      {0xFE10, 0xFE6F},
                                      {0xFF00, 0xFFEF}};
        const auto& r = ranges[Pick(5)];
        Codepage::AppendUtf8(text, Between(r[0], r[1]));
        break;
      }
      case 7: {  // beyond the first plane: emoji, extension B, tag characters, the last one
        const char32_t ranges[][2] = {
            {0x1F300, 0x1FAFF}, {0x20000, 0x2A6DF}, {0xE0000, 0xE007F}, {0x10FFFF, 0x10FFFF}};
        const auto& r = ranges[Pick(4)];
        Codepage::AppendUtf8(text, Between(r[0], r[1]));
        break;
      }
      case 8: {  // anywhere in the first plane outside the surrogates
        char32_t cp = Between(0x80, 0xFFFF);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        Codepage::AppendUtf8(text, cp);
        break;
      }
      case 9:  // the euro sign, one byte in GBK, and private use, which GBK maps nowhere
        Codepage::AppendUtf8(text, Pick(2) ? 0x20AC : Between(0xE000, 0xF8FF));
        break;
      case 10:  // Greek, Cyrillic and other scripts of two UTF-8 bytes
        Codepage::AppendUtf8(text, Between(0x0080, 0x07FF));
        break;
      default:
        text += kIllFormed[Pick(std::size(kIllFormed))];
        break;
    }
  }

  std::mt19937 random_;
};

// Runs first in this file, while most of the table is still unknown: threads learn it together.
TEST(CodepageGbkTable, ThreadsEncodingAtOnceGetTheIconvBytes) {
  struct Job {
    std::string text;
    std::string encoded;
  };
  std::vector<Job> jobs;
  jobs.push_back({WholePlane(0, false), {}});
  jobs.push_back({WholePlane(0, false), {}});
  jobs.push_back({WholePlane(30000, true), {}});
  jobs.push_back({WholePlane(50000, false), {}});
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      job.encoded = Codepage::FromUtf8(job.text, "GB2312");
      TextMaker maker(static_cast<unsigned>(job.text.size()));
      for (int i = 0; i < 200; ++i) job.encoded += Codepage::FromUtf8(maker.Next(), "GBK");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Job& job : jobs) {
    std::string expected = Codepage::detail::FromUtf8ByIconv(job.text, "GB2312");
    TextMaker maker(static_cast<unsigned>(job.text.size()));
    for (int i = 0; i < 200; ++i)
      expected += Codepage::detail::FromUtf8ByIconv(maker.Next(), "GBK");
    EXPECT_TRUE(job.encoded == expected) << "the encodings differ";
  }
}

TEST(CodepageGbkTable, HandPickedCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII with controls and NUL", "a\0b\t\r\n<p>&#x;~\\\x7F"s, "a\0b\t\r\n<p>&#x;~\\\x7F"s},
      {"common Chinese", "中文", "\xD6\xD0\xCE\xC4"},
      {"first and a later two-byte form", "丂兀", "\x81\x40\xD8\xA3"},
      {"punctuation", "·—…，、。　", "\xA1\xA4\xA1\xAA\xA1\xAD\xA3\xAC\xA1\xA2\xA1\xA3\xA1\xA1"},
      {"horizontal bar", Utf8Of(0x2015), "\xA8\x44"},
      {"euro sign", "价格 €5",
       "\xBC\xDB\xB8\xF1 \x80"
       "5"},
      {"compatibility ideograph and the last common one", Utf8Of(0xF92C) + Utf8Of(0x9FA5),
       "\xFD\x9C\xFD\x9B"},
      {"ideographs GBK lacks", Utf8Of(0x9FA6) + Utf8Of(0x3400), "&#40870;&#13312;"},
      {"symbols GBK lacks", "©•ä", "&#169;&#8226;&#228;"},
      {"C1 control, private use, byte-order mark, replacement character",
       Utf8Of(0x80) + Utf8Of(0xE000) + Utf8Of(0xFEFF) + Utf8Of(0xFFFD),
       "&#128;&#57344;&#65279;&#65533;"},
      {"beyond the first plane", "😀" + Utf8Of(0x20000) + Utf8Of(0x10FFFF),
       "&#128512;&#131072;&#1114111;"},
      {"tag character iconv drops", "中\xF3\xA0\x80\x81文", "\xD6\xD0&#917505;\xCE\xC4"},
      {"stray byte",
       "a\xFF"
       "b",
       "a&#65533;b"},
      {"cut-off sequence at the end", "中\xE4\xB8", "\xD6\xD0&#65533;"},
      {"cut-off sequence before ASCII", "\xE4\xB8x", "&#65533;x"},
      {"overlong form", "\xC0\xAF", "&#65533;&#65533;"},
      {"surrogate", "\xED\xA0\x80", "&#65533;&#65533;&#65533;"},
      {"above the last code point", "\xF4\x90\x80\x80", "&#65533;&#65533;&#65533;&#65533;"},
  };
  for (const Case& c : cases) {
    for (const char* name : kGbkNames) {
      SCOPED_TRACE(std::string(c.what) + " in " + name);
      EXPECT_EQ(Hex(Codepage::FromUtf8(c.utf8, name)), Hex(c.gbk));
      EXPECT_EQ(Hex(Codepage::detail::FromUtf8ByIconv(c.utf8, name)), Hex(c.gbk));
    }
  }
}

TEST(CodepageGbkTable, RandomTextGivesTheIconvBytes) {
  TextMaker maker(20061);
  int differences = 0;
  for (int i = 0; i < 4000 && differences < 5; ++i) {
    const std::string text = maker.Next();
    const char* name = kGbkNames[i % std::size(kGbkNames)];
    const std::string expected = Codepage::detail::FromUtf8ByIconv(text, name);
    const std::string encoded = Codepage::FromUtf8(text, name);
    if (encoded != expected) {
      ++differences;
      ADD_FAILURE() << "text " << i << " in " << name << ": " << Hex(text) << "\nexpected "
                    << Hex(expected) << "\ngot      " << Hex(encoded);
    }
  }
}

TEST(CodepageGbkTable, OtherCodePagesKeepTheirConversion) {
  // GB18030 has a form for every character, four bytes for those GBK lacks.
  EXPECT_EQ(Codepage::FromUtf8("中ä😀€", "GB18030"),
            "\xD6\xD0\x81\x30\x8A\x31\x94\x39\xFC\x36\xA2\xE3"s);
  EXPECT_EQ(Codepage::FromUtf8("中ä", "big5"), "\xA4\xA4&#228;");
}

}  // namespace
}  // namespace tavro
