// The page-number bar: links, the nine-page window, the drop-down list and file naming.

#include <gtest/gtest.h>

#include <string>

#include "platform/CmsError.h"
#include "support/Expect.h"
#include "template/T_PageCount.h"

namespace tavro {
namespace {

std::string Bar(const std::string& inner, int total, int current,
                const std::string& attributes = "", const std::string& base = "index.html",
                const std::string& path = "/news") {
  T_PageCount bar;
  bar.SetTotalPages(static_cast<int16_t>(total));
  bar.SetBasePath(path);
  bar.SetBaseFileName(base);
  bar.Init("<!--tavro:PageCount" + attributes + "-->" + inner + "<!--/tavro:PageCount-->");
  bar.SetCurrentPage(static_cast<int16_t>(current));
  return bar.Parse();
}

std::string Link(const std::string& file, const std::string& text,
                 const std::string& target = "_Self") {
  return "<a href=\"/news/" + file + "\" target=\"" + target + "\">" + text + "</a>";
}

struct WindowCase {
  int total, current, from, to;
};

TEST(PageCount, NinePageWindow) {
  const WindowCase cases[] = {
      {20, 10, 6, 14}, {20, 2, 1, 9}, {20, 19, 12, 20}, {20, 1, 1, 9}, {20, 20, 12, 20},
      {5, 3, 1, 5},    {9, 9, 1, 9},  {10, 6, 2, 10},   {1, 1, 1, 1},
  };
  for (const WindowCase& c : cases) {
    std::string expected;
    for (int n = c.from; n <= c.to; ++n) {
      const std::string file = n == 1 ? "index.html" : "index_" + std::to_string(n) + ".html";
      expected += n == c.current ? "<span class=\"cur\">" + std::to_string(n) + "</span>"
                                 : Link(file, std::to_string(n));
      expected += ' ';
    }
    EXPECT_EQ(Bar("<!--tavro:page/-->", c.total, c.current, " CurPageCss='cur'"), expected)
        << c.total << "/" << c.current;
  }
  // Without CurPageCss the current page is the bare number.
  EXPECT_EQ(Bar("<!--tavro:page/-->", 2, 1), "1 " + Link("index_2.html", "2") + " ");
}

TEST(PageCount, LinksOnFirstMiddleAndLastPage) {
  const std::string inner =
      "[<!--tavro:first/-->|<!--tavro:previous value='上页'/-->|<!--tavro:next/-->|"
      "<!--tavro:last value='最后'/-->]";
  EXPECT_EQ(Bar(inner, 3, 1),
            "[||" + Link("index_2.html", "后一页") + "|" + Link("index_3.html", "最后") + "]");
  // Page 2: previous and the first page both point to the base file itself.
  EXPECT_EQ(Bar(inner, 3, 2, " Target='_blank'"), "[" + Link("index.html", "首页", "_blank") + "|" +
                                                      Link("index.html", "上页", "_blank") + "|" +
                                                      Link("index_3.html", "后一页", "_blank") +
                                                      "|" + Link("index_3.html", "最后", "_blank") +
                                                      "]");
  EXPECT_EQ(Bar(inner, 3, 3),
            "[" + Link("index.html", "首页") + "|" + Link("index_2.html", "上页") + "||]");
  // One page: all four are empty.
  EXPECT_EQ(Bar(inner, 1, 1), "[|||]");
  // Default texts; LinkCss is read but writes no class.
  EXPECT_EQ(
      Bar("<!--tavro:first/--><!--tavro:previous/--><!--tavro:last/-->", 2, 2, " LinkCss='lnk'"),
      Link("index.html", "首页") + Link("index.html", "前一页"));
}

TEST(PageCount, CurrentTotalAndDropDown) {
  EXPECT_EQ(Bar("第<!--tavro:current/-->/<!--tavro:total/-->页", 4, 2), "第2/4页");
  EXPECT_EQ(Bar("<!--tavro:current/-->/<!--tavro:total/-->", 4, 2, " TextCss='t'"),
            "<span class=\"t\">2</span>/<span class=\"t\">4</span>");
  EXPECT_EQ(Bar("<!--tavro:goto/-->", 3, 2),
            "<select OnChange=\"window.location.href=this.value\">"
            "<option value=\"/news/index.html\">1</option>"
            "<option value=\"/news/index_2.html\" Selected=\"true\">2</option>"
            "<option value=\"/news/index_3.html\">3</option></select>");
  // Page 1 is never marked selected.
  EXPECT_EQ(Bar("<!--tavro:goto/-->", 2, 1, " TextCss='t'"),
            "<select class=\"t\" OnChange=\"window.location.href=this.value\">"
            "<option value=\"/news/index.html\">1</option>"
            "<option value=\"/news/index_2.html\">2</option></select>");
  // The same sub-tag twice: both places.
  EXPECT_EQ(Bar("<!--tavro:total/-->+<!--tavro:total/-->", 7, 1), "7+7");
}

TEST(PageCount, FileNamesOfPagedOutputs) {
  T_PageCount bar;
  bar.SetBasePath("/a/b/");
  bar.SetBaseFileName("a.b.html");
  bar.Init("");
  EXPECT_EQ(bar.BasePath(), "/a/b/");
  EXPECT_EQ(bar.FileName(1), "a.b.html");
  // The stem ends at the first dot; the extension is the second piece only.
  EXPECT_EQ(bar.FileName(2), "a_2.b");
  EXPECT_EQ(bar.Address(3), "/a/b/a_3.b");

  T_PageCount plain;
  plain.SetBasePath("/news");
  plain.SetBaseFileName("list.shtml");
  plain.Init("");
  EXPECT_EQ(plain.Address(1), "/news/list.shtml");
  EXPECT_EQ(plain.Address(12), "/news/list_12.shtml");
}

TEST(PageCount, BaseFileNameWithoutDotFails) {
  T_PageCount bar;
  bar.SetBaseFileName("index");
  test::ExpectCmsError(
      [&] { bar.Init("<!--tavro:PageCount--><!--tavro:page/--><!--/tavro:PageCount-->"); }, 9);
}

TEST(PageCount, OtherTextStaysAsWritten) {
  // A sub-tag with a colon in it is not one; other text and unknown sub-tags stay.
  EXPECT_EQ(Bar("<b>页码</b><!--tavro:next value='a:b'/--><!--tavro:unknown/-->", 2, 1),
            "<b>页码</b><!--tavro:next value='a:b'/--><!--tavro:unknown/-->");
  // CurPageCss read back after Init.
  T_PageCount bar;
  bar.SetBaseFileName("index.html");
  bar.Init("<!--tavro:PageCount CurPageCss='Now'--><!--/tavro:PageCount-->");
  EXPECT_EQ(bar.CurPageCss(), "now");
}

}  // namespace
}  // namespace tavro
