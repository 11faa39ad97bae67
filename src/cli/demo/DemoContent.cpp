/*
 * Builds the demo site's data in memory: page templates assembled from shared HTML pieces, a style
 * sheet, seven channels, three custom fields for the software channel, five extra pages, one saved
 * condition and 58 generated articles. Templates are HTML whose engine tags are comments such as
 * <!--tavro:Name .../-->, with block tags closed by <!--/tavro:Name-->. The public functions at
 * the end only return values; the caller decides where they are written. Paths and names tie the
 * pieces together: each channel's detailTemplate and each extra page's templatePath must match a
 * sitePath that Files returns, and the names used in Additive tags must match the names Additives
 * returns.
 */
#include "cli/demo/DemoContent.h"

#include <cstddef>

namespace tavro::demo {

namespace {

// ---- Page pieces shared by the templates ----

std::string Head(const std::string& title) {
  // Opens every full page and leaves <body> open, to be closed by kFooter or by the site map's own
  // ending. The title is spliced in unescaped, so callers can pass tag text such as a ChannelField
  // for the engine to fill. The charset in the meta tag is fixed at gb2312.
  return "<!DOCTYPE html>\n"
         "<html lang=\"zh-CN\">\n"
         "<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         title +
         "</title>\n"
         "<link rel=\"stylesheet\" href=\"/css/site.css\">\n"
         "</head>\n"
         "<body>\n";
}

// The header: the navigation bar comes from the site-wide extra page topnav.js, so that the
// article pages (which have no Navigation tag) show it too.
const char* const kHeader = R"(<header class="top">
<div class="wrap">
<a class="logo" href="/">Tavro <b>示例站点</b> <small>Demo site</small></a>
<!--tavro:Additive AdditiveName='topnav'/-->
</div>
</header>
)";

// Closes the body and html elements that Head opened. The footer text itself comes from the
// site-wide extra page named footer.
const char* const kFooter = R"(<footer class="foot">
<div class="wrap"><!--tavro:Additive AdditiveName='footer'/--></div>
</footer>
</body>
</html>)";

// The breadcrumb line shared by the index, channel and detail templates. The site map writes its
// own breadcrumb line instead.
const char* const kCrumbs =
    R"(<div class="wrap crumbs">当前位置：<!--tavro:Position IndexText='首页' Split='&gt;' SplitCss='sep' LinkCss='crumb'/--></div>
)";

// An article item of a list (TopList, List, Correlation).
std::string Item(const std::string& titleAttributes, const std::string& meta) {
  // titleAttributes goes inside the title tag just before its closing /-->, so it must start with
  // a space: " Length='16' SpareText='…'" yields <!--tavro:ContentField FieldName='title'
  // Length='16' SpareText='…'/-->. meta is appended raw after the link, inside the <li>. The
  // result is meant to sit between the open and close comments of a list tag, which supplies the
  // current article.
  return "<li><a href=\"<!--tavro:ContentField FieldName='articlepath'/-->\">"
         "<!--tavro:ContentField FieldName='title'" +
         titleAttributes + "/--></a>" + meta + "</li>";
}

// Publication-time suffix shared by the channel boxes and the related-articles list.
const char* const kDateMeta =
    " <span class=\"meta\"><!--tavro:ContentField FieldName='publictime' DateFormat='2'/--></span>";

// One block PageCount tag whose inner tags lay out first, previous, page window, next, last,
// current/total and a goto box. It is used by channel pages, which page their article list, and by
// detail pages, which page an article whose content holds split markers.
const char* const kPageBar =
    R"(<div class="pager"><!--tavro:PageCount CurPageCss='cur' TextCss='num' Target='_self'--><!--tavro:first value='首页'/--> <!--tavro:previous value='上一页'/--> <!--tavro:page/--> <!--tavro:next value='下一页'/--> <!--tavro:last value='尾页'/--> <span class="info">第 <!--tavro:current/--> / <!--tavro:total/--> 页 转到 <!--tavro:goto/--></span><!--/tavro:PageCount--></div>
)";

// One box for a top-level channel: its linked name and its six newest articles. The key is wrapped
// as {ID:key}, so "news" becomes {ID:news} in all three ChannelID attributes. The key must
// therefore be one of the keys that Channels returns.
std::string ChannelBox(const std::string& key) {
  const std::string id = "{ID:" + key + "}";
  return "<section class=\"box\"><h2><a href=\"<!--tavro:ChannelField ChannelID='" + id +
         "' FieldName='channelpath'/-->\"><!--tavro:ChannelField ChannelID='" + id +
         "'/--></a></h2>\n<ul class=\"list\"><!--tavro:TopList ChannelID='" + id +
         "' Type='new' number='6'-->" + Item(" Length='24' SpareText='…'", kDateMeta) +
         "<!--/tavro:TopList--></ul></section>\n";
}

// The site home page. The "custom" list names the saved condition by the same text that
// ConditionName returns, so the two must change together. The SqlTopList counts released articles
// (isrelease <> 0) per channel, sorts by count and then channel id, and shows the top ten. The
// recommended cards are laid out three per row.
std::string IndexTemplate() {
  return Head("Tavro 示例站点 - 首页") + kHeader + kCrumbs +
         R"(<main class="wrap layout">
<div class="primary">
<section class="hero">
<h1>欢迎来到 Tavro 示例站点</h1>
<p>Welcome! 本站的每一页都是发布引擎从模板和数据库生成的静态 HTML 页面。</p>
</section>
<section class="box"><h2>最新文章 <small>Latest</small></h2>
<ul class="list"><!--tavro:TopList Type='new' number='10' IsTop='true' TopText='[置顶]'-->)" +
         Item("",
              " <span class=\"meta\">[<!--tavro:ChannelField Type='downchannel' "
              "FieldName='channelname'/-->] <!--tavro:ContentField FieldName='publictime' "
              "DateFormat='2'/--></span>") +
         R"(<!--/tavro:TopList--></ul></section>
<div class="cols">
)" + ChannelBox("news") +
         ChannelBox("tech") +
         R"(</div>
<section class="box"><h2>编辑推荐 <small>Editor's picks</small></h2>
<table class="cards"><tr><!--tavro:TopList Type='commend' number='6' Cols='3'--><td><a href="<!--tavro:ContentField FieldName='articlepath'/-->"><!--tavro:ContentField FieldName='title'/--></a><p><!--tavro:ContentField FieldName='summary' Length='40' SpareText='…'/--></p></td><!--/tavro:TopList--></tr></table>
</section>
</div>
<aside class="secondary">
<section class="box"><h3>本月热门 <small>Hot</small></h3>
<ol class="list"><!--tavro:TopList Type='hot' number='8'-->)" +
         Item(" Length='16' SpareText='…'",
              " <span class=\"meta\"><!--tavro:ContentField FieldName='clicks'/--></span>") +
         R"(<!--/tavro:TopList--></ol></section>
<section class="box"><h3>头条 <small>Headlines</small></h3>
<ul class="list"><!--tavro:TopList Type='custom' ConditionName='头条' number='5'-->)" +
         Item(" Length='16' SpareText='…'", "") +
         R"(<!--/tavro:TopList--></ul></section>
<section class="box"><h3>频道文章数 <small>Articles per channel</small></h3>
<ol class="list"><!--tavro:SqlTopList SqlText='select c.channelname, c.channelpath, count(*) as total from channel c inner join article a on a.channelid = c.channelid where a.isrelease <> 0 group by c.channelid, c.channelname, c.channelpath order by total desc, c.channelid' Number='10'--><li><a href="<!--tavro:SqlField FieldName='channelpath'/-->"><!--tavro:SqlField FieldName='channelname'/--></a> <span class="meta"><!--tavro:SqlField FieldName='total'/--> 篇</span></li><!--/tavro:SqlTopList--></ol></section>
</aside>
</main>
)" + kFooter;
}

// The channel page. Its title is itself a tag, filled per channel. The List shows eight articles
// per page, with kPageBar below it. The subnav lists the channel's subchannels without an index
// link. The sidebar comes from the per-channel extra page, which Additives defines for news and
// tech.
std::string ChannelTemplate() {
  return Head("<!--tavro:ChannelField FieldName='channelname'/--> - Tavro 示例站点") + kHeader +
         kCrumbs +
         R"(<main class="wrap layout">
<div class="primary">
<section class="box">
<h1><!--tavro:ChannelField FieldName='channelname'/--></h1>
<div class="subnav"><!--tavro:Navigation HasIndex='false' Cols='20' split=' · ' Target='_self'/--></div>
<ul class="list long"><!--tavro:List Number='8' IsTop='true' TopText='[置顶]'-->)" +
         Item("",
              " <span class=\"meta\">[<!--tavro:ChannelField Type='downchannel' "
              "FieldName='channelname'/-->] <!--tavro:ContentField FieldName='publictime' "
              "DateFormat='2'/--></span><p class=\"summary\"><!--tavro:ContentField "
              "FieldName='summary' Length='60' SpareText='…'/--></p>") +
         R"(<!--/tavro:List--></ul>
)" + kPageBar +
         R"(</section>
</div>
<aside class="secondary">
<!--tavro:Additive AdditiveName='sidebar'/-->
<section class="box"><h3>本频道热门 <small>Hot</small></h3>
<ol class="list"><!--tavro:TopList Type='hot' number='6'-->)" +
         Item(" Length='16' SpareText='…'", "") +
         R"(<!--/tavro:TopList--></ol></section>
</aside>
</main>
)" + kFooter;
}

// withFields is true only for detail-software.html. It adds a table of three CustomField tags
// whose names match the fields in CustomFields and the values that Articles sets for software
// articles. The pager has pages to show when the content holds split markers. The related list
// searches on keywords automatically.
std::string DetailTemplate(bool withFields) {
  std::string fields;
  if (withFields) {
    fields =
        R"(<table class="fields"><tr><th>版本 Version</th><td><!--tavro:CustomField FieldName='version'/--></td></tr><tr><th>许可证 License</th><td><!--tavro:CustomField FieldName='license'/--></td></tr><tr><th>主页 Home page</th><td><!--tavro:CustomField FieldName='homepage'/--></td></tr></table>
)";
  }
  return Head("<!--tavro:ContentField FieldName='title'/--> - Tavro 示例站点") + kHeader + kCrumbs +
         R"(<main class="wrap layout">
<div class="primary">
<article class="box article">
<h1><!--tavro:ContentField FieldName='title'/--></h1>
<div class="meta">作者：<!--tavro:ContentField FieldName='author'/--> 来源：<!--tavro:ContentField FieldName='source'/--> 时间：<!--tavro:ContentField FieldName='publictime'/--> 频道：<!--tavro:ChannelField FieldName='channelname'/--></div>
<p class="lead"><!--tavro:ContentField FieldName='summary'/--></p>
)" + fields +
         R"(<div class="content"><!--tavro:ContentField FieldName='content'/--></div>
)" + kPageBar +
         R"(<div class="tags">关键词：<!--tavro:ContentField FieldName='keywords'/--></div>
</article>
<section class="box"><h3>相关文章 <small>Related</small></h3>
<ul class="list"><!--tavro:Correlation Number='6' AutoSearch='true' ChannelScope='-1'-->)" +
         Item("", kDateMeta) +
         R"(<!--/tavro:Correlation--></ul></section>
</div>
<aside class="secondary">
<!--tavro:Additive AdditiveName='sidebar'/-->
<section class="box"><h3>所在频道 <small>Channel</small></h3>
<p><a href="<!--tavro:ChannelField FieldName='channelpath'/-->"><!--tavro:ChannelField FieldName='channelname'/--></a></p></section>
</aside>
</main>
)" + kFooter;
}

// The site map: a site-wide extra page of its own.
std::string SitemapTemplate() {
  // Unlike the other full pages, the site map writes its own header, breadcrumb and footer. Its
  // header calls Navigation directly rather than including the topnav extra page, and its
  // breadcrumb appends a fixed last step. The loop makes one box per top-level channel, holding
  // that channel's subchannels one per row and its five newest articles.
  std::string boxes;
  for (const char* key : {"news", "tech", "about"}) {
    const std::string id = std::string("{ID:") + key + "}";
    boxes += "<section class=\"box\"><h2><a href=\"<!--tavro:ChannelField ChannelID='" + id +
             "' FieldName='channelpath'/-->\"><!--tavro:ChannelField ChannelID='" + id +
             "'/--></a></h2>\n<div class=\"subnav\"><!--tavro:Navigation ChannelID='" + id +
             "' HasIndex='false' Cols='1' Target='_self'/--></div>\n<ul class=\"list\">"
             "<!--tavro:TopList ChannelID='" +
             id + "' Type='new' number='5'-->" + Item("", "") +
             "<!--/tavro:TopList--></ul></section>\n";
  }
  return Head("网站地图 Site map - Tavro 示例站点") +
         R"(<header class="top">
<div class="wrap">
<a class="logo" href="/">Tavro <b>示例站点</b> <small>Demo site</small></a>
<nav class="nav"><!--tavro:Navigation Cols='20' split=' ' Target='_self'/--></nav>
</div>
</header>
<div class="wrap crumbs">当前位置：<!--tavro:Position IndexText='首页' Split='&gt;' SplitCss='sep'/--> <span class="sep">&gt;</span> 网站地图</div>
<main class="wrap">
<h1>网站地图 <small>Site map</small></h1>
<div class="cols three">
)" + boxes +
         R"(</div>
</main>
<footer class="foot"><div class="wrap"><p>Tavro 示例站点 · 网站地图</p></div></footer>
</body>
</html>)";
}

// A fragment with no Head or footer. It becomes the topnav extra page that kHeader includes. Its
// site-map link matches the file name that Additives gives the sitemap extra page.
const char* const kTopNavTemplate =
    R"(<nav class="nav"><!--tavro:Navigation Cols='20' split=' ' Target='_self'/--> <a href="/sitemap.html">网站地图</a></nav>)";

// Footer fragment included through kFooter. It lists the channels without an index link.
const char* const kFooterTemplate =
    R"(<p class="links">栏目：<!--tavro:Navigation HasIndex='false' Cols='20' split=' | ' Target='_self'/--></p>
<p>&copy; 2026 Tavro 示例站点 · 本页由 TavroCMS 从模板生成的静态页面 · Generated static pages</p>)";

// Sidebar fragment. It is shared by the news and tech extra pages and lists five recommended
// articles.
const char* const kSidebarTemplate =
    R"(<section class="box"><h3>本栏推荐 <small>Picks</small></h3>
<ul class="list"><!--tavro:TopList Type='commend' number='5'--><li><a href="<!--tavro:ContentField FieldName='articlepath'/-->"><!--tavro:ContentField FieldName='title' Length='16' SpareText='…'/--></a></li><!--/tavro:TopList--></ul>
</section>)";

// Class names here match the ones the templates use, for example .layout, .cols.three, .fields,
// and .pager .cur for the CurPageCss='cur' given to PageCount.
const char* const kStyleSheet = R"(/* Demo site style sheet */
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.7 "Helvetica Neue", Arial, "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei", sans-serif; color: #222; background: #f3f4f6; }
a { color: #1d4ed8; text-decoration: none; }
a:hover { text-decoration: underline; }
.wrap { max-width: 1100px; margin: 0 auto; padding: 0 16px; }
.top { background: #0f172a; color: #fff; }
.top .wrap { display: flex; align-items: center; gap: 24px; min-height: 56px; flex-wrap: wrap; }
.logo { color: #fff; font-size: 20px; font-weight: 600; }
.logo b { color: #fbbf24; font-weight: 600; }
.logo small { color: #94a3b8; font-size: 12px; font-weight: normal; }
.nav { display: flex; gap: 4px; flex-wrap: wrap; }
.nav a { color: #e2e8f0; padding: 6px 10px; border-radius: 4px; }
.nav a:hover { background: #1e293b; text-decoration: none; }
.crumbs { padding: 10px 16px; color: #64748b; font-size: 13px; }
.crumbs .sep { margin: 0 4px; color: #94a3b8; }
.layout { display: grid; grid-template-columns: 1fr 300px; gap: 20px; align-items: start; }
@media (max-width: 800px) { .layout { grid-template-columns: 1fr; } }
.box { background: #fff; border-radius: 8px; padding: 16px 20px; margin-bottom: 20px; box-shadow: 0 1px 2px rgba(0,0,0,.06); }
.box h2, .box h3 { margin: 0 0 10px; font-size: 17px; border-left: 4px solid #1d4ed8; padding-left: 8px; }
.box h2 small, .box h3 small, h1 small { color: #94a3b8; font-weight: normal; font-size: 12px; }
.hero { background: linear-gradient(135deg, #1d4ed8, #7c3aed); color: #fff; border-radius: 8px; padding: 24px; margin-bottom: 20px; }
.hero h1 { margin: 0 0 6px; }
.cols { display: grid; grid-template-columns: 1fr 1fr; gap: 20px; }
.cols.three { grid-template-columns: repeat(3, 1fr); }
@media (max-width: 800px) { .cols, .cols.three { grid-template-columns: 1fr; } }
.list { margin: 0; padding-left: 18px; }
.list li { padding: 4px 0; border-bottom: 1px dashed #e5e7eb; }
.list li:last-child { border-bottom: 0; }
.list.long li { padding: 8px 0; }
.meta { color: #94a3b8; font-size: 12px; margin-left: 6px; }
.summary { color: #475569; margin: 4px 0 0; font-size: 13px; }
.subnav { margin: 0 0 12px; color: #64748b; }
.subnav a { margin-right: 4px; }
.cards { width: 100%; border-collapse: separate; border-spacing: 10px; }
.cards td { width: 33%; vertical-align: top; background: #f8fafc; border-radius: 6px; padding: 10px; }
.cards p { color: #64748b; font-size: 13px; margin: 6px 0 0; }
.pager { margin-top: 14px; color: #64748b; font-size: 13px; }
.pager a, .pager .cur { display: inline-block; min-width: 28px; text-align: center; padding: 2px 6px; border: 1px solid #cbd5e1; border-radius: 4px; margin: 0 1px; }
.pager .cur { background: #1d4ed8; color: #fff; border-color: #1d4ed8; }
.pager .info { margin-left: 8px; }
.article h1 { font-size: 26px; margin: 0 0 8px; border: 0; padding: 0; }
.article .meta { margin: 0 0 14px; display: block; }
.article .lead { color: #334155; background: #f1f5f9; padding: 10px 14px; border-radius: 6px; }
.article .content p { text-indent: 2em; }
.fields { border-collapse: collapse; margin: 10px 0; }
.fields th, .fields td { border: 1px solid #e2e8f0; padding: 4px 10px; text-align: left; }
.fields th { background: #f8fafc; font-weight: normal; color: #475569; }
.tags { color: #64748b; font-size: 13px; margin-top: 12px; }
.foot { background: #0f172a; color: #94a3b8; padding: 18px 0; margin-top: 20px; font-size: 13px; }
.foot a { color: #cbd5e1; }
)";

// ---- Article texts ----

const char* const kSentences[] = {
    "这是一篇由 Tavro 示例程序生成的文章，用来展示静态发布系统的各种模板标签。",
    "文章正文保存在数据库中，发布时由详细页模板生成静态 HTML 文件。",
    "频道首页列出本频道及其子频道的文章，并按每页固定的条数分页。",
    "站点首页汇集了最新、热门、推荐和按条件筛选的文章列表。",
    "每篇文章第一次生成时，系统按频道的命名规则决定它的存放目录和文件名。",
    "再次生成时文章的地址保持不变，读者收藏的链接不会失效。",
    "模板中的标签写成 HTML 注释，所以模板本身仍可以在任何编辑器和浏览器中打开。",
    "相关文章列表会根据关键词自动查找内容相近的文章。",
    "页码条列出首页、上一页、下一页、尾页和页码窗口，还有一个跳转下拉框。",
    "附带发布的页面可以是一个网站地图，也可以是被各页引用的脚本片段。",
    "Every page you see here is plain static HTML written by the publishing engine.",
    "Templates are ordinary HTML files; the engine's tags are comments that it replaces.",
    "编辑在后台保存文章后，只需发布一次，首页和频道页就会同步更新。",
    "静态页面不需要数据库参与访问，因此打开速度快，也便于镜像到别的服务器。",
};
// Derived from the array, so adding a sentence changes every index that Body and AddTopics compute
// modulo this count (currently 14).
constexpr size_t kSentenceCount = sizeof kSentences / sizeof kSentences[0];

// The page-break marker that Body places between pages of an article's content.
const char* const kSplit = "<!--Tavro:Split /-->";

// Writes pages paragraphs for article number n, picking sentences at (n+page), (3n+page+1),
// (5n+page+2) and (7n+page+3) modulo the count. For n=2, page=1 that gives sentences 3, 8, 13 and
// 4. The marker goes only between pages, so a three-page body holds two markers. Part headings
// appear only when pages > 1.
std::string Body(const std::string& title, size_t n, int pages) {
  std::string body;
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) body += kSplit;
    if (pages > 1)
      body += "<h2>第 " + std::to_string(page) + " 部分 Part " + std::to_string(page) + "</h2>";
    body += "<p>本文介绍「" + title + "」的相关情况。" + kSentences[(n + page) % kSentenceCount] +
            "</p>";
    body += "<p>" + std::string(kSentences[(n * 3 + page + 1) % kSentenceCount]) +
            kSentences[(n * 5 + page + 2) % kSentenceCount] + "</p>";
    body += "<p>" + std::string(kSentences[(n * 7 + page + 3) % kSentenceCount]) + "</p>";
  }
  return body;
}

// One article to add: its title and one keyword of its own.
struct Topic {
  const char* title;
  const char* keyword;
};

// Appends one article per topic for a single channel. n is the article's position across all
// channels added so far, so derived values differ from channel to channel. i restarts at 0 on
// every call.
void AddTopics(std::vector<Article>& out, const std::string& channelKey, const char* author,
               const char* source, const char* channelKeyword,
               std::initializer_list<Topic> topics) {
  size_t i = 0;
  for (const Topic& topic : topics) {
    const size_t n = out.size();
    Article a;
    a.channelKey = channelKey;
    a.title = topic.title;
    // With i counting from 0, the 4th, 8th and 12th topics of each channel get an empty author.
    a.author = (i % 4 == 3) ? "" : author;  // some articles name no author
    a.source = source;
    // Keywords are the channel keyword and the topic keyword joined by a comma.
    a.keywords = std::string(channelKeyword) + "," + topic.keyword;
    a.summary = std::string("「") + topic.title + "」：" + kSentences[n % kSentenceCount];
    // Page count from n modulo 6: n=2 or 8 gives three pages, n=5 or 11 gives two, and every other
    // n gives one.
    const int pages = (n % 6 == 2) ? 3 : (n % 6 == 5) ? 2 : 1;
    a.content = Body(topic.title, n, pages);
    // Only the second topic of each call is marked top. Every call passes at least two topics, so
    // each of the five channels has exactly one top article.
    a.isTop = i == 1;
    // Recommended when n is a multiple of 4: n=0, 4, 8 and so on.
    a.isCommend = n % 4 == 0;
    // Clicks range from 20 to 919. For example, n=0 gives 61+20=81, and n=4 gives
    // (548+61)%900+20=629, which meets the 600 threshold in ConditionSql.
    a.clicks = static_cast<int>((n * 137 + 61) % 900) + 20;
    // Ages range from 1 to 240 hours. For example, n=0 gives 1, n=48 gives 240%240+1=1, and n=57
    // gives 285%240+1=46.
    a.hoursAgo = static_cast<int>(n * 5 % 240) + 1;
    out.push_back(std::move(a));
    ++i;
  }
}

}  // namespace

// The fields are key, parent key, name, channel path, image path and detail template. Only
// software uses detail-software.html; the others share detail.html. Both paths appear in Files.
std::vector<Channel> Channels() {
  return {
      {"news", "", "新闻 News", "/news/", "/upload/news/", "/templates/detail.html"},
      {"tech", "", "科技 Technology", "/tech/", "/upload/tech/", "/templates/detail.html"},
      {"about", "", "关于 About", "/about/", "/upload/about/", "/templates/detail.html"},
      {"domestic", "news", "国内 China", "/news/china/", "/upload/news/china/",
       "/templates/detail.html"},
      {"world", "news", "国际 World", "/news/world/", "/upload/news/world/",
       "/templates/detail.html"},
      {"software", "tech", "软件 Software", "/tech/software/", "/upload/tech/software/",
       "/templates/detail-software.html"},
      {"hardware", "tech", "硬件 Hardware", "/tech/hardware/", "/upload/tech/hardware/",
       "/templates/detail.html"},
  };
}

// All three fields belong to the software channel. Their field names are the ones
// DetailTemplate(true) reads and the keys Articles fills.
std::vector<CustomField> CustomFields() {
  return {{"software", "version", "版本"},
          {"software", "license", "许可证"},
          {"software", "homepage", "主页"}};
}

// An empty channel key marks a site-wide page. The sidebar is defined twice, for news and for
// tech, with the same template and file name.
std::vector<Additive> Additives() {
  return {{"", "topnav", "/templates/topnav.html", "topnav.js"},
          {"", "footer", "/templates/footer.html", "footer.js"},
          {"", "sitemap", "/templates/sitemap.html", "sitemap.html"},
          {"news", "sidebar", "/templates/sidebar.html", "sidebar.js"},
          {"tech", "sidebar", "/templates/sidebar.html", "sidebar.js"}};
}

// Adds 13, 13, 14, 14 and 4 articles in that order, so n runs 0-12 for domestic, 13-25 for world,
// 26-39 for software, 40-53 for hardware and 54-57 for about.
std::vector<Article> Articles() {
  std::vector<Article> out;
  AddTopics(out, "domestic", "李明", "示例日报", "国内",
            {{"城市地铁新线路今日开通", "交通"},
             {"全国高校毕业生就业形势分析", "就业"},
             {"春季植树活动在各地展开", "环境"},
             {"新能源汽车销量持续增长", "汽车"},
             {"乡村图书馆计划覆盖更多村庄", "阅读"},
             {"高铁网络延伸至西部山区", "交通"},
             {"国家公园体制试点取得进展", "环境"},
             {"夏季防汛工作全面部署", "天气"},
             {"数字政务服务平台上线 Digital services go online", "数字化"},
             {"传统手工艺走进校园", "文化"},
             {"城市垃圾分类一年回顾", "环境"},
             {"长江流域生态保护新举措", "环境"},
             {"社区养老服务中心陆续建成", "养老"}});
  AddTopics(out, "world", "Anna Lee", "示例通讯社", "国际",
            {{"国际气候大会达成新共识 Climate summit agrees", "环境"},
             {"全球航运市场逐步回暖", "经济"},
             {"多国联合开展海洋科考", "科学"},
             {"国际空间站迎来新一批宇航员", "航天"},
             {"世界卫生组织发布年度报告", "健康"},
             {"欧洲多国推进可再生能源", "能源"},
             {"非洲大陆自贸区建设提速", "经济"},
             {"南美雨林保护合作项目启动", "环境"},
             {"国际象棋锦标赛落幕", "体育"},
             {"亚洲金融论坛聚焦数字货币", "经济"},
             {"北极航道通航季提前到来", "交通"},
             {"全球粮食价格指数小幅回落", "经济"},
             {"国际博物馆日活动精彩纷呈", "文化"}});
  AddTopics(out, "software", "王工", "示例技术周刊", "软件",
            {{"TavroCMS 2.0 发布：静态发布更快", "开源"},
             {"用 SQLite 管理中小型网站数据", "数据库"},
             {"PostgreSQL 新特性一览", "数据库"},
             {"正则表达式入门：从 PCRE2 说起", "开源"},
             {"开源许可证怎么选 Choosing a license", "开源"},
             {"现代 C++ 中的 RAII 实践", "编程"},
             {"命令行工具设计的十条建议", "编程"},
             {"模板引擎是如何工作的", "编程"},
             {"浏览器缓存与静态页面", "网络"},
             {"代码格式化工具对比", "编程"},
             {"单元测试：少而精", "编程"},
             {"字符编码：GB2312、GBK 与 UTF-8", "编码"},
             {"持续集成入门 Getting started with CI", "开源"},
             {"如何写出清晰的提交说明", "编程"}});
  AddTopics(out, "hardware", "赵工", "示例技术周刊", "硬件",
            {{"新一代低功耗处理器评测", "处理器"},
             {"固态硬盘的寿命有多长", "存储"},
             {"家用 NAS 选购指南", "存储"},
             {"机械键盘轴体科普", "外设"},
             {"显示器色域与色准", "外设"},
             {"树莓派做家庭服务器 A home server", "开源"},
             {"笔记本散热改造实录", "散热"},
             {"无线路由器摆放技巧", "网络"},
             {"电源选购常见误区", "电源"},
             {"内存超频入门", "处理器"},
             {"旧电脑升级方案", "存储"},
             {"USB 接口版本一览", "外设"},
             {"静音机箱搭建笔记", "散热"},
             {"不间断电源（UPS）入门", "电源"}});
  AddTopics(out, "about", "站务", "Tavro 示例站点", "站务",
            {{"关于本站 About this site", "介绍"},
             {"联系我们 Contact", "联系"},
             {"投稿须知", "投稿"},
             {"版权声明 Copyright", "版权"}});

  // The moduli below (10 and 5) must stay equal to these arrays' lengths.
  static const char* const kVersions[] = {"2.0.1", "3.45", "16.2", "10.42", "1.0",
                                          "C++20", "0.9",  "1.4",  "2.1",   "17.0"};
  static const char* const kLicenses[] = {"MIT", "Public Domain", "PostgreSQL", "BSD", "GPL-3.0"};
  // k counts software articles only. The first one (k=0) gets kVersions[0], kLicenses[0] and
  // project1. k=10 wraps the version back to kVersions[0], and k=5 wraps the license.
  size_t k = 0;
  for (Article& a : out) {
    if (a.channelKey != "software") continue;
    a.fields["version"] = kVersions[k % 10];
    a.fields["license"] = kLicenses[k % 5];
    a.fields["homepage"] = "https://example.org/project" + std::to_string(k + 1);
    ++k;
  }
  return out;
}

std::string ConditionName() { return "头条"; }

// Selection text starting at from that the saved condition supplies. It keeps articles with at
// least 600 clicks, so under the clicks formula n=4 (629) qualifies and n=0 (81) does not.
std::string ConditionSql() { return "from Article where 1=1 and Article.Clicks >= 600"; }

// Every sitePath here is referenced elsewhere: by channel detailTemplate, by extra page
// templatePath, or by the stylesheet link in Head.
std::vector<SiteFile> Files() {
  return {
      {"/templates/index.html", IndexTemplate()},
      {"/templates/channel.html", ChannelTemplate()},
      {"/templates/detail.html", DetailTemplate(false)},
      {"/templates/detail-software.html", DetailTemplate(true)},
      {"/templates/sitemap.html", SitemapTemplate()},
      {"/templates/topnav.html", kTopNavTemplate},
      {"/templates/footer.html", kFooterTemplate},
      {"/templates/sidebar.html", kSidebarTemplate},
      {"/css/site.css", kStyleSheet},
  };
}

}  // namespace tavro::demo
