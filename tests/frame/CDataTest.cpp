// Values inside the CDATA sections of the lists, written by the XML writer in GB2312 and read back
// by libxml2 strictly.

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
    const char* bytes;  // the section as the XML writer writes it in GB2312 (UTF-8 shown)
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"中文标题 é", "中文标题 é"},
      {"a ]]> b", "a ]]]]><![CDATA[> b"},
      {"smile 😀!", "smile ]]>&#128512;<![CDATA[!"},
      {"😀😀", "]]>&#128512;<![CDATA[]]>&#128512;<![CDATA["},
      {"&#65; stays text 😀", "&#65; stays text ]]>&#128512;<![CDATA["},
      {"é ]]> 𝄞", "é ]]]]><![CDATA[> ]]>&#119070;<![CDATA["},
      {"朱镕基 ]]€", "朱]]>&#38229;<![CDATA[基 ]]]]>&#8364;<![CDATA["},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string document = "<?xml version=\"1.0\" encoding=\"GB2312\"?><f><![CDATA[" +
                                 D_PageCount::CData(c.value) + "]]></f>";
    const std::string bytes = Codepage::XmlFromUtf8(document, "GB2312");
    EXPECT_EQ(Codepage::ToUtf8(bytes, "GB2312"),
              "<?xml version=\"1.0\" encoding=\"GB2312\"?><f><![CDATA[" + std::string(c.bytes) +
                  "]]></f>")
        << c.value;
    const Xml::Document doc = Xml::Document::LoadBytes(bytes);
    EXPECT_EQ(doc.Root().Text(), c.value) << bytes;
  }
}

TEST(CDataTest, AUtf8ListKeepsEveryCharacterInside) {
  EXPECT_EQ(
      Codepage::XmlFromUtf8("<f><![CDATA[" + D_PageCount::CData("smile 😀 镕") + "]]></f>", "UTF-8"),
      "<f><![CDATA[smile 😀 镕]]></f>");
}

}  // namespace
}  // namespace tavro
