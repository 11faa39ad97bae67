// Fetching, decoding, link resolution and the extraction rules of collection.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "collect/FixtureServer.h"
#include "collect/P_NewsPick.h"
#include "collect/P_Pick.h"
#include "collect/PickCommon.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Regex.h"
#include "support/Expect.h"

namespace tavro {
namespace {

// Each case shows PreDeal turning a literal marker into a regular expression: special characters
// get a backslash and each run of whitespace becomes \s+, but parentheses pass through unescaped,
// so "f(x)" stays a group.
TEST(PreDeal, EscapesMarkerCharactersButNotParentheses) {
  const struct {
    const char* marker;
    const char* pattern;
  } cases[] = {
      {R"(<td class="title">)", R"(<td\s+class="title">)"},
      {"a.b", R"(a\.b)"},
      {"f(x)", "f(x)"},
      {R"(\^$*+?{}[].|/)", R"(\\\^\$\*\+\?\{\}\[\]\.\|\/)"},
      {"<p>\t \n<b>  x y", R"(<p>\s+<b>\s+x\s+y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(P_NewsPick::PreDeal(c.marker), c.pattern) << c.marker;
}

TEST(NewsPick, CutsFieldsAsTheRuleSays) {
  P_NewsPick rule;
  rule.TitleStart = R"(<td class="title">)";
  rule.TitleEnd = "</td>";
  // The "\n\t" between td and class matches the \s+ that PreDeal put in the marker, and only the
  // first start/end pair is cut, so the answer is "一", not "二".
  EXPECT_EQ(rule.PickTitle("<td\n\tclass=\"title\">一</td><td class=\"title\">二</td>"), "一");
  rule.TitleStart = "a.b";
  rule.TitleEnd = "!";
  // With the dot escaped, "axb1!" does not match and the title is empty, while "a.b2!" gives "2".
  EXPECT_EQ(rule.PickTitle("axb1!"), "");
  EXPECT_EQ(rule.PickTitle("a.b2!"), "2");
  rule.TitleStart = "f(x)";
  rule.TitleEnd = "!";
  // The parentheses of "f(x)" stay a group, so the marker matches "fx" and the answer is "x", not
  // the " yes" between the markers.
  EXPECT_EQ(rule.PickTitle("fx yes!"), "x");
  // Article fields heed letter case, the list area does not.
  rule.TitleStart = "<h1>";
  rule.TitleEnd = "</h1>";
  // Title markers heed letter case, so "<h1>" misses "<H1>" and the answer is empty; the same
  // markers as list-area markers find it.
  EXPECT_EQ(rule.PickTitle("<H1>大</H1>"), "");
  rule.IndexStart = "<h1>";
  rule.IndexEnd = "</h1>";
  EXPECT_EQ(rule.PickIndex("<H1>大</H1>"), "大");
  // A regular expression marker is used as it stands.
  rule.TimeStart = R"(<span class="t\d">)";
  rule.TimeStartIsRegExp = true;
  rule.TimeEnd = "</span>";
  EXPECT_EQ(rule.PickTime(R"(<span class="t7">2006-5-12</span>)"), "2006-5-12");
}

TEST(NewsPick, ItemsAreNullWithoutMatchAndKeepOrderAndDuplicates) {
  P_NewsPick rule;
  rule.ItemStart = "id=";
  rule.ItemEnd = "\"";
  rule.ItemUrlFront = "http://h/a";
  rule.ItemUrlBack = ".html";
  // No match at all gives nullopt rather than an empty list, so callers can tell a missing list
  // from an empty one.
  EXPECT_FALSE(rule.PickItems("nothing here").has_value());
  const auto items = rule.PickItems(R"(<a href="ID=3">x</a><a href="id=1"></a><a href="id=3">)");
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(*items,
            (std::vector<std::string>{"http://h/a3.html", "http://h/a1.html", "http://h/a3.html"}));
}

TEST(NewsPick, ContentReplacementAndNextUrl) {
  P_NewsPick rule;
  rule.ContentStart = "<div>";
  rule.ContentEnd = "</div>";
  rule.OldContent = "广告";
  // Only the first "广告" is replaced, here by the empty NewContent, leaving "甲乙广告".
  EXPECT_EQ(rule.PickContent("<div>甲广告乙广告</div>"), "甲乙广告");
  rule.OldContent = "";
  rule.NewContent = "[前]";
  // With OldContent empty, NewContent is put in front of the body; with no body found, the answer
  // is NewContent alone, "[前]".
  EXPECT_EQ(rule.PickContent("<div>正文</div>"), "[前]正文");
  EXPECT_EQ(rule.PickContent("no body"), "[前]");
  rule.OldContent = R"((\d+)元)";
  rule.OldContentIsRegExp = true;
  rule.NewContent = "$2块";
  // With a regular expression, "$2" in NewContent gives the digits, so "5元" becomes "5块"; again
  // only the first match changes and "6元" stays.
  EXPECT_EQ(rule.PickContent("<div>5元 6元</div>"), "5块 6元");

  rule.NextUrlEnd = "\"";
  // NextUrl needs both markers: an empty start or an empty end gives "", however plain the link.
  EXPECT_EQ(rule.PickNextUrl(R"(<a href="n.html">)"), "");
  rule.NextUrlStart = "<a href=\"";
  EXPECT_EQ(rule.PickNextUrl(R"(<a href="n.html">)"), "n.html");
  rule.NextUrlEnd = "";
  EXPECT_EQ(rule.PickNextUrl(R"(<a href="n.html">)"), "");
}

// Parentheses are not escaped, so an unbalanced "(" makes a bad pattern, and PickTitle raises
// CmsError instead of answering empty.
TEST(NewsPick, BadPatternRaises) {
  P_NewsPick rule;
  rule.TitleStart = "f(x";
  EXPECT_THROW(rule.PickTitle("f(x"), CmsError);
}

TEST(ResolveUrl, FollowsTheStandardReferenceExamples) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/../h", "http://a/b/c/h"},
      // Left alone: a fragment of this page, an empty address, other schemes.
      {"#s", "#s"},
      {"", ""},
      {"javascript:go()", "javascript:go()"},
      {"mailto:a@b", "mailto:a@b"},
  };
  for (const auto& [ref, expected] : cases) {
    EXPECT_EQ(PickCommon::ResolveUrl(base, ref), expected) << ref;
  }
  // The scheme and port of the base are kept, and a base without a path gets "/" before the
  // reference.
  EXPECT_EQ(PickCommon::ResolveUrl("https://h:8443/news/", "/img/1.gif"),
            "https://h:8443/img/1.gif");
  EXPECT_EQ(PickCommon::ResolveUrl("http://h", "x.html"), "http://h/x.html");
}

// Only the values of href and src attributes are rewritten, keeping their quoting (double, single
// or none) and the rest of the tag. Absolute, fragment, javascript and empty addresses stay. Every
// occurrence is replaced, and the page's query string is ignored, so "x.html" resolves against
// /news/.
TEST(ResolveRelativeUrls, ReplacesOnlyTheAddressInPlace) {
  const std::string page = "http://host/news/list.asp?p=2";
  const std::pair<const char*, const char*> cases[] = {
      {R"(<a href="x.html">x.html</a>)", R"(<a href="http://host/news/x.html">x.html</a>)"},
      {"<img src='/img/1.gif'>", "<img src='http://host/img/1.gif'>"},
      {R"(<a href="http://other/">)", R"(<a href="http://other/">)"},
      {R"(<a HREF="#top">)", R"(<a HREF="#top">)"},
      {R"x(<a href="javascript:go()">)x", R"x(<a href="javascript:go()">)x"},
      {R"(<a href="">)", R"(<a href="">)"},
      {R"(<a href=x.html>)", R"(<a href=http://host/news/x.html>)"},
      {R"(<a href="a.html">1</a> <a href="a.html">2</a>)",
       R"(<a href="http://host/news/a.html">1</a> <a href="http://host/news/a.html">2</a>)"},
  };
  for (const auto& [html, expected] : cases) {
    EXPECT_EQ(PickCommon::ResolveRelativeUrls(html, page), expected) << html;
  }
  EXPECT_EQ(PickCommon::ResolveRelativeUrls(R"(<img src="/img/1.gif"><a href="x.html">)",
                                            "https://host/news/"),
            R"(<img src="https://host/img/1.gif"><a href="https://host/news/x.html">)");
}

// The cases set the order DetectCharset follows: a UTF-8 byte-order mark beats the header; the
// header's charset beats the meta tag; an unknown header charset falls back to the meta tag; then
// detection; then GB18030.
TEST(BytesToText, DecodesUtf8AndGbkPagesByTheirDeclarations) {
  const std::string text = "春天的消息：北京今天晴转多云，气温回升，市民纷纷外出踏青赏花。";
  const std::string utf8 = "<html><body><p>" + text + "</p></body></html>";
  const std::string gbk = Codepage::FromUtf8(utf8, "GBK");
  const std::string gbkMeta = Codepage::FromUtf8(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
      "</head><body><p>" +
          text + "</p></body></html>",
      "GBK");
  const std::string utf8Meta =
      "<html><head><meta charset=\"utf-8\"></head><body><p>" + text + "</p></body></html>";
  const struct {
    std::string name, bytes, contentType, charset, expected;
  } cases[] = {
      {"bom", "\xEF\xBB\xBF" + utf8, "text/html; charset=gb2312", "UTF-8", utf8},
      {"header", utf8, "text/html; charset=UTF-8", "UTF-8", utf8},
      {"header over meta", gbkMeta, "text/html;charset=\"gb2312\"", "gb2312", ""},
      {"meta", gbkMeta, "text/html", "gbk", ""},
      {"meta utf-8", utf8Meta, "", "utf-8", utf8Meta},
      {"unknown header charset", utf8Meta, "text/html; charset=x-nonsense", "utf-8", utf8Meta},
      {"detected utf-8", utf8, "text/html", "UTF-8", utf8},
      {"too short to detect", gbk, "", "GB18030", utf8},
  };
  for (const auto& c : cases) {
    if (!c.charset.empty()) {
      EXPECT_EQ(PickCommon::DetectCharset(c.bytes, c.contentType), c.charset) << c.name;
    }
    const std::string decoded = PickCommon::BytesToText(c.bytes, c.contentType);
    EXPECT_NE(decoded.find(text), std::string::npos) << c.name << ": " << decoded;
    // An empty expected value means only the sample text is checked, as in the cases whose markup
    // is GBK bytes.
    if (!c.expected.empty()) {
      EXPECT_EQ(decoded, c.expected) << c.name;
    }
  }
  // With nothing to go by, GB18030.
  EXPECT_EQ(PickCommon::DetectCharset("", ""), "GB18030");
}

// A name is 14 digits, an underscore and a number from 100 to 999. The callback says whether a
// name is taken; 300 draws against a growing set of taken names must all differ, so GetUniqueName
// draws again instead of reusing one.
TEST(GetUniqueName, KeepsItsFormAndDrawsAgainWhileTaken) {
  const Regex form(R"(^\d{14}_[1-9]\d\d$)");
  const std::string name = PickCommon::GetUniqueName();
  EXPECT_TRUE(form.Test(name)) << name;
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    const std::string next =
        PickCommon::GetUniqueName([&](const std::string& n) { return seen.count(n) > 0; });
    EXPECT_TRUE(form.Test(next)) << next;
    EXPECT_TRUE(seen.insert(next).second) << next;
  }
}

// Accepted text is true or false in any letter case, with spaces trimmed, or a whole integer,
// where any nonzero value such as "-1" is true.
TEST(PickFlag, TakesBooleanTextAndNumbersOnly) {
  const std::pair<const char*, bool> good[] = {{"True", true},    {"false", false}, {"TRUE", true},
                                               {"1", true},       {"0", false},     {"-1", true},
                                               {" False ", false}};
  for (const auto& [text, value] : good) EXPECT_EQ(PickFlag(text, "F"), value) << text;
  for (const char* bad : {"on", "", "yes", "1x"}) {
    {
      // Any other text raises CmsError number 13, with the field name passed in as its Source.
      const CmsError e = test::ExpectCmsError([&] { PickFlag(bad, "TitleStartIsRegExp"); }, 13);
      EXPECT_EQ(e.Source(), "TitleStartIsRegExp");
    }
  }
}

TEST(CleaningPattern, RemovesTheMarkupOfEachSwitch) {
  const std::string body =
      R"(<div class="a"><span style="color:red">甲</span><font size=2>乙</font>)"
      R"(<a href="x.html">丙</a><img src="p.jpg"><style>p{}</style></div><spanish>)";
  // With every switch off the pattern is empty.
  EXPECT_EQ(CleaningPattern(false, false, false, false, false, false, false), "");
  // The first mix strips the div, span, font, a and img tags but keeps their text, the style
  // element and "<spanish>", so a tag name must match in full.
  EXPECT_EQ(PickCommon::RemoveByPattern(
                body, CleaningPattern(true, true, false, true, true, false, true)),
            R"(甲乙丙<style>p{}</style><spanish>)");
  // The second mix keeps the tags but drops the class and style attributes and the style element,
  // while font's size stays.
  EXPECT_EQ(PickCommon::RemoveByPattern(
                body, CleaningPattern(false, false, true, false, false, true, false)),
            R"(<div><span>甲</span><font size=2>乙</font><a href="x.html">丙</a>)"
            R"(<img src="p.jpg"></div><spanish>)");
}

// Non-public covers loopback, private, link-local, shared (100.64/10), unspecified and multicast
// IPv4, the IPv6 loopback, unspecified, link-local and unique-local forms, IPv4-mapped forms of
// private addresses, and text that is not an address at all.
TEST(NonPublicAddress, CoversLoopbackPrivateAndMappedRanges) {
  for (const char* a :
       {"127.0.0.1", "127.1.2.3", "10.0.0.8", "172.16.5.4", "172.31.255.255", "192.168.1.1",
        "169.254.1.1", "100.64.0.1", "0.0.0.0", "224.0.0.1", "::1", "::", "fe80::1", "fd00::5",
        "::ffff:127.0.0.1", "::ffff:10.1.1.1", "not an address"}) {
    EXPECT_TRUE(HttpClient::IsNonPublicAddress(a)) << a;
  }
  for (const char* a :
       {"8.8.8.8", "172.32.0.1", "192.169.0.1", "100.128.0.1", "2001:db8::1", "::ffff:8.8.4.4"}) {
    EXPECT_FALSE(HttpClient::IsNonPublicAddress(a)) << a;
  }
}

// Each test gets its own server and a temporary folder named by process id and port, so concurrent
// test processes do not share files; TearDown removes the folder.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    server_.Set("/page.html", "<html>页</html>", "text/html; charset=utf-8");
    server_.Set("/pic.jpg", "picture bytes", "image/jpeg");
    // A 404 with a body, so tests must go by the status, not by whether any bytes came back.
    server_.Set("/gone.jpg", "<html>not here</html>", "text/html", 404);
    folder_ = std::filesystem::temp_directory_path() /
              ("tavro-fetch-" + std::to_string(::getpid()) + "-" + std::to_string(server_.Port()));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  test::FixtureServer server_;
  std::filesystem::path folder_;
};

TEST_F(FetchTest, RefusesThisMachineUnlessAllowed) {
  PickCommon::FetchOptions options;  // private addresses refused
  // The loopback address and the name localhost are both refused, so the check is made on the
  // resolved address and not only on the URL text.
  for (const std::string& url :
       {server_.Url("/page.html"),
        "http://localhost:" + std::to_string(server_.Port()) + "/page.html"}) {
    CmsError failure(0, "", "");
    // Failure is reported through the out parameter with number 9000 and an empty page, not by an
    // exception.
    EXPECT_EQ(PickCommon::GetHttpPage(url, options, &failure), "") << url;
    EXPECT_EQ(failure.Number(), 9000) << url;
    EXPECT_EQ(failure.Source(), "PickCommon.GetHttpPage() - HttpClient") << url;
    EXPECT_NE(failure.Description().find("不允许访问本机或内网地址"), std::string::npos)
        << failure.Description();
  }
  // No request reached the server, so the refusal happens before any connection.
  EXPECT_EQ(server_.Hits("/page.html"), 0);
  options.allowPrivate = true;
  CmsError failure(0, "", "");
  EXPECT_EQ(PickCommon::GetHttpPage(server_.Url("/page.html"), options, &failure),
            "<html>页</html>");
  EXPECT_EQ(failure.Number(), 0);
  // Only http and https.
  PickCommon::GetHttpPage("ftp://127.0.0.1/x", options, &failure);
  EXPECT_EQ(failure.Number(), 9000);
}

TEST_F(FetchTest, AnswersStatusAndHeadersOfTheLastResponse) {
  HttpClient::Options options;
  options.protocols = "http,https";
  const HttpResponse page = HttpClient(options).Get(server_.Url("/page.html"));
  EXPECT_EQ(page.status, 200);
  // Header lookup ignores letter case, and a missing header answers "".
  EXPECT_EQ(page.Header("CONTENT-TYPE"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("X-Missing"), "");
  const HttpResponse gone = HttpClient(options).Get(server_.Url("/gone.jpg"));
  EXPECT_EQ(gone.status, 404);
  // A 404 still hands back its body; deciding what to do with it is up to the caller.
  EXPECT_EQ(gone.body, "<html>not here</html>");
}

// Foreign pages fetched from a server: the declaration first (the header's charset, then the
// meta tag); without one GB18030, unless the page holds at least 64 bytes outside ASCII and
// detection names a code page in which (nearly) all of it is valid.
TEST_F(FetchTest, ForeignPagesFollowTheirDeclarationThenGb18030UnlessLongEnoughToDetect) {
  // Characters that are rare, outside GB2312, from the supplementary plane, a control byte and a
  // replacement character, to show each decoding keeps them.
  const std::string table = "镕 喆 堃 € 𠮷 👍 「繁體」 é ß \x01 \xEF\xBF\xBD";
  // 25 characters of three bytes each, 75 in all, above the 64 non-ASCII bytes detection needs.
  const std::string prose = "北京今天晴转多云，气温回升，市民纷纷外出踏青赏花。";   // 75 bytes
  const std::string prose8 = "北京今天晴轉多雲，氣溫回升，市民紛紛外出踏青賞花。";  // in Big5
  auto page = [](const std::string& head, const std::string& body) {
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
  };
  const std::string metaGb =
      R"(<meta http-equiv="Content-Type" content="text/html; charset=gb2312">)";
  const std::string metaUtf8 = R"(<meta charset="utf-8">)";
  const std::string issue = "<h1>公告</h1><p>Price: 100 yuan. 欢迎</p>";
  struct Case {
    const char* what;
    std::string bytes, contentType, expected;
  };
  const Case cases[] = {
      {"declared UTF-8 in the header", page("", table), "text/html; charset=utf-8",
       page("", table)},
      {"declared gb2312 in a meta tag, GB18030 bytes",
       Codepage::FromUtf8(page(metaGb, table), "GB18030"), "text/html", page(metaGb, table)},
      {"GBK's one-byte euro sign under a gb2312 header", page("", "100 \x80"),
       "text/html; charset=gb2312", page("", "100 €")},
      {"the header before the meta tag", page(metaGb, table), "text/html; charset=UTF-8",
       page(metaGb, table)},
      {"the meta tag without a header charset", page(metaUtf8, table), "text/html",
       page(metaUtf8, table)},
      {"undeclared short GB2312", Codepage::FromUtf8(issue, "GB2312"), "text/html", issue},
      {"undeclared short UTF-8 is read as GB18030", page("", "镕 €"), "text/html",
       page("", "闀\xEF\xBF\xBD 鈧\xEF\xBF\xBD")},
      {"undeclared long UTF-8", page("", prose + table), "text/html", page("", prose + table)},
      {"undeclared long GB18030", Codepage::FromUtf8(page("", prose + table), "GB18030"),
       "text/html", page("", prose + table)},
      {"undeclared long Big5", Codepage::FromUtf8(page("", prose8 + prose8), "BIG5"), "",
       page("", prose8 + prose8)},
      {"undeclared long UTF-8 with a stray byte", page("", prose + "\xFF" + prose), "text/html",
       page("", prose + "\xEF\xBF\xBD" + prose)},
      {"undeclared long UTF-8 cut inside its last character",
       "<html><head></head><body>" + prose + prose + "\xE9\x95", "text/html",
       "<html><head></head><body>" + prose + prose + "\xEF\xBF\xBD"},
  };
  PickCommon::FetchOptions options;
  options.allowPrivate = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh path per case, so each case fetches its own bytes and content type.
    const std::string path = "/charset" + std::to_string(++n) + ".html";
    server_.Set(path, c.bytes, c.contentType);
    CmsError failure(0, "", "");
    const std::string text = PickCommon::GetHttpPage(server_.Url(path), options, &failure);
    EXPECT_EQ(failure.Number(), 0);
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(FetchTest, DownloadSavesOnlySuccessfulAnswers) {
  PickCommon::FetchOptions options;
  options.allowPrivate = true;
  const std::string good = (folder_ / "a" / "pic.jpg").string();
  // The missing folder "a" under folder_ is created for the file.
  PickCommon::DownloadFile(good, server_.Url("/pic.jpg"), options);
  EXPECT_EQ(Files::ReadBytes(good), "picture bytes");
  const std::string bad = (folder_ / "gone.jpg").string();
  // A 404 raises CmsError and leaves no file behind, so a failed download never writes the error
  // page to disk.
  EXPECT_THROW(PickCommon::DownloadFile(bad, server_.Url("/gone.jpg"), options), CmsError);
  EXPECT_FALSE(Files::FileExists(bad));
}

}  // namespace
}  // namespace tavro
