// The hand-written scanner against the regular expressions the markup is defined by, run by
// the regular-expression engine on many generated texts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "template/TemplateCommon.h"

namespace tavro {
namespace {

using namespace TemplateCommon;

// Texts built from the pieces that matter to the scanner. Line ends are LF only, the one line
// end both the engine and the scanner know.
std::string RandomText(std::mt19937& rng, int pieces) {
  // The lower-case opening and closing prefixes are listed twice each, so they are drawn twice as
  // often as their other-case forms. The table also mixes in escaped quotes, tabs, stray dashes
  // and slashes, and bare comment starts.
  static const char* const kPieces[] = {
      "<!--tavro:", "<!--TAVRO:", "<!--tavro:", "<!--/tavro:", "<!--/Tavro:", "<!--/tavro:",
      "a",          "A",          "b",          "-->",         "/-->",        "-",
      "/",          " ",          "\n",         "x='1'",       "'",           "\\'",
      "=",          ":",          "ab",         "a b",         "\t",          "<!--",
      "a='",        "ab = '",     "x\t=\t'",    "A='V'",       "b\\",         "' ",
  };
  // The distribution's bounds are inclusive, hence the count minus one.
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (int i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
  return text;
}

// Every pattern here ignores case, because the scanner accepts the prefix and the block names in
// any case.
Regex::Options Caseless() {
  Regex::Options o;
  o.ignoreCase = true;
  return o;
}

std::vector<std::string> Values(const std::vector<RegexMatch>& matches) {
  std::vector<std::string> v;
  for (const RegexMatch& m : matches) v.push_back(m.value);
  return v;
}

// In the first alternative, \1 makes the closing comment repeat the lazily captured name, so the
// shortest name that closes wins. In these patterns "." stops at a line end while [\s\S] crosses
// it.
TEST(ScannerRegexTest, FindTagsStripBlockAndOpeningTagAgreeWithThePatterns) {
  const Regex tags("<!--tavro:(.+?).*?-->[\\s\\S]*?<!--/tavro:\\1-->|<!--tavro:.+?/-->",
                   Caseless());
  const Regex block("<!--tavro:(.+?).*?-->([\\s\\S]*?)<!--/tavro:\\1-->", Caseless());
  const Regex opening("<!--tavro:.*?-->", Caseless());
  // A fixed seed keeps failures reproducible; texts grow from 4 to 43 pieces and then start again.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(rng, 4 + round % 40);
    ASSERT_EQ(FindTags(text), Values(tags.FindAll(text))) << text;
    // StripBlock must equal replacing each block by its inner part, which is capture group 2.
    ASSERT_EQ(StripBlock(text), block.ReplaceAll(text, "$2")) << text;
    RegexMatch first;
    // With no opening comment, OpeningTag answers the empty string.
    const std::string expected = opening.FindFirst(text, first) ? first.value : "";
    ASSERT_EQ(OpeningTag(text), expected) << text;
  }
}

TEST(ScannerRegexTest, TagNameAgreesWithThePattern) {
  const Regex opening("<!--tavro:.*?-->", Caseless());
  // A colon and non-blanks, followed by a blank, a slash or a dash; \S+ is greedy. For example,
  // ":List- Number" matches ":List-" and is cut at the first dash to ":list", while ":a-b Number"
  // keeps ":a-b".
  const Regex name(":\\S+(?=[ ])|:\\S+(?=[/])|:\\S+(?=[-])", Caseless());
  std::mt19937 rng(7);
  int named = 0, failed = 0;
  for (int round = 0; round < 4000; ++round) {
    // Every text is wrapped in an opening comment, so a failure comes only from the name rule.
    const std::string text = "<!--tavro:" + RandomText(rng, 1 + round % 12) + "-->";
    RegexMatch op, m;
    std::string expected;
    bool ok = opening.FindFirst(text, op) && name.FindFirst(op.value, m);
    if (ok) {
      expected = m.value;
      if (!expected.empty() && expected.back() == '-')
        expected = expected.substr(0, expected.find('-'));
      expected = Ascii::Lower(expected);
    }
    // TagName must throw CmsError number 5 exactly when the pattern finds no name. Both counters
    // must pass 100, so both paths are really exercised.
    try {
      const std::string got = TagName(text);
      ASSERT_TRUE(ok) << text;
      ASSERT_EQ(got, expected) << text;
      ++named;
    } catch (const CmsError& e) {
      ASSERT_FALSE(ok) << text;
      ASSERT_EQ(e.Number(), 5);
      ++failed;
    }
  }
  EXPECT_GT(named, 100);
  EXPECT_GT(failed, 100);
}

TEST(ScannerRegexTest, GetAttributeAgreesWithThePattern) {
  const Regex opening("<!--tavro:.*?-->", Caseless());
  std::mt19937 rng(99);
  for (const char* attr : {"a", "x", "ab"}) {
    // The value's last character must not be a backslash, so \' does not end it and an empty ''
    // reads on to the next quote.
    const Regex pattern(std::string(attr) + "\\s*=\\s*'([\\S\\s]*?[^\\\\])'", Caseless());
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
      // The tag name T and a blank put the random pieces inside the opening comment, where
      // attributes are read.
      const std::string text = "<!--tavro:T " + RandomText(rng, 2 + round % 10) + "/-->";
      RegexMatch op, m;
      std::string expected;
      if (opening.FindFirst(text, op) && pattern.FindFirst(op.value, m)) {
        expected = Ascii::Lower(m.groups[0]);
        ++found;
      }
      ASSERT_EQ(GetAttribute(attr, text), expected) << attr << " in " << text;
    }
    EXPECT_GT(found, 50) << attr;
  }
}

// Letters outside ASCII in the names of blocks: the engine compares the back-reference
// without regard to case for them too.
TEST(ScannerRegexTest, BlockNamesOutsideAsciiAgreeWithThePattern) {
  // Cased pairs, a titlecase letter and a caseless Han character, to test case-blind name matching
  // beyond ASCII.
  static const char* const kPieces[] = {
      "<!--tavro:", "<!--/tavro:", "<!--/TAVRO:", "-->", "/-->", " ", "\n", "a", "É", "é", "Ж",
      "ж",          "Ä",           "ä",           "中",  "Ω",    "ω", "Ǆ",  "ǆ", "ǅ", "-", "x",
  };
  const Regex tags("<!--tavro:(.+?).*?-->[\\s\\S]*?<!--/tavro:\\1-->|<!--tavro:.+?/-->",
                   Caseless());
  const Regex block("<!--tavro:(.+?).*?-->([\\s\\S]*?)<!--/tavro:\\1-->", Caseless());
  std::mt19937 rng(1452);
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  int blocks = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    for (int i = 0, n = 4 + round % 30; i < n; ++i) text += kPieces[pick(rng)];
    const std::vector<std::string> expected = Values(tags.FindAll(text));
    ASSERT_EQ(FindTags(text), expected) << text;
    ASSERT_EQ(StripBlock(text), block.ReplaceAll(text, "$2")) << text;
    // Blocks whose closing comment writes the name in other letters than the opening.
    for (const std::string& t : expected) {
      if (t.find("<!--/") == std::string::npos) continue;
      const size_t colon = t.rfind(':');
      // The closing name runs from the last colon to just before the trailing "-->"; offset 10
      // skips "<!--tavro:". For example, "<!--tavro:É-->x<!--/tavro:é-->" compares "É" with "é"
      // and counts.
      const std::string closing = t.substr(colon + 1, t.size() - colon - 4);
      blocks += t.compare(10, closing.size(), closing) != 0;
    }
  }
  // More than 100 blocks must close with a name spelled in different letters from the opening.
  EXPECT_GT(blocks, 100);
}

TEST(ScannerRegexTest, BlockNamesMatchInAnyLetterCase) {
  struct Case {
    const char* text;
    bool block;
  };
  // Case folding pairs É with é and Ж with ж, but it never drops an accent (É against e) or maps
  // 新闻 to 新聞. In those cases no block forms, and the opening lacks "/-->", so nothing is found.
  const Case cases[] = {
      {"<!--tavro:É-->x<!--/tavro:é-->", true},
      {"<!--tavro:é-->x<!--/tavro:É-->", true},
      {"<!--tavro:Жук n='1'-->x<!--/tavro:жУК-->", true},
      {"<!--tavro:ΣΟΦΙΑ-->x<!--/tavro:σοφια-->", true},
      {"<!--tavro:新闻É-->x<!--/tavro:新闻é-->", true},
      {"<!--tavro:É-->x<!--/tavro:e-->", false},
      {"<!--tavro:新闻-->x<!--/tavro:新聞-->", false},
  };
  const Regex tags("<!--tavro:(.+?).*?-->[\\s\\S]*?<!--/tavro:\\1-->|<!--tavro:.+?/-->",
                   Caseless());
  for (const Case& c : cases) {
    const std::vector<std::string> found = FindTags(c.text);
    EXPECT_EQ(found, Values(tags.FindAll(c.text))) << c.text;
    if (c.block) {
      EXPECT_EQ(found, std::vector<std::string>{c.text});
      EXPECT_EQ(StripBlock(c.text), "x");
    } else {
      EXPECT_TRUE(found.empty()) << c.text;
      EXPECT_EQ(StripBlock(c.text), c.text);
    }
  }
}

}  // namespace
}  // namespace tavro
