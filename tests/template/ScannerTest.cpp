// The tag scanner and attribute reader: tables of markup and what a template author gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CmsError.h"
#include "support/Expect.h"
#include "template/TemplateCommon.h"

namespace tavro {
namespace {

using namespace TemplateCommon;

// The name doubles as the generated test name, so each one must be unique and a valid identifier.
struct FindCase {
  const char* name;
  std::string text;
  std::vector<std::string> tags;
};

class FindTagsTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTagsTest, FindsTheTagsInOrder) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindTags(c.text), c.tags);
}

// The table pins the scanner's rules. A block ends at the first closing comment that names it,
// even when blocks nest. The shortest name that closes wins. A single tag ends at the first
// "/-->". An opening comment broken by a line end is not a tag. Prefixes match in any case. An
// empty name or an ordinary comment yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Markup, FindTagsTest,
    ::testing::Values(
        FindCase{"Single",
                 "<p><!--tavro:ContentField FieldName='Title'/--></p>",
                 {"<!--tavro:ContentField FieldName='Title'/-->"}},
        FindCase{"Block",
                 "a<!--tavro:List Number='10'-->\n<li><!--tavro:ContentField/--></li>\n"
                 "<!--/tavro:List-->b",
                 {"<!--tavro:List Number='10'-->\n<li><!--tavro:ContentField/--></li>\n"
                  "<!--/tavro:List-->"}},
        FindCase{"SeveralInOrderWithDuplicates",
                 "<!--tavro:Navigation/-->x<!--tavro:Position Split='>>'/-->"
                 "<!--tavro:Navigation/-->",
                 {"<!--tavro:Navigation/-->", "<!--tavro:Position Split='>>'/-->",
                  "<!--tavro:Navigation/-->"}},
        FindCase{"PrefixAndClosingInAnyCase",
                 "<!--TAVRO:list-->x<!--/Tavro:LIST-->",
                 {"<!--TAVRO:list-->x<!--/Tavro:LIST-->"}},
        FindCase{"ClosingNamesAnotherTag", "<!--tavro:List-->x<!--/tavro:TopList-->", {}},
        FindCase{"ClosingNamesAnotherTagSinglePartFound",
                 "<!--tavro:List/-->x<!--/tavro:TopList-->",
                 {"<!--tavro:List/-->"}},
        FindCase{"OpeningCommentMustBeOnOneLine",
                 "<!--tavro:List\nNumber='1'-->x<!--/tavro:List-->",
                 {}},
        FindCase{"SingleTagMustBeOnOneLine", "<!--tavro:ContentField\n/-->", {}},
        FindCase{"SelfNestedBlockClosesAtFirstClosing",
                 "<!--tavro:List-->a<!--tavro:List-->b<!--/tavro:List-->c<!--/tavro:List-->",
                 {"<!--tavro:List-->a<!--tavro:List-->b<!--/tavro:List-->"}},
        FindCase{"ShortestNameThatCloses",
                 "<!--tavro:TopList Type='new'-->i<!--/tavro:Top-->j<!--/tavro:TopList-->",
                 {"<!--tavro:TopList Type='new'-->i<!--/tavro:Top-->"}},
        FindCase{
            "SingleTagEndsAtFirstSlashArrow", "<!--tavro:A x='/-->'/-->", {"<!--tavro:A x='/-->"}},
        FindCase{"UnterminatedComment", "<p><!--tavro:List Number='5'\n<p>text</p>", {}},
        FindCase{"EmptyName", "<!--tavro:/-->", {}},
        FindCase{"PlainComments", "<!-- tavro:List --><!--#include file=\"a\" -->", {}},
        FindCase{"BlockInsideSingleLineText",
                 "<!--tavro:PageCount TextCss='t'--><!--tavro:first/-->|<!--tavro:next/-->"
                 "<!--/tavro:PageCount-->",
                 {"<!--tavro:PageCount TextCss='t'--><!--tavro:first/-->|<!--tavro:next/-->"
                  "<!--/tavro:PageCount-->"}}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

// Positions are byte offsets of "<!--", 2 here after "ab". Inner and Text take the scanned text as
// their argument.
TEST(ScanTagsTest, GivesPositionsAndInnerParts) {
  const std::string text = "ab<!--tavro:List-->IN<!--/tavro:List--><!--tavro:X/-->";
  const auto tags = ScanTags(text);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].position, 2u);
  EXPECT_TRUE(tags[0].isBlock);
  EXPECT_EQ(tags[0].Inner(text), "IN");
  EXPECT_FALSE(tags[1].isBlock);
  EXPECT_EQ(tags[1].Text(text), "<!--tavro:X/-->");
}

// Only the first closing ends a block. With nested L blocks, the outer block's inner part is
// "a<!--tavro:L-->b", which leaves "c<!--/tavro:L-->" after it. A block whose closing names
// another tag stays untouched.
TEST(StripBlockTest, ReplacesEveryBlockByItsInnerPart) {
  struct Case {
    std::string text, stripped;
  } cases[] = {
      {"<!--tavro:List Number='5'--><li>x</li><!--/tavro:List-->", "<li>x</li>"},
      {"a<!--tavro:A-->1<!--/tavro:A-->b<!--tavro:B-->2\n3<!--/tavro:B-->c", "a1b2\n3c"},
      {"<!--tavro:A/-->no block", "<!--tavro:A/-->no block"},
      {"<!--tavro:L-->a<!--tavro:L-->b<!--/tavro:L-->c<!--/tavro:L-->",
       "a<!--tavro:L-->bc<!--/tavro:L-->"},
      {"<!--tavro:A-->x<!--/tavro:B-->", "<!--tavro:A-->x<!--/tavro:B-->"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripBlock(c.text), c.stripped) << c.text;
}

// The answer is the first "<!--tavro:" comment whose "-->" comes before any line end. A broken one
// is skipped in favour of the next, and the empty string means there is none.
TEST(OpeningTagTest, FirstOpeningComment) {
  EXPECT_EQ(OpeningTag("x<!--tavro:List Number='1'-->in<!--/tavro:List-->"),
            "<!--tavro:List Number='1'-->");
  EXPECT_EQ(OpeningTag("<!--tavro:A/-->"), "<!--tavro:A/-->");
  EXPECT_EQ(OpeningTag("<!--tavro:A\n--><!--tavro:B-->"), "<!--tavro:B-->");
  EXPECT_EQ(OpeningTag("no tag"), "");
  EXPECT_EQ(OpeningTag("<!--tavro:never closed"), "");
}

struct NameCase {
  std::string tag, name;
};

// The colon is kept and the name is lower-cased. A trailing dash is dropped, an inner dash kept,
// and a colon inside an attribute value is never taken as the name.
TEST(TagNameTest, NameLowerCasedWithItsColon) {
  const NameCase cases[] = {
      {"<!--tavro:List Number='5'-->x<!--/tavro:List-->", ":list"},
      {"<!--tavro:List-->x<!--/tavro:List-->", ":list"},
      {"<!--tavro:Navigation/-->", ":navigation"},
      {"<!--tavro:TopList Type='new'-->x<!--/tavro:TopList-->", ":toplist"},
      {"<!--tavro:ContentField FieldName='Title'/-->", ":contentfield"},
      {"<!--tavro:first/-->", ":first"},
      {"<!--tavro:PageCount-->x<!--/tavro:PageCount-->", ":pagecount"},
      {"<!--tavro:SqlTopList SqlText='select a:b from t'-->x<!--/tavro:SqlTopList-->",
       ":sqltoplist"},
      {"<!--tavro:List- Number='5'-->", ":list"},
      {"<!--tavro:a-b Number='5'-->", ":a-b"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(TagName(c.tag), c.name) << c.tag;
}

// Error 5 is raised for a tab after the name, for text without a tag, and for an empty string.
TEST(TagNameTest, NameNotFollowedByBlankSlashOrDashFailsWithFive) {
  const std::string cases[] = {
      "<!--tavro:Navigation\t/-->",
      "<!--tavro:List\tNumber='5'-->x<!--/tavro:List\tNumber='5'-->",
      "plain text",
      "",
  };
  for (const std::string& c : cases) {
    test::ExpectCmsError([&] { TagName(c); }, 5);
  }
}

struct AttributeCase {
  std::string name, tag, value;
};

// Attribute names match in any case and values come back lower-cased. A name can match inside a
// longer one: Css finds TopCss first, and name finds FieldName. Double-quoted values read as
// empty. An escaped quote keeps its backslash. An empty '' reads on to the next single quote, here
// "' length=". Only the first opening comment is searched, so the inner tag's Number is not read.
TEST(GetAttributeTest, ValuesAsTheMarkupReadsThem) {
  const AttributeCase cases[] = {
      {"FieldName", "<!--tavro:ContentField FieldName='Title'/-->", "title"},
      {"fieldname", "<!--tavro:ContentField FIELDNAME='Title'/-->", "title"},
      {"Length", "<!--tavro:ContentField Length = '20'/-->", "20"},
      {"Length", "<!--tavro:ContentField Length=\"20\"/-->", ""},
      {"SpareText", "<!--tavro:ContentField SpareText='It\\'s'/-->", "it\\'s"},
      {"SpareText", "<!--tavro:ContentField SpareText='' Length='20'/-->", "' length="},
      {"Length", "<!--tavro:ContentField SpareText='' Length='20'/-->", "20"},
      {"Css", "<!--tavro:List TopCss='Red' Css='blue'-->x<!--/tavro:List-->", "red"},
      {"name", "<!--tavro:ContentField FieldName='content'/-->", "content"},
      {"Missing", "<!--tavro:ContentField FieldName='x'/-->", ""},
      {"IndexText", "<!--tavro:Navigation IndexText='网站首页ABC'/-->", "网站首页abc"},
      {"Number", "<!--tavro:List-->a<!--tavro:X Number='3'/--><!--/tavro:List-->", ""},
      {"Split", "<!--tavro:Position Split='>>'/-->", ">>"},
      {"Split", "<!--tavro:Position Split=' | ' X='1'/-->", " | "},
      {"A", "<!--tavro:X A='never closed/-->", ""},
      {"A", "no tag A='1'", ""},
  };
  for (const AttributeCase& c : cases) EXPECT_EQ(GetAttribute(c.name, c.tag), c.value) << c.tag;
}

}  // namespace
}  // namespace tavro
