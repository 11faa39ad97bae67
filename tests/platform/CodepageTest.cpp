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

}  // namespace
}  // namespace tavro
