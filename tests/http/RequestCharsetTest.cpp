// Request fields and upload names are decoded from the character set the request declares (a
// "_charset_" field, else the Content-Type charset), else from the site code page; never taken
// as UTF-8 because the bytes happen to be valid UTF-8. Checked through the HTTP host with a real
// client and through the in-process host, on a GB2312 site and on a UTF-8 site.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Browser.h"
#include "admin/SignIn.h"
#include "host/Host.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "support/ServedSite.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::BodyText;
using test::Browser;
using test::TestDb;

// The fields q (query) and f (form) as the command reads them, answered in UTF-8.
class CharsetProbe : public PageObject {
 public:
  // Writes both fields as "q=[..] f=[..]", with "-" for a field the request lacks, so a query-only
  // case reads "q=[x] f=[-]". The response is declared UTF-8, so the body bytes can be compared
  // directly against the table's UTF-8 strings.
  void Fields() {
    Response_->SetCharSet("UTF-8");
    Response_->SetContentType("text/plain");
    Response_->Write("q=[" + Request_->QueryString("q").value_or("-") + "] f=[" +
                     Request_->Form("f").value_or("-") + "]");
  }
};
// The tests reach this command as "/cms/call/CharsetProbe.Fields" over HTTP and as
// "CharsetProbe.Fields" in process.
TAVRO_REGISTER_CLASS(CharsetProbe);
TAVRO_REGISTER_COMMAND(CharsetProbe, Fields);

// The characters each path carries. A page in GB2312 sends its GBK bytes; a character GBK
// lacks is sent by browsers as a numeric character reference.
struct Character {
  // Label only, shown through SCOPED_TRACE when an expectation fails.
  const char* what;
  std::string text;  // UTF-8
  std::string gbk;   // the bytes a GB2312 page sends
  // The text expected when gbk is read as GB2312. For a character sent as a numeric reference,
  // this is the reference itself, e.g. "&#134071;": the server is expected to leave the reference
  // unexpanded.
  std::string fromGbk;
};

// Built once on first call and shared by every test and both code pages.
const std::vector<Character>& Characters() {
  static const std::vector<Character> table = {
      {"镕 (GBK, not GB2312)", "镕", "\xE9\x46", "镕"},
      {"喆", "喆", "\x86\xB4", "喆"},
      {"堃", "堃", "\x88\xD2", "堃"},
      {"euro sign", "€", "\x80", "€"},
      {"𠮷 (outside the BMP)", "𠮷", "&#134071;", "&#134071;"},
      {"thumbs up", "👍", "&#128077;", "&#128077;"},
      {"「繁體」", "「繁體」", "\xA1\xB8\xB7\xB1\xF3\x77\xA1\xB9", "「繁體」"},
      {"é", "é", "\xA8\xA6", "é"},
      {"ß", "ß", "&#223;", "&#223;"},
      {"control character", "a\x01z", "a\x01z", "a\x01z"},
      {"replacement character", "\xEF\xBF\xBD", "&#65533;", "&#65533;"},
  };
  return table;
}

// Percent-encodes raw bytes, so non-UTF-8 bytes reach the server intact in a query or urlencoded
// body.
std::string Pct(const std::string& bytes) { return HttpText::PercentEncode(bytes); }

// Part, FilePart, End and Multipart all use this one boundary, so the body delimiters always match
// the Content-Type.
constexpr const char* kBoundary = "CsBoundary42";

// One form-data part, ending in CRLF before the next delimiter; a "_charset_" part is built with
// this too.
std::string Part(const std::string& disposition, const std::string& data) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; " + disposition +
         "\r\n\r\n" + data + "\r\n";
}
// The name bytes go into filename unescaped, so the server can only get the name right by picking
// the charset to decode with.
std::string FilePart(const std::string& nameBytes, const std::string& data) {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" + nameBytes +
         "\"\r\nContent-Type: text/plain\r\n\r\n" + data + "\r\n";
}
// Closing delimiter, "--CsBoundary42--"; without it the multipart body is unterminated.
std::string End() { return std::string("--") + kBoundary + "--\r\n"; }
std::string Multipart() { return std::string("multipart/form-data; boundary=") + kBoundary; }

class RequestCharsetTest : public test::ServedSiteTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  // The code page is set only when the base fixture did not skip. The parameter is "GB2312" or
  // "UTF-8".
  void SetUp() override {
    ServedSiteTest::SetUp();
    if (IsSkipped()) return;
    Site::SetCodePage(GetParam());
  }
  // Site::SetCodePage is a static call, so the setting outlives the fixture. Resetting to GB2312
  // keeps a UTF-8 run from leaking into later tests.
  void TearDown() override {
    ServedSiteTest::TearDown();
    Site::SetCodePage("GB2312");
  }
  bool Gb2312Site() const { return std::string(GetParam()) == "GB2312"; }
  // What a page in the site code page sends for c, and what it reads as.
  std::string SiteBytes(const Character& c) const { return Gb2312Site() ? c.gbk : c.text; }
  // On a UTF-8 site the page sends the UTF-8 bytes, and they read back as the same text.
  std::string SiteText(const Character& c) const { return Gb2312Site() ? c.fromGbk : c.text; }

  // Fetches a verify code and signs in with it, taken as the response body after its first 11
  // characters. A 302 answer is taken as success.
  void SignIn(Browser& browser) {
    auto code = browser.Get("/cms/call/SystemAction.verifycode");
    ASSERT_TRUE(code);
    auto login =
        browser.PostForm("/cms/call/SystemAction.login", {{"AdminName", TestDb::kAdminName},
                                                          {"Password", TestDb::kAdminPassword},
                                                          {"verifycode", code->body.substr(11)}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 302);
  }

  std::string Stored(const std::string& name) {
    const fs::path file = fs::path(db_->Site()) / "upload" / "cs" / name;
    return fs::exists(file) ? Files::ReadBytes(file.string()) : std::string("<none>");
  }
};

TEST_P(RequestCharsetTest, QueryAndFormFieldsThroughTheHttpHost) {
  Browser browser(port_);
  const std::string urlencoded = "application/x-www-form-urlencoded";
  for (const Character& c : Characters()) {
    SCOPED_TRACE(c.what);
    struct Case {
      const char* what;
      std::string query, body, contentType, expected;
    };
    const Case cases[] = {
        {"query declared UTF-8", "_charset_=UTF-8&q=" + Pct(c.text), "", "", c.text},
        {"query in the site code page", "q=" + Pct(SiteBytes(c)), "", "", SiteText(c)},
        {"form declared by _charset_", "", "f=" + Pct(c.text) + "&_charset_=UTF-8", urlencoded,
         c.text},
        {"form declared by its Content-Type", "", "f=" + Pct(c.text),
         urlencoded + "; charset=UTF-8", c.text},
        {"form declared GB2312", "", "_charset_=GB2312&f=" + Pct(c.gbk), urlencoded, c.fromGbk},
        {"form in the site code page", "", "f=" + Pct(SiteBytes(c)), urlencoded, SiteText(c)},
        {"multipart declared by _charset_", "",
         Part("name=\"f\"", c.text) + Part("name=\"_charset_\"", "UTF-8") + End(), Multipart(),
         c.text},
        {"multipart in the site code page", "", Part("name=\"f\"", SiteBytes(c)) + End(),
         Multipart(), SiteText(c)},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      // A query string is appended only when the case has one. Cases with an empty body go out as
      // GET, the rest as POST with the case's Content-Type.
      const std::string path =
          "/cms/call/CharsetProbe.Fields" + (k.query.empty() ? "" : "?" + k.query);
      auto r = k.body.empty() ? browser.Get(path) : browser.Post(path, k.body, k.contentType);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      // Each case sets exactly one of q and f, so the other always reads "-".
      const std::string answer =
          k.query.empty() ? "q=[-] f=[" + k.expected + "]" : "q=[" + k.expected + "] f=[-]";
      EXPECT_EQ(r->body, answer);
    }
  }
}

TEST_P(RequestCharsetTest, DeclarationsWinOverTheBytesAndBadBytesBecomeReplacements) {
  Browser browser(port_);
  const std::string urlencoded = "application/x-www-form-urlencoded";
  // Because these bytes decode as either charset, only the declaration or the site code page can
  // decide which text comes out.
  const std::string picture = "\xCD\xBC\xC6\xAC";  // 图片 in GB2312, also valid UTF-8 ("ͼƬ")
  struct Case {
    const char* what;
    std::string body, contentType, expected;
  };
  const Case cases[] = {
      {"GB2312 bytes that are valid UTF-8", "f=" + Pct(picture), urlencoded,
       Gb2312Site() ? "图片" : "ͼƬ"},
      {"the same bytes declared GB2312", "_charset_=gb2312&f=" + Pct(picture), urlencoded, "图片"},
      {"the same bytes declared UTF-8", "f=" + Pct(picture), urlencoded + "; charset=utf-8", "ͼƬ"},
      {"_charset_ before the Content-Type charset", "_charset_=UTF-8&f=%E4%B8%AD%E6%96%87",
       urlencoded + "; charset=GB2312", "中文"},
      {"an unknown _charset_ is passed over", "_charset_=x-nonsense&f=" + Pct(picture),
       urlencoded + "; charset=GB2312", "图片"},
      {"bytes invalid in UTF-8", "_charset_=UTF-8&f=a%FF%C3b%E4%B8", urlencoded,
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"bytes invalid in GB2312", "_charset_=GB2312&f=a%FFb%81", urlencoded,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = browser.Post("/cms/call/CharsetProbe.Fields", c.body, c.contentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "q=[-] f=[" + c.expected + "]");
  }
}

TEST_P(RequestCharsetTest, UploadNamesThroughTheHttpHost) {
  Browser browser(port_);
  SignIn(browser);
  const std::string path = "/cms/call/UpFile.Action?ImgPath=%2Fupload%2Fcs%2F&type=file";
  // Each upload gets distinct data ("upload number 1", 2, ...), so a file left by an earlier
  // upload cannot satisfy a later check.
  int n = 0;
  auto upload = [&](const std::string& body) {
    auto r = browser.Post(path, body, Multipart());
    EXPECT_TRUE(r);
    return r ? BodyText(*r) : std::string();
  };
  for (const Character& c : Characters()) {
    SCOPED_TRACE(c.what);
    // Names holding the 0x01 byte must be rejected. Nothing is stored for them, and the answer
    // carries the rejection message instead of the success one.
    const bool plain = c.text.find('\x01') == std::string::npos;
    // UTF-8 bytes declared by a "_charset_" field after the file, as a UTF-8 page sends them.
    std::string data = "upload number " + std::to_string(++n);
    std::string answer =
        upload(FilePart(c.text + ".txt", data) + Part("name=\"_charset_\"", "UTF-8") + End());
    EXPECT_EQ(Stored(c.text + ".txt"), plain ? data : "<none>");
    EXPECT_NE(answer.find(plain ? "上传文件成功！" : "文件名不正确，不能上传！"), std::string::npos)
        << answer;
    // The bytes a page in the site code page sends, undeclared.
    if (SiteText(c) == c.text && !Gb2312Site()) continue;  // the same request again
    data = "upload number " + std::to_string(++n);
    answer = upload(FilePart(SiteBytes(c) + ".txt", data) + End());
    EXPECT_EQ(Stored(SiteText(c) + ".txt"), plain ? data : "<none>");
    EXPECT_NE(answer.find(plain ? "上传文件成功！" : "文件名不正确，不能上传！"), std::string::npos)
        << answer;
  }
  // Two GB2312 characters that happen to be valid UTF-8.
  upload(FilePart("\xCD\xBC\xC6\xAC.txt", "picture name") + End());
  EXPECT_EQ(Stored(Gb2312Site() ? "图片.txt" : "ͼƬ.txt"), "picture name");
  // The "_charset_" part wins over the UTF-8 site code page. The extra ".jpg" keeps this file
  // apart from the previous one.
  upload(FilePart("\xCD\xBC\xC6\xAC.jpg.txt", "declared as GB2312") +
         Part("name=\"_charset_\"", "GB2312") + End());
  EXPECT_EQ(Stored("图片.jpg.txt"), "declared as GB2312");
}

TEST_P(RequestCharsetTest, TheInProcessHostTakesTextAndReadsBodiesAsTheHttpHostDoes) {
  // The session is filled as the admin directly, instead of going through the HTTP sign-in.
  InProcessHost host(db_->Site(), app_, std::make_shared<Session>());
  ASSERT_TRUE(FillAdminSession(db_->Conn(), host.Sess(), TestDb::kAdminName));
  int n = 0;
  for (const Character& c : Characters()) {
    SCOPED_TRACE(c.what);
    // Fields given as text (what `tavro call --query/--form` passes from the shell).
    RecordingResponse r =
        host.Call("CharsetProbe.Fields", InProcessRequest().Query("q", c.text).Form("f", c.text));
    // Fields given as text come back unchanged on both sites; no code page is applied to them.
    EXPECT_EQ(r.Body(), "q=[" + c.text + "] f=[" + c.text + "]");

    const bool plain = c.text.find('\x01') == std::string::npos;
    struct Case {
      const char* what;
      std::string nameBytes, charsetField, contentType, name;
    };
    const Case cases[] = {
        {"declared by _charset_", c.text, "UTF-8", "", c.text},
        {"declared by the Content-Type", c.text, "", Multipart() + "; charset=UTF-8", c.text},
        {"in the site code page", SiteBytes(c), "", "", SiteText(c)},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      const std::string data = "in-process upload " + std::to_string(++n);
      std::string body = FilePart(k.nameBytes + ".txt", data);
      // As in the HTTP test, the "_charset_" part comes after the file part, so its value must
      // still govern the file name that precedes it.
      if (!k.charsetField.empty()) body += Part("name=\"_charset_\"", k.charsetField);
      InProcessRequest request;
      request.Query("ImgPath", "/upload/cs/").Query("type", "file").Body(body + End());
      // Only the Content-Type case sets CONTENT_TYPE. The charset parameter is appended after the
      // boundary, so the body still splits on kBoundary.
      if (!k.contentType.empty()) request.SetServerVariable("CONTENT_TYPE", k.contentType);
      RecordingResponse answer = host.Call("UpFile.Action", std::move(request));
      // The upload answer is printed when the stored file does not match, to show why it was
      // rejected.
      EXPECT_EQ(Stored(k.name + ".txt"), plain ? data : "<none>") << answer.Body();
    }
  }
}

// Runs every test once per code page. Googletest allows only letters, digits and underscores in
// test names, so "UTF-8" is renamed "Utf8".
INSTANTIATE_TEST_SUITE_P(SiteCodePages, RequestCharsetTest, ::testing::Values("GB2312", "UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "GB2312" ? "Gb2312" : "Utf8";
                         });

}  // namespace
}  // namespace tavro
