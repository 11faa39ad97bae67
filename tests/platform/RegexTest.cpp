/*
 * Exercises the Regex wrapper: patterns compiled with Options for case, global replacement,
 * multiline anchors and dot-matches-newline, then searched with Test, FindFirst and FindAll or
 * rewritten with Replace and ReplaceAll. Matches report byte positions, the whole match in value
 * and one groups entry per capture group. ECMAScript forms, UTF-8 subjects with stray bytes, empty
 * matches, dollar replacement forms and compile errors are covered case by case. The two template
 * tag patterns recur through the tests, including on pages of about 10 MB and from several threads
 * sharing one const Regex.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "support/Expect.h"

namespace tavro {
namespace {

// Passing true also turns on global, so Replace with these options rewrites every match.
Regex::Options Caseless(bool global = false) {
  Regex::Options o;
  o.ignoreCase = true;
  o.global = global;
  return o;
}

Regex::Options Global() {
  Regex::Options o;
  o.global = true;
  return o;
}

// Group 1 is the tag name and group 2 the attributes, taken lazily up to the first "/-->"; in the
// block form \1 requires the closing tag to repeat the opening name.
const char* kSingleTag = R"(<!--tavro:(\w+)([\s\S]*?)/-->)";
const char* kBlockTag = R"(<!--tavro:(\w+)([\s\S]*?)-->([\s\S]*?)<!--/tavro:\1-->)";

TEST(RegexMatch, LazyQuantifierStopsAtTheFirstEnd) {
  Regex re(kSingleTag);
  const std::string page = "<p><!--tavro:field name=\"Title\" /--> and <!--tavro:date /--></p>";
  auto all = re.FindAll(page);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].value, "<!--tavro:field name=\"Title\" /-->");
  // Positions are byte offsets: "<p>" is 3 bytes, so the first tag starts at 3.
  EXPECT_EQ(all[0].position, 3u);
  EXPECT_EQ(all[0].groups, (std::vector<std::string>{"field", " name=\"Title\" "}));
  EXPECT_EQ(all[1].groups[0], "date");
}

TEST(RegexMatch, CaselessBackReferenceClosesTheBlock) {
  Regex re(kBlockTag, Caseless());
  const std::string page =
      "head <!--tavro:list channel=\"3\"--><li>{title}</li><!--/TAVRO:List--> tail";
  RegexMatch m;
  ASSERT_TRUE(re.FindFirst(page, m));
  // "head " is 5 bytes, and with ignoreCase the back-reference accepts "List" written as
  // "TAVRO:List".
  EXPECT_EQ(m.position, 5u);
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0], "list");
  EXPECT_EQ(m.groups[1], " channel=\"3\"");
  EXPECT_EQ(m.groups[2], "<li>{title}</li>");
  EXPECT_TRUE(m.value.ends_with("<!--/TAVRO:List-->"));

  // Without ignoreCase the differently written closing tag does not close it.
  EXPECT_FALSE(Regex(kBlockTag).Test(page));
  // A closing tag of another name does not close it either.
  EXPECT_FALSE(re.Test("<!--tavro:list--> x <!--/tavro:menu-->"));
}

TEST(RegexMatch, CaselessCoversChineseTextAndNonAscii) {
  // Case folding reaches beyond ASCII, so Ä matches ä, while Chinese text, having no case, matches
  // itself.
  Regex re("ÄBC", Caseless());
  EXPECT_TRUE(re.Test("xxäbcxx"));
  EXPECT_TRUE(Regex("中文", Caseless()).Test("这是中文"));
}

TEST(RegexMatch, LookAheadAndOptions) {
  EXPECT_TRUE(Regex(R"(\d+(?=px))").Test("width: 12px"));
  RegexMatch m;
  ASSERT_TRUE(Regex(R"(\d+(?!px))").FindFirst("12px 30em", m));
  EXPECT_EQ(m.value, "1");  // "12" is followed by px, so the engine backs off to "1"
  // Forbidding both a digit and "p" after the run leaves no prefix of "12" to back off to, so the
  // first match is "30", which is followed by "e".
  ASSERT_TRUE(Regex(R"(\d+(?![\dp]))").FindFirst("12px 30em", m));
  EXPECT_EQ(m.value, "30");

  Regex::Options multi;
  multi.multiline = true;
  // With multiline, ^ also matches after each newline, so both "b" lines count; without it, ^
  // matches only at the very start.
  EXPECT_EQ(Regex("^b", multi).FindAll("a\nb\nb").size(), 2u);
  EXPECT_FALSE(Regex("^b").Test("a\nb"));
  EXPECT_FALSE(Regex("a$").Test("a\n"));  // "$" is the very end without multiline

  Regex::Options dotAll;
  dotAll.dotAll = true;
  EXPECT_FALSE(Regex("a.b").Test("a\nb"));
  EXPECT_TRUE(Regex("a.b", dotAll).Test("a\nb"));
}

TEST(RegexMatch, EcmaScriptForms) {
  EXPECT_TRUE(Regex(R"(\u4e2d)").Test("中"));
  EXPECT_TRUE(Regex(R"(\x41)").Test("A"));
  // [^] matches any character, newline included, even without dotAll.
  EXPECT_TRUE(Regex(R"(a[^]b)").Test("a\nb"));
  // A back-reference to a group that took no part matches the empty string.
  EXPECT_TRUE(Regex(R"((x)?y\1z)").Test("yz"));
}

TEST(RegexMatch, GroupsThatTookNoPartAreEmpty) {
  RegexMatch m;
  ASSERT_TRUE(Regex("(a)|(b)").FindFirst("b", m));
  // Group 1 took no part, so its entry is an empty string rather than missing.
  EXPECT_EQ(m.groups, (std::vector<std::string>{"", "b"}));
}

TEST(RegexMatch, FindFirstFromAnOffset) {
  Regex re(R"(\d+)");
  RegexMatch m;
  // The offset is a byte index where the search begins, and the position found is still counted
  // from the start of the subject; an offset at or past the end gives no match instead of an
  // error.
  ASSERT_TRUE(re.FindFirst("a1b22c333", m, 3));
  EXPECT_EQ(m.value, "22");
  EXPECT_EQ(m.position, 3u);
  EXPECT_FALSE(re.FindFirst("a1b22c333", m, 9));
  EXPECT_FALSE(re.FindFirst("a1b22c333", m, 100));
}

TEST(RegexMatch, InvalidUtf8InTheSubjectIsTolerated) {
  const std::string subject =
      "ab\xFF\xFE"
      "cd\xC3 中文";
  RegexMatch m;
  ASSERT_TRUE(Regex("cd").FindFirst(subject, m));
  // "ab" plus the two stray bytes make 4 bytes before "cd".
  EXPECT_EQ(m.position, 4u);
  EXPECT_TRUE(Regex("中文$").Test(subject));
  // One empty match before each of the 10 characters (stray bytes count one each) and at the end.
  EXPECT_EQ(Regex("x*").ReplaceAll(subject, "-").size(), subject.size() + 11);
}

TEST(RegexReplace, DollarForms) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* result;
  };
  // $n names a group only if it exists; two digits are preferred ($11, $10), a missing two-digit
  // group falls back to one digit ($12 becomes group 1 then "2"), and $0, $3 or a lone $ are
  // copied literally.
  const Case cases[] = {
      {R"((\w+)@(\w+))", "mail: joe@site now", "$2 at $1", "mail: site at joe now"},
      {R"(\d+)", "a12b", "[$&]", "a[12]b"},
      {R"(\d+)", "a12b", "$$", "a$b"},
      {R"(\d+)", "a12b", "$", "a$b"},
      {R"((\d)(\d))", "a12b", "$3$0$", "a$3$0$b"},  // no such groups: written as they are
      {R"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k))", "abcdefghijk", "$11$10$1", "kja"},
      {R"((a)(b))", "ab", "$12", "a2"},  // no group 12: group 1 then "2"
      {R"((x)?y)", "y", "[$1]", "[]"},
      {"中", "中文", "<$&>", "<中>文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Regex(c.pattern).Replace(c.subject, c.replacement), c.result);
  }
}

TEST(RegexReplace, GlobalOrFirst) {
  const std::string subject = "a1 b2 c3";
  EXPECT_EQ(Regex(R"(\d)").Replace(subject, "#"), "a# b2 c3");
  EXPECT_EQ(Regex(R"(\d)", Global()).Replace(subject, "#"), "a# b# c#");
  EXPECT_EQ(Regex(R"(\d)").ReplaceAll(subject, "#"), "a# b# c#");
  // With no match the subject comes back unchanged.
  EXPECT_EQ(Regex(R"(x)", Global()).Replace(subject, "#"), subject);
  EXPECT_EQ(Regex(R"(<!--tavro:(\w+)-->)", Caseless(true))
                .Replace("<!--TAVRO:a--><!--tavro:B-->", "[$1]"),
            "[a][B]");
}

TEST(RegexReplace, EmptyMatchesEnd) {
  // After an empty match the scan moves on by one character: "baaa" gives empty at 0, then "aaa"
  // at 1, then empty at the end, which is "-b--"; an empty match may follow right after a
  // non-empty one.
  EXPECT_EQ(Regex("x*").ReplaceAll("abc", "-"), "-a-b-c-");
  EXPECT_EQ(Regex("a*").ReplaceAll("baaa", "-"), "-b--");
  // The step past an empty match is one whole UTF-8 character, so the two Chinese characters are
  // never split.
  EXPECT_EQ(Regex("").ReplaceAll("中文", "|"), "|中|文|");
  EXPECT_EQ(Regex("(?=b)").ReplaceAll("abab", "^"), "a^ba^b");
  EXPECT_EQ(Regex("x*").FindAll("").size(), 1u);
  // Tracing "a12b": empty at 0, "12" at 1, empty at 3 before "b", empty at 4 at the end.
  auto all = Regex(R"(\d*)").FindAll("a12b");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].value, "");
  EXPECT_EQ(all[1].value, "12");
  EXPECT_EQ(all[1].position, 1u);
  EXPECT_EQ(all[2].position, 3u);
  EXPECT_EQ(all[3].position, 4u);
}

TEST(RegexErrors, CompileErrorsCarryMessageAndPattern) {
  for (const char* pattern : {"(abc", "a{2,1}", "[z-a]", "*a", "(?<", "a)"}) {
    SCOPED_TRACE(pattern);
    {
      // Each bad pattern throws a CmsError with InvalidArgument, whose description holds the
      // pattern and more explanation than the pattern alone.
      const CmsError e = test::ExpectCmsError([&] { Regex re(pattern); }, ErrNo::InvalidArgument);
      EXPECT_NE(e.Description().find(pattern), std::string::npos);
      EXPECT_GT(e.Description().size(), std::string(pattern).size() + 10);
    }
  }
}

TEST(RegexEscape, EscapedTextMatchesItself) {
  const std::string text = R"(a.b*c+d?e^f$g|h(i)j[k]l{m}n\o/p-q 中)";
  const std::string escaped = Regex::Escape(text);
  // Every punctuation mark that has a meaning in a pattern is escaped, / and - as well, while
  // letters, spaces and Chinese pass unchanged.
  EXPECT_EQ(escaped, R"(a\.b\*c\+d\?e\^f\$g\|h\(i\)j\[k\]l\{m\}n\\o\/p\-q 中)");
  RegexMatch m;
  ASSERT_TRUE(Regex(escaped).FindFirst("xx" + text + "yy", m));
  EXPECT_EQ(m.value, text);
  EXPECT_EQ(m.position, 2u);
}

TEST(RegexLarge, TemplateTagsOnATenMegabytePage) {
  // About 10 MB of text with a tag every 100 KB or so.
  const std::string filler = "<p>新闻内容 news text -- > < ! - / -</p>\n";
  // Each round appends 2700 filler lines of 45 bytes, about 120 KB, then one tag, until the page
  // reaches 10 MiB; the filler's stray "--", "<", "!" and "/" tempt the lazy scans without
  // completing a tag. The page and its tag count are returned.
  auto makePage = [&](auto&& addTag) {
    std::string page;
    int tags = 0;
    while (page.size() < 10 * 1024 * 1024) {
      for (int i = 0; i < 2700; ++i) page += filler;
      addTag(page, tags++);
    }
    return std::pair(page, tags);
  };

  auto [singlesPage, singleCount] = makePage([](std::string& page, int n) {
    page += "<!--tavro:field name=\"t" + std::to_string(n) + "\" /-->";
  });
  ASSERT_GE(singlesPage.size(), 10u * 1024 * 1024);
  Regex single(kSingleTag, Caseless(true));
  auto singles = single.FindAll(singlesPage);
  ASSERT_EQ(static_cast<int>(singles.size()), singleCount);
  EXPECT_EQ(singles.back().groups[1], " name=\"t" + std::to_string(singleCount - 1) + "\" ");
  auto expected = makePage([](std::string& page, int n) { page += "[field]"; }).first;
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 10 MB strings.
  EXPECT_TRUE(single.Replace(singlesPage, "[$1]") == expected);

  auto [blocksPage, blockCount] = makePage([](std::string& page, int n) {
    page +=
        "<!--tavro:list rows=\"" + std::to_string(n) + "\"--><li>{title}</li><!--/TAVRO:LIST-->";
  });
  Regex block(kBlockTag, Caseless(true));
  auto blocks = block.FindAll(blocksPage);
  ASSERT_EQ(static_cast<int>(blocks.size()), blockCount);
  for (const RegexMatch& m : blocks) EXPECT_EQ(m.groups[2], "<li>{title}</li>");
  EXPECT_EQ(blocks.back().groups[1], " rows=\"" + std::to_string(blockCount - 1) + "\"");

  // One block around the whole page: the lazy scan crosses 10 MB within one match.
  const std::string spanning = "<!--tavro:all-->" + singlesPage + "<!--/tavro:ALL-->";
  RegexMatch m;
  ASSERT_TRUE(block.FindFirst(spanning, m));
  EXPECT_EQ(m.groups[0], "all");
  EXPECT_EQ(m.value.size(), spanning.size());
  // An opening tag that is never closed is no match.
  std::string plain;
  while (plain.size() < 5'000'000) plain += filler;
  // The lazy body scans 5 MB for a closing tag that never comes, and Test must answer false.
  EXPECT_FALSE(block.Test("<!--tavro:all-->" + plain));

  // A group repeated once per character nests deeper than the JIT stack allows.
  const std::string letters(2'000'000, 'a');
  // The match must still succeed and cover all 2,000,000 bytes.
  ASSERT_TRUE(Regex("^(?:a|b)*$").FindFirst(letters, m));
  EXPECT_EQ(m.value.size(), letters.size());
}

TEST(RegexThreads, OneRegexServesSeveralThreads) {
  // The one const Regex is used by four threads at once; each thread adds only to its own slot of
  // counts, and every FindAll must still find all 200 blocks.
  const Regex re(kBlockTag, Caseless(true));
  std::string page;
  for (int i = 0; i < 200; ++i) page += "x <!--tavro:a--> body <!--/tavro:A--> y ";
  std::vector<size_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) counts[t] += re.FindAll(page).size();
    });
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, 200u * 20);
}

}  // namespace
}  // namespace tavro
