// The template checker: small templates and what it tells about them, with line and column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "template/TemplateCheck.h"

namespace tavro {
namespace {

using TemplateCheck::Finding;

// "line:column: message" of each finding, for comparing whole lists at once.
std::vector<std::string> Lines(const std::vector<Finding>& found) {
  // Findings stay in the order the checker gives them.
  std::vector<std::string> lines;
  for (const Finding& f : found) {
    lines.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message);
  }
  return lines;
}

// kind picks the page checks (channel, detail, index or additive); an empty kind leaves them out
// and keeps only the markup checks.
struct CheckCase {
  const char* name;
  std::string kind;
  std::string text;
  std::vector<std::string> found;
};

class TemplateCheckTest : public ::testing::TestWithParam<CheckCase> {};

// The file name passed in must be carried onto every finding.
TEST_P(TemplateCheckTest, Finds) {
  const CheckCase& c = GetParam();
  const auto found = TemplateCheck::CheckText(c.text, "t.html", c.kind);
  EXPECT_EQ(Lines(found), c.found);
  for (const Finding& f : found) EXPECT_EQ(f.file, "t.html");
}

// Lines and columns start at 1, and columns count characters, not bytes: "标题：" is three
// characters, so the tag sits at column 4. CRLF, CR and LF each end one line. A closing comment
// with the wrong name is reported where it stands, at 2:27 after the 26 characters of
// "<!--tavro:ContentField/-->". In the same way, Target is at 1:31: Cols starts at 22 and
// "Cols=\"8\" " is nine characters. When two findings share a position, the unsupported-tag
// finding comes before the unclosed-block one.
INSTANTIATE_TEST_SUITE_P(
    Markup, TemplateCheckTest,
    ::testing::Values(
        CheckCase{"CleanPagesOfEachKind",
                  "channel",
                  "<title><!--tavro:ChannelField/--></title>\n"
                  "<!--tavro:List Number='2'--><li><!--tavro:ContentField FieldName='title'/-->"
                  " <!--tavro:ChannelField Type='downchannel'/--></li><!--/tavro:List-->\n"
                  "<!--tavro:PageCount CurPageCss='cur'--><!--tavro:previous value='<'/-->"
                  "<!--tavro:page/--><!--tavro:goto/--><!--/tavro:PageCount-->\n"
                  "<!-- an ordinary comment --><!--TAVRO:position/-->",
                  {}},
        CheckCase{"CleanDetailPage",
                  "detail",
                  "<h1><!--tavro:ContentField/--></h1><!--tavro:CustomField FieldName='price'/-->\n"
                  "<!--tavro:ContentField FieldName='content'/-->\n"
                  "<!--tavro:Correlation AutoSearch='true'--><!--tavro:ContentField/-->"
                  "<!--/tavro:Correlation-->",
                  {}},
        CheckCase{"CleanSqlList",
                  "index",
                  "<!--tavro:SqlTopList SqlText='select title from article where a=\"b\"'-->"
                  "<!--tavro:SqlField FieldName='0'/--><!--/tavro:SqlTopList-->",
                  {}},
        CheckCase{"BlockNotClosed",
                  "",
                  "<ul>\n  <!--tavro:List Number='2'--><li><!--tavro:ContentField/--></li>\n</ul>",
                  {"2:3: 块 List 未闭合：缺少 <!--/tavro:List-->"}},
        CheckCase{"BlockClosedByAnotherName",
                  "",
                  "<!--tavro:TopList-->x\n<!--tavro:ContentField/--><!--/tavro:List-->",
                  {"2:27: 块 TopList（第 1 行）由 <!--/tavro:List--> 结束，名称不同：发布时它不成"
                   "为块；应写作 <!--/tavro:TopList-->"}},
        CheckCase{"InnerBlockNotClosedBeforeOuterCloses",
                  "",
                  "<!--tavro:PageCount-->\n<!--tavro:List-->\n<!--/tavro:PageCount-->",
                  {"2:1: PageCount 块中不支持 List 标记：它原样留在生成的页面中",
                   "2:1: 块 List 未闭合：缺少 <!--/tavro:List-->"}},
        CheckCase{
            "ClosingWithoutOpening",
            "",
            "a<!--/tavro:TopList-->",
            {"1:2: 多余的结束标记 <!--/tavro:TopList-->：前面没有对应的 <!--tavro:TopList…-->"}},
        CheckCase{"ClosingOfASingleTag",
                  "detail",
                  "<!--tavro:Position/--><!--/tavro:Position-->",
                  {"1:23: 多余的结束标记 <!--/tavro:Position-->：Position 是单标记，以“/-->”结尾，"
                   "没有结束标记"}},
        CheckCase{"SingleTagWithoutSlash",
                  "detail",
                  "<p>\n<!--tavro:ContentField FieldName='author'--></p>",
                  {"2:1: 标记 ContentField 缺少结尾的“/”：应写作 <!--tavro:ContentField …/-->"}},
        CheckCase{"BlockWrittenAsSingle",
                  "index",
                  "<!--tavro:TopList Number='5'/-->",
                  {"1:1: TopList 是块标记，应写作 <!--tavro:TopList …-->…<!--/tavro:TopList-->"}},
        CheckCase{"DoubleQuotedAttributes",
                  "",
                  "<!--tavro:Navigation Cols=\"8\" Target = \"_self\"/-->",
                  {"1:22: 属性 Cols 的值写在双引号中，不会被读取：请用单引号，写作 Cols='8'",
                   "1:31: 属性 Target 的值写在双引号中，不会被读取：请用单引号，写作 "
                   "Target='_self'"}},
        CheckCase{"EmptyQuotedValue",
                  "",
                  "<!--tavro:Position Split='' Target='_self'/-->",
                  {"1:20: 属性 Split 的值为空（''）：不会读作空值，而是读到下一个单引号为止；"
                   "不需要时请省略这个属性"}},
        CheckCase{"ColumnsCountCharacters",
                  "",
                  "标题：<!--tavro:Lsit-->x<!--/tavro:Lsit-->",
                  {"1:4: 未知标记 Lsit，是否为 List？"}},
        CheckCase{"UnknownNamesWithAndWithoutANearOne",
                  "",
                  "<!--tavro:Content/-->\n<!--tavro:Navigatoin/-->\n<!--tavro:Weather/-->",
                  {"1:1: 未知标记 Content，是否为 ContentField？",
                   "2:1: 未知标记 Navigatoin，是否为 Navigation？", "3:1: 未知标记 Weather"}},
        CheckCase{"LineBreakAfterTheName",
                  "channel",
                  "<!--tavro:List\nNumber='2'--><!--/tavro:List-->",
                  {"1:1: 标记 List 没有写在一行之内：发布时不会被识别，原样留在页面中（名称和“-->”"
                   "之间不能换行）"}},
        CheckCase{"TabAfterTheName",
                  "",
                  "<!--tavro:ChannelField\tFieldName='channelpath'/-->",
                  {"1:1: 标记名 ChannelField 之后须是空格、“/”或“-”：发布时读不出这个标记的名称，"
                   "生成页面出错（错误 5）"}},
        CheckCase{"UnterminatedComment",
                  "",
                  "<p>\n<!--tavro:Position",
                  {"2:1: 标记 Position 没有结尾的“-->”：发布时不会被识别"}},
        CheckCase{"NoName",
                  "",
                  "<!--tavro: List-->",
                  {"1:1: 标记缺少名称：“<!--tavro:”之后应紧跟标记名"}},
        CheckCase{
            "TagsTheIndexPageDoesNotAccept",
            "index",
            "<!--tavro:List--><!--tavro:ContentField/--><!--/tavro:List-->\n"
            "<!--tavro:ContentField/-->",
            {"1:1: 站点首页不支持 List 标记：页面中会显示“在站点首页模板中不支持中[:list]标签！！”",
             "2:1: 站点首页不支持 ContentField 标记：页面中会显示“在站点首页模板中不支持中"
             "[:contentfield]标签！！”（ContentField 在这里只能用在列表块之中）"}},
        CheckCase{"TagsTheChannelPageDoesNotAccept",
                  "channel",
                  "<!--tavro:SqlTopList SqlText='select 1'--><!--/tavro:SqlTopList-->",
                  {"1:1: 频道首页不支持 SqlTopList 标记：页面中会显示“在频道首页中不支持"
                   "[:sqltoplist]标签！！！”"}},
        CheckCase{
            "TagsTheArticlePageDoesNotAccept",
            "detail",
            "<!--tavro:TopList--><!--/tavro:TopList--><!--tavro:Navigation/-->",
            {"1:1: 详细页不支持 TopList 标记：页面中会显示“在详细页中不支持[:toplist]标签！！！”",
             "1:42: 详细页不支持 Navigation 标记：页面中会显示“在详细页中不支持[:navigation]"
             "标签！！！”"}},
        CheckCase{"TagsTheExtraPageDoesNotAccept",
                  "additive",
                  "<!--tavro:Additive AdditiveName='x'/-->",
                  {"1:1: 附带页面不支持 Additive 标记：页面中会显示“在站点首页模板中不支持 "
                   ":additive 标签”"}},
        CheckCase{"WithoutAKindThePageChecksAreLeftOut",
                  "",
                  "<!--tavro:List--><!--/tavro:List--><!--tavro:SqlTopList SqlText='x'-->"
                  "<!--/tavro:SqlTopList--><!--tavro:ContentField/-->",
                  {}},
        CheckCase{"TagsInsideLists",
                  "",
                  "<!--tavro:TopList--><!--tavro:Navigation/--><!--tavro:SqlField FieldName='x'/-->"
                  "<!--/tavro:TopList-->\n"
                  "<!--tavro:SqlTopList SqlText='x'--><!--tavro:ContentField/-->"
                  "<!--/tavro:SqlTopList-->",
                  {"1:21: TopList 块中不支持 Navigation 标记：它原样留在生成的页面中",
                   "1:45: TopList 块中不支持 SqlField 标记：它原样留在生成的页面中",
                   "2:36: SqlTopList 块中不支持 ContentField 标记：它原样留在生成的页面中"}},
        CheckCase{
            "PageBarSubTags",
            "",
            "<!--tavro:PageCount--><!--tavro:frist/--><!--tavro:next value='下:页'/-->"
            "<!--/tavro:PageCount-->\n<!--tavro:page/-->\n<!--tavro:SqlField/-->",
            {"1:23: 未知标记 frist，是否为 first？",
             "1:42: PageCount 中的 next 含有“:”，不会被识别，原样留在页面中",
             "2:1: page 只能用在 PageCount 块之中", "3:1: SqlField 只能用在 SqlTopList 块之中"}},
        CheckCase{"SeveralListsOnAChannelPage",
                  "channel",
                  "<!--tavro:List-->a<!--/tavro:List-->\n<!--tavro:List-->b<!--/tavro:List-->",
                  {"1:1: 频道首页有多个 List 块：只有最后一个填入文章，这一个原样留在页面中"}},
        CheckCase{"PageBarWithoutListOnAChannelPage",
                  "channel",
                  "<!--tavro:PageCount--><!--tavro:page/--><!--/tavro:PageCount-->",
                  {"1:1: PageCount 块没有 List 块配合：它原样留在页面中"}},
        CheckCase{"LineEndsOfEveryKind",
                  "",
                  "a\r\nb\rc\n<!--tavro:Positon/-->",
                  {"4:1: 未知标记 Positon，是否为 Position？"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(TemplateCheckBytes, TellsBytesOutsideTheCodePage) {
  // "标题" in GB2312, then a byte no GB2312 character starts with, on line 2.
  const std::string bytes = Codepage::FromUtf8("标题\n<p>", "GB2312") + "\xFF" + "</p>";
  const auto found = TemplateCheck::CheckBytes(bytes, "GB2312", "t.html", "");
  EXPECT_EQ(Lines(found), std::vector<std::string>{"2:4: 这里的字节不是站点代码页 GB2312 的文字"});
}

TEST(TemplateCheckBytes, TellsUtf8TextOnASiteOfAnotherCodePage) {
  const std::string text = "<p>\n  标题<!--tavro:Lsit/-->";
  // The UTF-8 warning points at the first non-ASCII character, at column 3 after two blanks. The
  // markup check still runs on the decoded text, so the tag after the two characters of 标题 is at
  // column 5.
  const auto found = TemplateCheck::CheckBytes(text, "GB2312", "t.html", "");
  EXPECT_EQ(Lines(found),
            (std::vector<std::string>{
                "2:3: 文件是 UTF-8 编码的文本，而站点的代码页是 GB2312：生成的页面会是乱码（请以 "
                "GB2312 保存模板，或在文件开头加上 UTF-8 字节顺序标记）",
                "2:5: 未知标记 Lsit，是否为 List？"}));
}

TEST(TemplateCheckBytes, ReadsTheCodePageAndAByteOrderMark) {
  const std::string markup = "中文<!--tavro:ContentField FieldName='title'-->";
  const std::string expected =
      "1:3: 标记 ContentField 缺少结尾的“/”：应写作 <!--tavro:ContentField …/-->";
  // The same markup in GB2312, UTF-8 with a byte order mark, plain UTF-8 and BIG5 must give the
  // same finding at column 3. The mark is not counted as a column, and with it a UTF-8 file on a
  // GB2312 site is not reported.
  for (const auto& [bytes, codePage] : std::vector<std::pair<std::string, std::string>>{
           {Codepage::FromUtf8(markup, "GB2312"), "GB2312"},
           {"\xEF\xBB\xBF" + markup, "GB2312"},
           {markup, "UTF-8"},
           {Codepage::FromUtf8(markup, "BIG5"), "BIG5"}}) {
    EXPECT_EQ(Lines(TemplateCheck::CheckBytes(bytes, codePage, "t.html", "")),
              std::vector<std::string>{expected})
        << codePage;
  }
  // An ill-formed UTF-8 sequence right after the three characters of "<p>" is reported at column
  // 4.
  EXPECT_EQ(Lines(TemplateCheck::CheckBytes("<p>\xC3(</p>", "UTF-8", "t.html", "")),
            std::vector<std::string>{"1:4: 这里的字节不是站点代码页 UTF-8 的文字"});
}

// File, line and column are joined with colons.
TEST(TemplateCheckFormat, NamesFileLineAndColumn) {
  EXPECT_EQ(TemplateCheck::Format({"/templates/a.html", 3, 7, "块 List 未闭合"}),
            "/templates/a.html:3:7: 块 List 未闭合");
  // A line of 0 leaves the position out, for a finding about the whole file.
  EXPECT_EQ(TemplateCheck::Format({"/templates/a.html", 0, 0, "模板文件不存在！！"}),
            "/templates/a.html: 模板文件不存在！！");
}

}  // namespace
}  // namespace tavro
