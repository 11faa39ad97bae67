/*
 * Tests for XslRender. StyleSheetOf reads the href of a document's xml-stylesheet instruction.
 * Transform applies a style sheet file, named by its path, to an XML text and returns the HTML it
 * produces. Every failure it meets surfaces as a CmsError with number 9000. The fixture gives each
 * test its own temporary folder; Write puts style sheets there, and TearDown removes the folder
 * with everything in it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/XslRender.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace fs = std::filesystem;
using namespace tavro;

namespace {

class XslRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins gtest's random seed and the test's name, so runs and tests that share
    // the system temp directory don't see each other's files.
    dir_ = fs::temp_directory_path() /
           ("xslrender-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // Binary mode writes the text byte for byte. The returned path is what Transform expects as
    // its style sheet argument.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  fs::path dir_;
};

// The sheet prints the channel name as a heading and one li per record whose first field is not
// empty, with an id built from that field. It copies the PositionURL children as nodes, so a test
// can tell escaped text from copied markup.
constexpr const char* kSheet = R"XSL(<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8"/>
<xsl:template match="/">
<html><body><h1><xsl:value-of select="node/Channel/ChannelName"/></h1>
<ul><xsl:for-each select="node/records/record[field[1] != '']">
<li id="r{field[1]}"><xsl:value-of select="field[2]"/></li></xsl:for-each></ul>
<div class="trail"><xsl:copy-of select="node/PositionURL/node()"/></div>
</body></html>
</xsl:template>
</xsl:stylesheet>
)XSL";

}  // namespace

TEST(XslRenderStyleSheetOf, ReadsTheHrefOfTheInstruction) {
  struct Case {
    const char* xml;
    std::optional<std::string> href;
  };
  // Double and single quotes are both read, and so is an href written before type. A document with
  // no instruction, or an instruction with no href, gives nullopt.
  const Case cases[] = {
      {R"(<?xml version="1.0"?><?xml-stylesheet type="text/xsl" href="/cms/Xsl/channel/view.xsl"?><node/>)",
       "/cms/Xsl/channel/view.xsl"},
      {R"(<?xml version="1.0"?><?xml-stylesheet href='/cms/a.xsl' type="text/xsl"?><node/>)",
       "/cms/a.xsl"},
      {R"(<?xml version="1.0"?><node/>)", std::nullopt},
      {R"(<?xml version="1.0"?><?xml-stylesheet type="text/xsl"?><node/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(XslRender::StyleSheetOf(c.xml), c.href) << c.xml;
}

TEST_F(XslRenderTest, TransformsAGb2312ListIntoUtf8Html) {
  const std::string sheet = Write("view.xsl", kSheet);
  // The document is turned into GB2312 bytes and declares GB2312, so Transform has to decode it by
  // its declaration. The sheet's utf-8 output is then compared with the UTF-8 literals below.
  const std::string xml = Codepage::FromUtf8(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
      "<?xml-stylesheet type=\"text/xsl\" href=\"/cms/view.xsl\"?>"
      "<node><PositionURL><a href=\"/index.html\" target=\"_blank\">首页</a></PositionURL>"
      "<Channel><ChannelName>新闻 &amp; 公告</ChannelName></Channel>"
      "<records><record><field><![CDATA[7]]></field><field><![CDATA[<b>第一篇</b>]]></field>"
      "</record><record><field><![CDATA[]]></field></record></records></node>",
      "GB2312");
  const std::string html = XslRender::Transform(xml, sheet);
  EXPECT_NE(html.find("<h1>新闻 &amp; 公告</h1>"), std::string::npos) << html;
  // CDATA text stays text: the markup inside is escaped, not interpreted.
  EXPECT_NE(html.find("<li id=\"r7\">&lt;b&gt;第一篇&lt;/b&gt;</li>"), std::string::npos) << html;
  // The extra empty record is skipped by the sheet.
  EXPECT_EQ(html.find("id=\"r\""), std::string::npos) << html;
  // copy-of keeps the link as an element with its attributes, unlike the CDATA markup above, which
  // comes out escaped.
  EXPECT_NE(html.find("<a href=\"/index.html\" target=\"_blank\">首页</a>"), std::string::npos)
      << html;
}

TEST_F(XslRenderTest, FailuresAreTemplateErrors) {
  const std::string good = Write("good.xsl", kSheet);
  const std::string broken = Write("broken.xsl", "<xsl:stylesheet version=\"1.0\"");
  struct Case {
    std::string xml;
    std::string sheet;
  };
  // Three ways to fail: a sheet path with no file, a sheet that is not well-formed, and a good
  // sheet applied to XML that is not well-formed.
  const Case cases[] = {
      {"<node/>", (dir_ / "missing.xsl").string()},
      {"<node/>", broken},
      {"<node><unclosed></node>", good},
  };
  for (const auto& c : cases) {
    try {
      XslRender::Transform(c.xml, c.sheet);
      // This line runs only when Transform returned normally. An exception other than CmsError
      // leaves the loop and fails the test.
      ADD_FAILURE() << "no error for " << c.xml << " with " << c.sheet;
    } catch (const CmsError& e) {
      EXPECT_EQ(e.Number(), 9000);
    }
  }
}

TEST_F(XslRenderTest, StyleSheetsCannotWriteFiles) {
  const std::string target = (dir_ / "written.txt").string();
  // In a version 1.1 sheet, xsl:document asks the processor to write a file at target. Transform
  // must refuse with a CmsError, and the file must not appear.
  const std::string sheet =
      Write("write.xsl",
            "<xsl:stylesheet version=\"1.1\" "
            "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template match=\"/\">"
            "<xsl:document href=\"" +
                target +
                "\">x</xsl:document><p/></xsl:template>"
                "</xsl:stylesheet>");
  EXPECT_THROW(XslRender::Transform("<node/>", sheet), CmsError);
  EXPECT_FALSE(fs::exists(target));
}
