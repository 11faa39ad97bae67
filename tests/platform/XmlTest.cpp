/*
 * Tests the Xml layer: whole documents loaded into Node trees, the forward-only StreamReader, text
 * and attribute escaping, name checks, and the Writer that builds UTF-8 and encodes it into a code
 * page. The fixture gives each test a fresh mkdtemp folder and removes it afterwards. ErrorOf
 * renders any CmsError as "number | source", so refusals compare as strings, and it can hand back
 * the description, where tests look for file names and line numbers. Loads and readers take an
 * options struct whose encoding field overrides the declared one, which the GBK test relies on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Xml.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// "number | source" of the CmsError the call raises, or "<no error>".
template <class F>
std::string ErrorOf(F&& f, std::string* description = nullptr) {
  // Only CmsError is caught. The description is stored only when a pointer is given, and a call
  // that returns normally gives the "<no error>" marker.
  try {
    f();
  } catch (const CmsError& e) {
    if (description) *description = e.Description();
    return std::to_string(e.Number()) + " | " + e.Source();
  }
  return "<no error>";
}

class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array. A failed ASSERT
    // here ends the test before root_ is set.
    char pattern[] = "/tmp/tavro-xml-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps cleanup from throwing when the folder is already gone.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string At(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
};

TEST_F(XmlTest, ReadsElementsAttributesAndText) {
  const Xml::Document doc = Xml::Document::LoadBytes(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Rules Count=\"2\">\n"
      "  <Rule ID=\"3\" Name=\"新闻 &amp; 体育\" "
      "Empty=\"\"><Url>http://a/?x=1&amp;y=2</Url></Rule>\n"
      "  <!-- a comment -->\n"
      "  <Other/>\n"
      "  <Rule ID=\"7\"><Url><![CDATA[<b>]]></Url><Url>second</Url></Rule>\n"
      "</Rules>");
  const Xml::Node root = doc.Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.Name(), "Rules");
  EXPECT_EQ(root.AttributeOr("Count"), "2");
  EXPECT_FALSE(root.Parent());

  const std::vector<Xml::Node> rules = root.Children("Rule");
  ASSERT_EQ(rules.size(), 2u);
  // Unnamed Children counts element children only: two Rule elements and Other, with the comment
  // and whitespace left out.
  EXPECT_EQ(root.Children().size(), 3u);
  // Attributes come back in source order with entities decoded, and an empty attribute is still
  // listed.
  const Xml::AttributeList expected = {{"ID", "3"}, {"Name", "新闻 & 体育"}, {"Empty", ""}};
  EXPECT_EQ(rules[0].Attributes(), expected);
  // Attribute tells a present but empty value (an optional holding "") from an absent one
  // (nullopt). AttributeOr returns the given default only for an absent attribute.
  EXPECT_EQ(rules[0].Attribute("Empty"), std::optional<std::string>(""));
  EXPECT_EQ(rules[0].Attribute("Missing"), std::nullopt);
  EXPECT_EQ(rules[0].AttributeOr("Missing", "x"), "x");
  EXPECT_EQ(rules[0].ChildText("Url"), "http://a/?x=1&y=2");
  // CDATA content comes back raw. ChildText takes the first matching child, while Text joins the
  // text of all descendants, here "<b>" and "second".
  EXPECT_EQ(rules[1].ChildText("Url"), "<b>");
  EXPECT_EQ(rules[1].Text(), "<b>second");
  EXPECT_EQ(rules[1].ChildText("Nothing"), "");
  EXPECT_EQ(rules[1].Parent().Name(), "Rules");
  // Unnamed NextSibling steps to the next element past the comment. A named one skips to the next
  // match, and stepping past the end gives a node that tests false, as the root's Parent does.
  EXPECT_EQ(rules[0].NextSibling().Name(), "Other");
  EXPECT_EQ(rules[0].NextSibling("Rule").AttributeOr("ID"), "7");
  EXPECT_FALSE(rules[1].NextSibling());
  EXPECT_EQ(doc.DeclaredEncoding(), "UTF-8");
}

TEST_F(XmlTest, RefusesIllFormedDocumentsWithTheParsersMessage) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case must raise with source Xml and a description naming the file name passed to
  // LoadBytes. The mismatched tag sits on the document's second line, which the description must
  // report.
  const std::vector<Case> cases = {
      {"mismatched tag", "<a>\n<b></a>"},
      {"empty", ""},
      {"unclosed attribute", "<a x=\"1></a>"},
      {"two roots", "<a/><b/>"},
  };
  for (const Case& c : cases) {
    std::string description;
    EXPECT_NE(ErrorOf([&] { Xml::Document::LoadBytes(c.bytes, {}, "rules.xml"); }, &description)
                  .find(" | Xml"),
              std::string::npos)
        << c.name;
    EXPECT_NE(description.find("rules.xml"), std::string::npos) << c.name << ": " << description;
  }
  std::string description;
  ErrorOf([&] { Xml::Document::LoadBytes("<a>\n<b></a>", {}, "x.xml"); }, &description);
  EXPECT_NE(description.find("line 2"), std::string::npos) << description;
  // A missing file must raise, but neither number nor source is pinned.
  EXPECT_NE(ErrorOf([&] { Xml::Document::LoadFile(At("missing.xml")); }), "<no error>");
}

// Entities are neither expanded nor fetched: a document type declaration is refused outright,
// in the whole-document loader and in the streaming reader.
TEST_F(XmlTest, RefusesDocumentTypeDeclarations) {
  Files::WriteBytes(At("secret.txt"), "top secret");
  // The first document names a local file as an entity, the second nests internal entities ten to
  // one, and the third points to an external DTD at a local port. Each must be refused by both
  // readers, and no description or value may carry the file's text.
  const std::vector<std::string> documents = {
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + At("secret.txt") +
          "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">]>"
      "<a>&l2;</a>",
      "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>",
  };
  for (const std::string& bytes : documents) {
    std::string description;
    EXPECT_NE(ErrorOf([&] { Xml::Document::LoadBytes(bytes); }, &description), "<no error>")
        << bytes;
    EXPECT_EQ(description.find("top secret"), std::string::npos);
    // Opening and every Next run inside the lambda, so a refusal raised at either point counts.
    EXPECT_NE(ErrorOf([&] {
                Xml::StreamReader reader = Xml::StreamReader::OpenBytes(bytes);
                while (reader.Next()) {
                  EXPECT_NE(reader.Value(), "top secret");
                }
              }),
              "<no error>")
        << bytes;
  }
}

// A file declared gb2312 holding a character only GBK has (镕) reads right with the encoding
// overridden by the site code page.
TEST_F(XmlTest, OverriddenEncodingReadsGbkCharactersOfAGb2312File) {
  const std::string text = "朱镕基 和 喆";
  // The bytes are GBK while the declaration says gb2312, and the expected refusal on a plain load
  // is number 6003 with source Xml.
  const std::string bytes = "<?xml version=\"1.0\" encoding=\"gb2312\"?><a t=\"" +
                            Codepage::FromUtf8(text, "GBK") + "\">" +
                            Codepage::FromUtf8(text, "GBK") + "</a>";
  Files::WriteBytes(At("gbk.xml"), bytes);
  // Read as the declaration says, 镕 is no GB2312 character.
  EXPECT_EQ(ErrorOf([&] { Xml::Document::LoadFile(At("gbk.xml")); }), "6003 | Xml");

  // Even an override spelled gb2312 reads the GBK character, unlike the same name taken from the
  // declaration.
  for (const char* encoding : {"gb2312", "GBK", "GB18030"}) {
    const Xml::Document doc = Xml::Document::LoadFile(At("gbk.xml"), {.encoding = encoding});
    EXPECT_EQ(doc.Root().Text(), text) << encoding;
    EXPECT_EQ(doc.Root().AttributeOr("t"), text) << encoding;

    Xml::StreamReader reader = Xml::StreamReader::OpenFile(At("gbk.xml"), {.encoding = encoding});
    std::vector<std::string> seen;
    while (reader.Next()) {
      // Attribute returns an optional, and its dereference relies on the only Start being the root
      // element, which carries t.
      if (reader.Kind() == Xml::StreamReader::NodeKind::Start)
        seen.push_back(*reader.Attribute("t"));
      if (reader.Kind() == Xml::StreamReader::NodeKind::Text) seen.push_back(reader.Value());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{text, text})) << encoding;
  }
  // A UTF-8 file read with its own declaration.
  Files::WriteBytes(At("utf8.xml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + text + "</a>");
  EXPECT_EQ(Xml::Document::LoadFile(At("utf8.xml")).Root().Text(), text);
}

TEST_F(XmlTest, FindsTheDeclaredEncoding) {
  // A byte order mark is skipped, and single quotes and spaces around the equals sign are
  // accepted. An encoding attribute on an element does not count, and a declaration cut off before
  // its closing quote gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><a/>", "gb2312"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding = 'UTF-8' ?>", "UTF-8"},
      {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", ""},
      {"<a/>", ""},
      {"<?xml version=\"1.0\" encoding=\"gb", ""},
  };
  for (const auto& [head, expected] : cases)
    EXPECT_EQ(Xml::DeclaredEncodingOf(head), expected) << head;
  Files::WriteBytes(At("h.xml"), "<?xml version=\"1.0\" encoding=\"gbk\"?><a>0123456789</a>");
  // ReadHead returns at most the given number of bytes. Without a count it reads far enough for
  // the declaration, and for a missing file it returns "" rather than raising.
  EXPECT_EQ(Xml::ReadHead(At("h.xml"), 10), "<?xml vers");
  EXPECT_EQ(Xml::DeclaredEncodingOf(Xml::ReadHead(At("h.xml"))), "gbk");
  EXPECT_EQ(Xml::ReadHead(At("missing.xml")), "");
}

TEST_F(XmlTest, StreamReaderReportsNodesInDocumentOrder) {
  Files::WriteBytes(At("s.xml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<Articles><Infomation><TextOnly>True</TextOnly></Infomation>\n"
                    "<Records><Record ID=\"1\" Title=\"a&amp;b\" Content=\"x&#10;y\" />"
                    "<Record ID=\"2\"></Record></Records></Articles>");
  // Depth is 0 at the root. A self-closing element gives one Start with IsEmptyElement and no End,
  // while an open and close pair gives both. Attribute values arrive decoded, so the character
  // reference becomes a newline. The declaration and the newlines between elements yield no Start,
  // End or Text events.
  Xml::StreamReader reader = Xml::StreamReader::OpenFile(At("s.xml"), {.huge = true});
  std::vector<std::string> events;
  while (reader.Next()) {
    using K = Xml::StreamReader::NodeKind;
    switch (reader.Kind()) {
      case K::Start: {
        std::string e = "<" + reader.Name() + "@" + std::to_string(reader.Depth());
        for (const auto& [name, value] : reader.Attributes()) e += " " + name + "=" + value;
        if (reader.IsEmptyElement()) e += "/";
        events.push_back(e);
        break;
      }
      case K::End:
        events.push_back("</" + reader.Name());
        break;
      case K::Text:
        events.push_back("'" + reader.Value() + "'");
        break;
      case K::Other:
        break;
    }
  }
  const std::vector<std::string> expected = {
      "<Articles@0",    "<Infomation@1", "<TextOnly@2", "'True'",
      "</TextOnly",     "</Infomation",  "<Records@1",  "<Record@2 ID=1 Title=a&b Content=x\ny/",
      "<Record@2 ID=2", "</Record",      "</Records",   "</Articles"};
  EXPECT_EQ(events, expected);
}

TEST_F(XmlTest, StreamReaderStopsWithTheErrorWhereTheFileBreaks) {
  std::string bytes = "<a>";
  // Twenty thousand well-formed elements come before the break, so the fault lies deep in the
  // file. More than 1000 counted starts shows nodes were handed out before the error surfaced.
  // 20002 is the root, every b, and c.
  for (int i = 0; i < 20000; ++i) bytes += "<b x=\"1\"/>\n";
  Files::WriteBytes(At("broken.xml"), bytes + "<c></a>");
  Xml::StreamReader reader = Xml::StreamReader::OpenFile(At("broken.xml"));
  int starts = 0;
  std::string description;
  const std::string error = ErrorOf(
      [&] {
        while (reader.Next()) {
          if (reader.Kind() == Xml::StreamReader::NodeKind::Start) ++starts;
        }
      },
      &description);
  EXPECT_NE(error.find(" | Xml"), std::string::npos) << error;
  EXPECT_GT(starts, 1000);  // read as a stream up to the fault
  EXPECT_LE(starts, 20002);
  EXPECT_NE(description.find("broken.xml"), std::string::npos) << description;
  // The missing file may be refused at open or at the first Next, and both run inside the lambda.
  EXPECT_NE(ErrorOf([&] { Xml::StreamReader::OpenFile(At("missing.xml")).Next(); }), "<no error>");
}

TEST_F(XmlTest, EscapesTextAndAttributes) {
  struct Case {
    std::string in, text, attribute;
  };
  // Text escaping keeps newlines and tabs and writes a carriage return as a reference. Attribute
  // escaping also writes newline and tab as references, because XML attribute normalization would
  // turn them into spaces. Control characters and U+FFFF are not XML characters and are dropped.
  const std::vector<Case> cases = {
      {"A&B <new>", "A&amp;B &lt;new&gt;", "A&amp;B &lt;new&gt;"},
      {"say \"hi\" 'you'", "say &quot;hi&quot; &apos;you&apos;",
       "say &quot;hi&quot; &apos;you&apos;"},
      {"a\r\nb\tc", "a&#13;\nb\tc", "a&#13;&#10;b&#9;c"},
      {std::string("x\x01y\x1f") + "z\xEF\xBF\xBF", "xyz", "xyz"},  // not XML characters
      {"中文", "中文", "中文"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Xml::EscapeText(c.in), c.text) << c.in;
    EXPECT_EQ(Xml::EscapeAttribute(c.in), c.attribute) << c.in;
  }
  // A byte that is not valid UTF-8 is replaced by the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(Xml::EscapeText("a\xFF"), "a\xEF\xBF\xBD");  // repaired to U+FFFD
}

TEST_F(XmlTest, TellsXmlNames) {
  // A colon, a leading digit or hyphen, and spaces, quotes, angle brackets or slashes are refused.
  // Non-ASCII letters are accepted.
  for (const char* good : {"Title", "_x", "a-b.c", "字段", "F1"})
    EXPECT_TRUE(Xml::IsName(good)) << good;
  for (const char* bad : {"", "1a", "a b", "a\"b", "x:y", "a<b", "-a", "a/b"}) {
    EXPECT_FALSE(Xml::IsName(bad)) << bad;
  }
}

// What the writer writes reads back as the same values, in a code page with numeric
// references for the characters it lacks.
TEST_F(XmlTest, WriterRoundTripsValuesThroughACodePage) {
  // The value holds every character that needs escaping, plus CJK, emoji and Hangul characters the
  // target code page may lack.
  const std::string value = "A&B <new> \"q\" 'a'\r\nline\ttab 镕 😀 한";
  Xml::Writer w("GB2312");
  w.Declaration().Instruction("xml-stylesheet", "type=\"text/xsl\" href=\"/a.xsl\"");
  // Each call returns the writer, and End closes the innermost open element. An element left with
  // attributes only is written self-closing with a space before the slash. Element with empty text
  // writes an open and close pair.
  w.Start("Rules").Start("Rule").Attribute("Value", value).Attribute("Empty", "").End();
  w.Element("Text", value).Element("None", "").End();
  EXPECT_EQ(w.OpenElements(), 0u);
  // The declaration writes the encoding name in lower case. Utf8 returns the document before
  // encoding.
  EXPECT_EQ(w.Utf8().rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?><?xml-stylesheet", 0), 0u);
  EXPECT_NE(w.Utf8().find("<Rule Value=\""), std::string::npos);
  EXPECT_NE(w.Utf8().find("Empty=\"\" /><Text>"), std::string::npos);
  EXPECT_NE(w.Utf8().find("<None></None></Rules>"), std::string::npos);

  const std::string bytes = w.Bytes();
  // U+1F600 is written as the decimal reference 128512, and no raw UTF-8 lead bytes are left in
  // the encoded output.
  EXPECT_NE(bytes.find("&#128512;"), std::string::npos);  // not in GBK
  EXPECT_EQ(bytes.find("\xF0\x9F"), std::string::npos);
  Files::WriteBytes(At("w.xml"), bytes);
  // Read back with the same code page, both the references and the encoded characters give the
  // original value, carriage return and tab included.
  const Xml::Document doc = Xml::Document::LoadFile(At("w.xml"), {.encoding = "GB2312"});
  EXPECT_EQ(doc.Root().FirstChild("Rule").AttributeOr("Value"), value);
  EXPECT_EQ(doc.Root().ChildText("Text"), value);
  EXPECT_EQ(doc.Root().ChildText("None"), "");
}

TEST_F(XmlTest, WriterWritesInPiecesAndChecksItsInput) {
  Xml::Writer w("GBK");
  // The declaration names gb2312 while the bytes are encoded as GBK, so the declared name is
  // written as given. TakeBytes hands over what was written since the last take and empties the
  // buffer, which is why Utf8 ends up empty and the joined pieces read as one document.
  w.Declaration("gb2312").Start("Records");
  std::string bytes = w.TakeBytes();
  for (int i = 0; i < 3; ++i) {
    w.Start("Record")
        .Attribute("ID", std::to_string(i))
        .Attribute("T", "第" + std::to_string(i))
        .End();
    bytes += w.TakeBytes();
  }
  w.End();
  bytes += w.TakeBytes();
  EXPECT_EQ(w.Utf8(), "");
  EXPECT_EQ(Codepage::ToUtf8(bytes, "GBK"),
            "<?xml version=\"1.0\" encoding=\"gb2312\"?><Records><Record ID=\"0\" T=\"第0\" />"
            "<Record ID=\"1\" T=\"第1\" /><Record ID=\"2\" T=\"第2\" /></Records>");

  // Every misuse raises number 5 with source Xml. The calls share one writer, so later calls run
  // with elements still open from earlier ones: attribute after text, an invalid attribute name,
  // and instruction data containing "?>".
  Xml::Writer bad;
  EXPECT_EQ(ErrorOf([&] { bad.Start("a b"); }), "5 | Xml");
  EXPECT_EQ(ErrorOf([&] { bad.End(); }), "5 | Xml");
  EXPECT_EQ(ErrorOf([&] { bad.Start("a").Text("t").Attribute("x", "1"); }), "5 | Xml");
  EXPECT_EQ(ErrorOf([&] { bad.Start("b").Attribute("x y", "1"); }), "5 | Xml");
  EXPECT_EQ(ErrorOf([&] { bad.Instruction("p", "a?>b"); }), "5 | Xml");
}

}  // namespace
}  // namespace tavro
