// Page replacement: tags found once, each rendering replacing every occurrence of the tag's
// exact text in the page as it stands. The one-pass replacer against repeated replacing.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Expect.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace tavro {
namespace {

using Mode = TagReplacer::Mode;

TEST(TagReplacerTest, SameTagTwiceGetsTheFirstRenderingAtBothPlaces) {
  const std::string page = "<!--tavro:A/-->|<!--tavro:B/-->|<!--tavro:A/-->";
  TagReplacer replacer(page, TemplateCommon::FindTags(page));
  ASSERT_EQ(replacer.Tags().size(), 3u);
  std::vector<size_t> rendered;
  const std::string out = replacer.Replace([&](size_t i) {
    rendered.push_back(i);
    return "r" + std::to_string(i);
  });
  EXPECT_EQ(out, "r0|r1|r0");
  EXPECT_EQ(rendered, (std::vector<size_t>{0, 1, 2}));  // the third is rendered, then unused
}

TEST(TagReplacerTest, FirstModeRendersEachOccurrenceOnItsOwn) {
  const std::string page = "<!--tavro:A/-->|<!--tavro:A/-->";
  TagReplacer replacer(page, TemplateCommon::FindTags(page));
  EXPECT_EQ(replacer.Replace([](size_t i) { return "r" + std::to_string(i); }, Mode::First),
            "r0|r1");
}

TEST(TagReplacerTest, TagInsideABlockIsReplacedThereTooWhenItComesFirst) {
  // The standalone tag comes first: it is replaced inside the block as well, so the block's
  // text is gone and the block's rendering finds nothing to replace.
  const std::string page = "<!--tavro:X/--><!--tavro:L-->[<!--tavro:X/-->]<!--/tavro:L-->";
  TagReplacer replacer(page, TemplateCommon::FindTags(page));
  ASSERT_EQ(replacer.Tags().size(), 2u);
  EXPECT_EQ(replacer.Replace([](size_t i) { return i == 0 ? std::string("x") : "LIST"; }),
            "x<!--tavro:L-->[x]<!--/tavro:L-->");
}

TEST(TagReplacerTest, RenderingIsNotScannedForItsOwnTagButLaterTagsSeeIt) {
  const std::string page = "<!--tavro:A/-->|<!--tavro:B/-->";
  TagReplacer replacer(page, TemplateCommon::FindTags(page));
  // A renders A's own text and B's text: A's is not replaced again, B's is replaced by B.
  const std::string out = replacer.Replace([](size_t i) {
    return i == 0 ? std::string("<!--tavro:A/--><!--tavro:B/-->") : std::string("b");
  });
  EXPECT_EQ(out, "<!--tavro:A/-->b|b");
}

TEST(TagReplacerTest, TextThatBecomesATagAcrossARenderingIsReplacedByALaterTag) {
  // "<!--tavro:x" + rendering "/-->" forms a later tag's text.
  const std::string page = "<!--tavro:x<!--tavro:L-->in<!--/tavro:L--> <!--tavro:x/-->";
  TagReplacer replacer(page, {"<!--tavro:L-->in<!--/tavro:L-->", "<!--tavro:x/-->"});
  EXPECT_EQ(replacer.Replace([](size_t i) { return i == 0 ? std::string("/-->") : "X"; }), "X X");
}

// Pieces of text that make occurrences overlap, nest, and form across renderings.
std::string RandomPiece(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "<!--tavro:A/-->",
      "<!--tavro:a/-->",
      "<!--tavro:B x='1'/-->",
      "<!--tavro:L-->",
      "<!--/tavro:L-->",
      "<!--tavro:",
      "<!--ta",
      "vro:A/-->",
      "/-->",
      "-->",
      "x",
      "\n",
      " ",
      "<!--TAVRO:A/-->",
      "<!--tavro:A/--><!--tavro:A/-->",
  };
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  return kPieces[pick(rng)];
}

TEST(TagReplacerTest, AgreesWithRepeatedReplacingOnGeneratedPages) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 6000; ++round) {
    std::string page;
    const int pieces = 1 + round % 25;
    for (int i = 0; i < pieces; ++i) page += RandomPiece(rng);
    std::vector<std::string> tags = TemplateCommon::FindTags(page);
    if (round % 3 == 0) {
      tags.push_back("<!--tavro:A/-->");
      std::shuffle(tags.begin(), tags.end(), rng);
    }
    // Renderings: plain text, empty, the tag itself, other tags, pieces of tags.
    std::vector<std::string> renderings;
    for (size_t i = 0; i < tags.size(); ++i) {
      switch (rng() % 7) {
        case 0:
          renderings.push_back("");
          break;
        case 1:
          renderings.push_back(tags[i]);
          break;
        case 2:
          renderings.push_back(tags[rng() % tags.size()]);
          break;
        case 3:
          renderings.push_back(RandomPiece(rng) + RandomPiece(rng));
          break;
        default:
          renderings.push_back("<b>" + std::to_string(i) + "</b>");
      }
    }
    const auto render = [&](size_t i) { return renderings[i]; };
    for (Mode mode : {Mode::All, Mode::First}) {
      TagReplacer replacer(page, tags);
      const std::string expected = TagReplacer::ReplaceNaive(page, tags, render, mode);
      ASSERT_EQ(replacer.Replace(render, mode), expected)
          << "page: " << page << " mode " << (mode == Mode::All ? "all" : "first");
    }
  }
}

TEST(TagReplacerTest, TagsOfAnyFormAreReplacedToo) {
  // Texts that do not start like a tag are replaced by repeated replacing.
  TagReplacer replacer("a-b-a", {"a", "-"});
  EXPECT_EQ(replacer.Replace([](size_t i) { return i == 0 ? std::string("A") : "+"; }), "A+b+A");
}

TEST(TagReplacerTest, LargePageWithManyTags) {
  // 20,000 tags over about 2 MB, each distinct text replaced everywhere.
  std::string page;
  for (int i = 0; i < 20000; ++i) {
    page += "<p>text " + std::to_string(i) + " <!--tavro:ContentField FieldName='f" +
            std::to_string(i % 500) + "'/--></p>\n";
  }
  TagReplacer replacer(page, TemplateCommon::FindTags(page));
  ASSERT_EQ(replacer.Tags().size(), 20000u);
  const std::string out = replacer.Replace([&](size_t i) {
    return "[" + TemplateCommon::GetAttribute("FieldName", replacer.Tags()[i]) + "]";
  });
  EXPECT_EQ(out.find("<!--tavro:"), std::string::npos);
  EXPECT_NE(out.find("<p>text 501 [f1]</p>\n"), std::string::npos);
  EXPECT_NE(out.find("<p>text 19999 [f499]</p>\n"), std::string::npos);
}

// A rendering that holds copies of a later tag's text makes that tag's rendering land once
// per copy: the page grows with the square of the rendering.
TEST(TagReplacerTest, APageThatPassesItsLimitFailsBeforeItIsBuilt) {
  const std::string later = "<!--tavro:B n='1'/-->";
  const std::string page = "<!--tavro:A/-->" + later;
  std::string copies;
  for (int i = 0; i < 200; ++i) copies += later;
  const auto render = [&](size_t i) { return copies; };
  // 201 copies of 200 copies of the later tag's 20 bytes: about 800 KB.
  const int64_t grown = 201 * 200 * static_cast<int64_t>(later.size());

  for (Mode mode : {Mode::All, Mode::First}) {
    TagReplacer replacer(page, TemplateCommon::FindTags(page));
    {
      TemplateCommon::PageLimit limit(grown, "/templates/a.html");
      const std::string out = replacer.Replace(render, mode);
      EXPECT_EQ(out.size(), mode == Mode::All ? static_cast<size_t>(grown) : 2 * copies.size());
    }
    TemplateCommon::PageLimit limit(100'000, "/templates/a.html");
    if (mode == Mode::All) {
      test::ExpectCmsError([&] { replacer.Replace(render, mode); }, 9000, "PageLimit",
                           "pagelimit 设置的大小（100000 字节）：/templates/a.html");
      test::ExpectCmsError([&] { TagReplacer::ReplaceNaive(page, replacer.Tags(), render, mode); },
                           9000, "PageLimit", "100000");
    }
  }
}

TEST(TagReplacerTest, ReplacingStaysWithinThePageLimit) {
  const std::string text(1000, 'x');
  {
    TemplateCommon::PageLimit limit(10'000, "");
    EXPECT_EQ(TemplateCommon::ReplaceAll(text, "x", "yy").size(), 2000u);
    EXPECT_EQ(TemplateCommon::ReplaceAll(text, "x", "").size(), 0u);
    test::ExpectCmsError([&] { TemplateCommon::ReplaceAll(text, "x", std::string(11, 'y')); }, 9000,
                         "PageLimit", "10000");
    test::ExpectCmsError([&] { TemplateCommon::ReplaceFirst(text, "x", std::string(9002, 'y')); },
                         9000, "PageLimit");
    {
      TemplateCommon::PageLimit inner(100, "");
      test::ExpectCmsError([&] { TemplateCommon::ReplaceAll(text, "x", "yy"); }, 9000);
    }
    EXPECT_EQ(TemplateCommon::ReplaceAll(text, "x", "yy").size(), 2000u);  // the outer again
  }
  // Without a limit of its own a page may reach the default.
  EXPECT_EQ(TemplateCommon::ReplaceAll(text, "x", std::string(1000, 'y')).size(), 1'000'000u);
  test::ExpectCmsError([&] { TemplateCommon::ReplaceAll(text, "x", std::string(70'000, 'y')); },
                       9000, "PageLimit", std::to_string(TemplateCommon::kDefaultPageLimit));
}

}  // namespace
}  // namespace tavro
