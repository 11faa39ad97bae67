// Values inside the CDATA sections of the lists, read back by libxml2 from GB2312 bytes.

#include <gtest/gtest.h>

#include <string>

#include "frame/D_PageCount.h"
#include "platform/Codepage.h"
#include "platform/Xml.h"

namespace tavro {
namespace {

TEST(CDataTest, AnXmlReaderGetsEveryValueBack) {
  struct Case {
    const char* value;
    const char* written;  // what CData writes (UTF-8, before the code page)
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"中文标题 é", "中文标题 é"},
      {"a ]]> b", "a ]]]]><![CDATA[> b"},
      {"smile 😀!", "smile ]]>&#128512;<![CDATA[!"},
      {"😀😀", "]]>&#128512;<![CDATA[]]>&#128512;<![CDATA["},
      {"&#65; stays text 😀", "&#65; stays text ]]>&#128512;<![CDATA["},
      {"é ]]> 𝄞", "é ]]]]><![CDATA[> ]]>&#119070;<![CDATA["},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string written = D_PageCount::CData(c.value);
    EXPECT_EQ(written, c.written) << c.value;
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><f><![CDATA[" + written + "]]></f>";
    const Xml::Document doc = Xml::Document::LoadBytes(Codepage::FromUtf8(document, "GB2312"));
    EXPECT_EQ(doc.Root().Text(), c.value) << written;
  }
}

TEST(CDataTest, AUtf8ListKeepsEveryCharacterInside) {
  EXPECT_EQ(D_PageCount::CData("smile 😀", "UTF-8"), "smile 😀");
}

}  // namespace
}  // namespace tavro
