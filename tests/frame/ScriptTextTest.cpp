// Text placed into the script fragments of command answers.

#include <gtest/gtest.h>

#include <string>

#include "frame/ScriptText.h"

namespace tavro {
namespace {

TEST(ScriptText, JsLiteralEscapesWhatWouldEndOrBreakTheLiteral) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", ""},
      {"新闻中心", "新闻中心"},
      {"it's", "it\\'s"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"\\'", "\\\\\\'"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"</script><script>alert(1)</script>",
       "\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E"},
      {"<!--", "\\x3C!--"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f", "\\x7F"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\u2028sep\\u2029"},
      {"\xE2\x80\x94", "\xE2\x80\x94"},  // an em dash shares the lead bytes and stays
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptText::JsLiteral(c.text), c.literal) << c.text;
}

TEST(ScriptText, JsQuotedWrapsInSingleQuotes) {
  EXPECT_EQ(ScriptText::JsQuoted("O'Brien"), "'O\\'Brien'");
}

}  // namespace
}  // namespace tavro
