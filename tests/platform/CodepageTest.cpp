#include <gtest/gtest.h>

#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "support/Expect.h"

namespace tavro {
namespace {

using namespace std::string_literals;

TEST(CodepageChinese, RoundTripsThroughGbk) {
  const std::string text = "中文网站：新闻中心 News 2006，第1页";
  for (const char* name : {"GB2312", "gb2312", "GBK", "gbk", " GB2312 "}) {
    SCOPED_TRACE(name);
    const std::string bytes = Codepage::FromUtf8(text, name);
    EXPECT_EQ(bytes.substr(0, 8), "\xD6\xD0\xCE\xC4\xCD\xF8\xD5\xBE"s);
    EXPECT_EQ(Codepage::ToUtf8(bytes, name), text);
  }
}

TEST(CodepageChinese, CharactersGbkLacksBecomeReferences) {
  struct Case {
    const char* utf8;
    const char* encoded;
  };
  const Case cases[] = {
      {"ä", "&#228;"},
      {"😀", "&#128512;"},
      {"Straße", "Stra&#223;e"},
      {"a•b", "a&#8226;b"},
      {"中\xF3\xA0\x80\x81文", "\xD6\xD0&#917505;\xCE\xC4"},  // U+E0001: iconv drops it silently
      {"ä😀", "&#228;&#128512;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Codepage::FromUtf8(c.utf8, "GB2312"), c.encoded);
  }
}

TEST(CodepageChinese, EuroSignSurvivesTheRoundTrip) {
  const std::string bytes = Codepage::FromUtf8("价格 €5", "GB2312");
  EXPECT_EQ(bytes,
            "\xBC\xDB\xB8\xF1 \x80"
            "5"s);
  EXPECT_EQ(Codepage::ToUtf8(bytes, "GB2312"), "价格 €5");
}

TEST(CodepageChinese, DecodesGb18030OnlyBytes) {
  // Four-byte GB18030 sequences that GBK has no form for.
  EXPECT_EQ(Codepage::ToUtf8("\x81\x30\x8A\x31", "GB2312"), "ä");
  EXPECT_EQ(Codepage::ToUtf8("\x94\x39\xFC\x36", "gbk"), "😀");
  EXPECT_EQ(Codepage::ToUtf8("A\x81\x36\xA6\x31"
                             "B",
                             "GB2312"),
            "A•B");
  // GB18030 itself encodes them.
  EXPECT_EQ(Codepage::FromUtf8("ä😀", "GB18030"), "\x81\x30\x8A\x31\x94\x39\xFC\x36"s);
}

TEST(CodepageChinese, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"\xD6\xD0\xFF\xCE\xC4"s, "中\uFFFD文"},
      {"ab\xD6"s, "ab\uFFFD"},             // cut off at the end
      {"\xD6\xD0\x81\x30"s, "中\uFFFD0"},  // a four-byte form cut off at the end
      {"\x81\x20x"s, "\uFFFD x"},          // a lead byte followed by ASCII keeps the ASCII
      {"\x81\x30\x20"s, "\uFFFD0 "},       // a broken four-byte form
  };
  for (const Case& c : cases) EXPECT_EQ(Codepage::ToUtf8(c.bytes, "GB2312"), c.utf8);
}

TEST(CodepageUtf8, PassesThroughAndRepairs) {
  const std::string good = "中文 ä 😀";
  for (const char* name : {"UTF-8", "utf-8", "utf8"}) {
    EXPECT_EQ(Codepage::ToUtf8(good, name), good);
    EXPECT_EQ(Codepage::FromUtf8(good, name), good);
  }
  struct Case {
    std::string bytes;
    const char* fixed;
  };
  const Case cases[] = {
      {"a\xFF"
       "b"s,
       "a\uFFFDb"},
      {"\xC3"s, "\uFFFD"},
      {"\xE4\xB8"s
       "x",
       "\uFFFDx"},                                        // truncated three-byte form: one U+FFFD
      {"\xC0\xAF"s, "\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80"s, "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80"s, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codepage::ToUtf8(c.bytes, "UTF-8"), c.fixed);
    EXPECT_FALSE(Codepage::IsValidUtf8(c.bytes));
    EXPECT_TRUE(Codepage::IsValidUtf8(c.fixed));
  }
  // Ill-formed input to an encoder is repaired first.
  EXPECT_EQ(Codepage::FromUtf8("中\xFF", "GB2312"), "\xD6\xD0&#65533;"s);
}

TEST(CodepageOther, NamesGoToIconv) {
  EXPECT_EQ(Codepage::FromUtf8("café ä", "iso-8859-1"), "caf\xE9 \xE4"s);
  EXPECT_EQ(Codepage::ToUtf8("caf\xE9", "ISO-8859-1"), "café");
  EXPECT_EQ(Codepage::FromUtf8("中文", "iso-8859-1"), "&#20013;&#25991;");
  const std::string big5 = Codepage::FromUtf8("中文", "big5");
  EXPECT_EQ(big5, "\xA4\xA4\xA4\xE5"s);
  EXPECT_EQ(Codepage::ToUtf8(big5, "BIG5"), "中文");
  EXPECT_EQ(Codepage::FromUtf8("A中", "unicode"), "A\0\x2D\x4E"s);
}

TEST(CodepageOther, UnknownNamesAreInvalidArguments) {
  for (const char* name : {"no-such-charset", "", "GBK//IGNORE"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Codepage::IsKnown(name));
    {
      const CmsError e =
          test::ExpectCmsError([&] { Codepage::ToUtf8("x", name); }, ErrNo::InvalidArgument);
      EXPECT_NE(e.Description().find(name), std::string::npos);
    }
    EXPECT_THROW(Codepage::FromUtf8("x", name), CmsError);
  }
  for (const char* name : {"GB2312", "utf-8", "big5", "ISO-8859-1", "unicode", "Shift_JIS"})
    EXPECT_TRUE(Codepage::IsKnown(name)) << name;
}

TEST(CodepageOther, LargeTextKeepsEveryCharacter) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 7 == 0 ? "ä" : "中文abc";
  const std::string bytes = Codepage::FromUtf8(text, "GB2312");
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += i % 7 == 0 ? "&#228;" : "中文abc";
  EXPECT_EQ(Codepage::ToUtf8(bytes, "GB2312"), expected);
}

TEST(CodepageCharacters, CountAndCutByCodePoints) {
  const std::string s = "中文ab😀c";
  EXPECT_EQ(Codepage::Length(s), 6u);
  EXPECT_EQ(Codepage::Length(""), 0u);
  EXPECT_EQ(Codepage::Left(s, 0), "");
  EXPECT_EQ(Codepage::Left(s, 2), "中文");
  EXPECT_EQ(Codepage::Left(s, 5), "中文ab😀");
  EXPECT_EQ(Codepage::Left(s, 99), s);
  EXPECT_EQ(Codepage::Mid(s, 0, 2), "中文");
  EXPECT_EQ(Codepage::Mid(s, 1, 3), "文ab");
  EXPECT_EQ(Codepage::Mid(s, 4), "😀c");
  EXPECT_EQ(Codepage::Mid(s, 5, 10), "c");
  EXPECT_EQ(Codepage::Mid(s, 6, 1), "");
  EXPECT_EQ(Codepage::Mid(s, 60, 1), "");
}

// XML declared GB2312 holds GB2312's own bytes: GBK-only characters, € and the few codes that
// GB2312 and GBK read differently become references; HTML keeps GBK.
TEST(CodepageXmlTest, Gb2312DocumentsHoldOnlyGb2312Bytes) {
  struct Case {
    const char* text;
    const char* xml;  // what the XML writer gives, decoded again (references stay text)
  };
  const Case cases[] = {
      {"中文", "中文"},
      {"朱镕基", "朱&#38229;基"},
      {"喆堃", "&#21894;&#22531;"},
      {"100 €", "100 &#8364;"},
      {"·", "&#183;"},
      {"𠮷👍", "&#134071;&#128077;"},
      {"a\x07"
       "b",
       "ab"},
      {"<a t=\"ß\">é</a>", "<a t=\"&#223;\">é</a>"},
  };
  for (const Case& c : cases) {
    const std::string bytes = Codepage::XmlFromUtf8(c.text, "GB2312");
    EXPECT_EQ(Codepage::ToUtf8(bytes, "GB2312"), c.xml) << c.text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) continue;
      // EUC-CN: two bytes from A1..F7 and A1..FE.
      EXPECT_TRUE(b >= 0xA1 && b <= 0xF7 && i + 1 < bytes.size() &&
                  static_cast<unsigned char>(bytes[i + 1]) >= 0xA1)
          << c.text;
      ++i;
    }
  }
  EXPECT_EQ(Codepage::FromUtf8("朱镕基 €", "GB2312"), Codepage::FromUtf8("朱镕基 €", "GBK"));
  EXPECT_EQ(Codepage::XmlFromUtf8("镕 𠮷 \x07", "UTF-8"), "镕 𠮷 ");
}

// Declared GB2312 input is read the way it was written: GB18030 plus GBK's 0x80, invalid bytes
// as U+FFFD and counted; a piece ends on a whole character.
TEST(CodepageXmlTest, DecodingInPiecesCountsInvalidBytes) {
  const std::string bytes = Codepage::FromUtf8("价€镕", "GB2312") + "\xFF" + "\xD6";
  const size_t before = Codepage::Replacements();
  char out[64];
  size_t written = 0;
  const size_t used = Codepage::DecodeSome(bytes, "GB2312", out, sizeof out, written, false);
  EXPECT_EQ(used, bytes.size() - 1);  // the lead byte at the end waits for its trail byte
  EXPECT_EQ(std::string(out, written), "价€镕\xEF\xBF\xBD");
  EXPECT_EQ(Codepage::Replacements(), before + 1);
  EXPECT_EQ(Codepage::TextFileFromUtf8("𠮷€", "GB2312"), Codepage::FromUtf8("𠮷€", "GB18030"));
  EXPECT_EQ(Codepage::ToUtf8(Codepage::TextFileFromUtf8("𠮷€镕", "GB2312"), "GB2312"), "𠮷€镕");
}

}  // namespace
}  // namespace tavro
