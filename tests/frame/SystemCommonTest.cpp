/*
 * Tests SystemCommon's request readers, response writers, error chaining and small utilities,
 * partly by calling them directly on an InProcessRequest or RecordingResponse and partly through
 * FrameProbe, a page object registered with the host so its commands run as real ones do. The
 * reader tests fix how text, integer and boolean fields are parsed and which error numbers mark
 * failures. The writer tests fix the exact script and form text each writer emits and when the
 * response is ended. The error-chain tests show how Source and Description grow as an error passes
 * outward, and FileUtilities gives each file test its own temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "frame/SystemCommon.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Expect.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace SystemCommon;

// Every script writer wraps its text in exactly this element; Script() builds the expected text
// from it.
const std::string kScriptOpen = "<script language=\"javascript\">";
const std::string kScriptClose = "</script>";

std::string Script(const std::string& text) { return kScriptOpen + text + kScriptClose; }

// A small page object whose commands use the frame the way real commands do.
class FrameProbe : public PageObject {
 public:
  // Writes every reader's result for the field named by the query field "name".
  void Readers() {
    // The query field "name" names the field to read, so one command can probe any field with all
    // four readers.
    const std::string name = GetQueryString(*Request_, "name");
    std::string out = "qs=[" + GetQueryString(*Request_, name) + "] form=[" +
                      GetForm(*Request_, name) + "] req=[" + GetRequest(*Request_, name) +
                      "] value=[" + GetRequestValue(*Request_, name).ToText() + "]";
    WriteOut(*Response_, out);
  }
  // Runs outside RunCommand, so only the reader's own result is shown.
  void FormInt() { WriteOut(*Response_, std::to_string(GetFormInt(*Request_, "n"))); }
  void Insert() {
    // When the input is refused, RunCommand writes the error-back form and ends the response. The
    // WriteScript below then adds nothing, because an ended response takes no more output.
    RunCommand(*Response_, "FrameProbe.Insert()", "新增频道", [&] {
      if (GetForm(*Request_, "ChannelName").empty()) {
        Raise(ErrNo::Input, "ChannelName", "频道名不能为空！");
      }
      WriteOut(*Response_, "saved");
    });
    // The success answer after the body; never reaches the browser after an error.
    WriteScript(*Response_, "location.href='/cms/channel/list.asp';");
  }
  void Count() {
    RunCommand(*Response_, "FrameProbe.Count()", "统计", [&] {
      // An empty "n" raises here. RunCommand catches it and prefixes Source with
      // "FrameProbe.Count()-".
      int n = GetFormInt(*Request_, "n");
      WriteOut(*Response_, std::to_string(n * 2));
    });
  }
  void Publish() {
    // RunProgressCommand reports the error as progress lines and returns false without ending the
    // response, so the closing setBackURL still goes out.
    bool ok = RunProgressCommand(*Response_, "FrameProbe.Publish()", "发布文章", [&] {
      WriteInfo(*Response_, "开始");
      // Chained adds its name to Source only, joined by " - ". ChainedOp adds its name to Source
      // and its operation to Description, joined by "-". The result is
      // "FrameProbe.Publish()-T_List.Parse() - ReleaseCommon.DoCreateIndex()-TemplatePath".
      Chained("T_List.Parse()", [&] {
        ChainedOp("ReleaseCommon.DoCreateIndex()", "生成首页",
                  [&] { Raise(ErrNo::Template, "TemplatePath", "模板<index>不存在"); });
      });
    });
    WriteScript(*Response_, ok ? "setBackURL('ok');" : "setBackURL('failed');");
  }
  void List() {
    // RunListCommand answers with the error as raised, with no name or operation added, and ends
    // the response, so "<after/>" is dropped.
    RunListCommand(*Response_, [&] { Raise(ErrNo::Missing, "ChannelRS", "记录不存在"); });
    WriteOut(*Response_, "<after/>");
  }
};
// Registration makes "FrameProbe.<Command>" callable by host.Call.
TAVRO_REGISTER_CLASS(FrameProbe);
TAVRO_REGISTER_COMMAND(FrameProbe, Readers);
TAVRO_REGISTER_COMMAND(FrameProbe, FormInt);
TAVRO_REGISTER_COMMAND(FrameProbe, Insert);
TAVRO_REGISTER_COMMAND(FrameProbe, Count);
TAVRO_REGISTER_COMMAND(FrameProbe, Publish);
TAVRO_REGISTER_COMMAND(FrameProbe, List);

// ---- Request readers ----

TEST(Readers, TextReadersThroughAPage) {
  InProcessHost host("/srv/site");
  struct Case {
    InProcessRequest request;
    const char* body;
  };
  // An absent field reads as empty everywhere. The request reader falls back to the form and
  // prefers the query. Form names match in any letter case ("X" is found as "x"). A repeated form
  // field is joined with ", ". Spaces and quotes are kept, and cookies are reached only by the
  // request and value readers.
  Case cases[] = {
      {InProcessRequest().Query("name", "x"), "qs=[] form=[] req=[] value=[]"},
      {InProcessRequest().Query("name", "x").Form("x", "表单"),
       "qs=[] form=[表单] req=[表单] value=[表单]"},
      {InProcessRequest().Query("name", "x").Query("x", "q1").Form("X", "f"),
       "qs=[q1] form=[f] req=[q1] value=[q1]"},
      {InProcessRequest().Query("name", "x").Form("x", "a").Form("x", "b"),
       "qs=[] form=[a, b] req=[a, b] value=[a, b]"},
      {InProcessRequest().Query("name", "x").Form("x", " spaced '\" "),
       "qs=[] form=[ spaced '\" ] req=[ spaced '\" ] value=[ spaced '\" ]"},
      {InProcessRequest().Query("name", "x").Cookie("x", "c"), "qs=[] form=[] req=[c] value=[c]"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(host.Call("FrameProbe.Readers", c.request).Body(), c.body);
  }
}

TEST(Readers, IntegerReaders) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Fractions round to the nearest integer with halves to even: 2.5→2, 3.5→4, -2.5→-2, .5→0,
  // 1.5→2, while 2.51→3. Spaces are trimmed, exponents work, and the full int32 range is accepted.
  const Case good[] = {{"0", 0},
                       {"42", 42},
                       {" 42 ", 42},
                       {"-7", -7},
                       {"+7", 7},
                       {"2.5", 2},
                       {"3.5", 4},
                       {"-2.5", -2},
                       {"2.51", 3},
                       {"1e3", 1000},
                       {"2147483647", 2147483647},
                       {"-2147483648", -2147483648LL},
                       {".5", 0},
                       {"1.5", 2}};
  for (const Case& c : good) {
    InProcessRequest request;
    request.Query("n", c.text).Form("n", c.text);
    EXPECT_EQ(GetQueryInt(request, "n"), c.value) << c.text;
    EXPECT_EQ(GetFormInt(request, "n"), c.value) << c.text;
    EXPECT_EQ(GetRequestInt(request, "n"), c.value) << c.text;
  }

  // A missing field reads as 0 without an error, while empty text raises 13 (see the bad cases).
  InProcessRequest none;
  EXPECT_EQ(GetQueryInt(none, "n"), 0);
  EXPECT_EQ(GetFormInt(none, "n"), 0);
  EXPECT_EQ(GetRequestInt(none, "n"), 0);

  struct Bad {
    const char* text;
    int number;
  };
  // Text that is not a number, including empty and blank text, raises 13. A value outside int32,
  // including "1e20", raises 6. In both cases Source is the field name.
  const Bad bad[] = {{"", 13},   {" ", 13},         {"abc", 13},        {"12abc", 13}, {"1,2", 13},
                     {"e5", 13}, {"2147483648", 6}, {"-2147483649", 6}, {"1e20", 6}};
  for (const Bad& c : bad) {
    InProcessRequest request;
    request.Form("ChannelID", c.text);
    {
      const CmsError e = test::ExpectCmsError([&] { GetFormInt(request, "ChannelID"); }, c.number);
      EXPECT_EQ(e.Source(), "ChannelID");
    }
  }
}

TEST(Readers, EmptyIntegerFieldFailsThroughACommand) {
  InProcessHost host("/srv/site");
  // A missing field gives "0", but an empty posted "n" is refused through Count.
  EXPECT_EQ(host.Call("FrameProbe.FormInt").Body(), "0");
  EXPECT_EQ(host.Call("FrameProbe.FormInt", InProcessRequest().Form("n", "7")).Body(), "7");

  RecordingResponse r = host.Call("FrameProbe.Count", InProcessRequest().Form("n", ""));
  EXPECT_TRUE(r.Ended());
  EXPECT_NE(r.Body().find("name=\"Source\" value=\"FrameProbe.Count()-n\""), std::string::npos)
      << r.Body();
  EXPECT_NE(r.Body().find("value=\"统计-类型不匹配"), std::string::npos) << r.Body();
}

TEST(Readers, BooleanReader) {
  struct Case {
    const char* text;
    bool value;
  };
  // Only empty text, "0" and "false" (any letter case, spaces trimmed) are false. Any other text
  // is true, including "00", "-1" and "off".
  const Case cases[] = {{"", false},      {"0", false},  {"false", false}, {" False ", false},
                        {"FALSE", false}, {"1", true},   {"on", true},     {"true", true},
                        {"-1", true},     {"yes", true}, {"00", true},     {"off", true}};
  for (const Case& c : cases) {
    InProcessRequest request;
    request.Form("IsAdmin", c.text);
    EXPECT_EQ(GetRequestBool(request, "IsAdmin"), c.value) << "'" << c.text << "'";
  }
  InProcessRequest none;
  EXPECT_FALSE(GetRequestBool(none, "IsAdmin"));
}

TEST(Readers, UntypedReadersHoldText) {
  InProcessRequest request;
  request.Form("n", "12");
  // The untyped readers keep numeric text as text, and a missing field gives empty text.
  Variant v = GetFormValue(request, "n");
  EXPECT_TRUE(v.IsText());
  EXPECT_EQ(v.ToText(), "12");
  EXPECT_TRUE(GetFormValue(request, "missing").IsText());
  EXPECT_EQ(GetFormValue(request, "missing").ToText(), "");
}

// ---- Response writers ----

TEST(Writers, WriteOutWritesUnchangedAndFlushes) {
  RecordingResponse r;
  WriteOut(r, "<b>'\"\\</b>");
  EXPECT_EQ(r.Bytes(), "<b>'\"\\</b>");
  // Each WriteOut is one delivery, so output is flushed call by call.
  EXPECT_EQ(r.Deliveries(), 1);
  WriteOut(r, "更多");
  EXPECT_EQ(r.Deliveries(), 2);
  EXPECT_EQ(r.Body(), "<b>'\"\\</b>更多");
}

TEST(Writers, WriteScriptContentTypeRule) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The content type is kept when it is already text/html in any letter case; otherwise it becomes
  // text/html.
  const Case cases[] = {{"TEXT/HTML", "TEXT/HTML"},
                        {"text/html", "text/html"},
                        {"text/xml", "text/html"},
                        {"application/json", "text/html"}};
  for (const Case& c : cases) {
    RecordingResponse r;
    r.SetContentType(c.before);
    WriteScript(r, "f();");
    EXPECT_EQ(r.ContentType(), c.after) << c.before;
    EXPECT_EQ(r.Body(), Script("f();"));
    EXPECT_EQ(r.Deliveries(), 1);
  }
}

TEST(Writers, WriteAlertEscapesBackslashesThenQuotes) {
  RecordingResponse r;
  WriteAlert(r, "say \"hi\" \\ ok\nnext 'line'");
  // Backslashes are doubled before quotes are escaped. Reversed, the backslash added before each
  // quote would be doubled too. Newlines and single quotes pass unchanged inside the double-quoted
  // literal.
  EXPECT_EQ(r.Body(), Script("alert(\"say \\\"hi\\\" \\\\ ok\nnext 'line'\");"));
}

TEST(Writers, WriteInfoProgressLine) {
  struct Case {
    const char* text;
    const char* script;
  };
  // A trailing \n or \r\n becomes "<br />", and an inner line break is dropped. Backslashes and
  // single quotes are escaped for the single-quoted call, while HTML stays markup. "</script" in
  // any case gets "<\/" and "<!--" gets "<\!--"; partial forms such as "</scrip" or "<!-x" stay as
  // they are.
  const Case cases[] = {
      {"it's\n", "addInfo('it\\'s<br />');"},
      {"it's\r\n", "addInfo('it\\'s<br />');"},
      {"a\\b", "addInfo('a\\\\b<br />');"},
      {"a\\'b", "addInfo('a\\\\\\'b<br />');"},
      {"生成<b>首页</b>\n完成", "addInfo('生成<b>首页</b>完成<br />');"},
      {"", "addInfo('<br />');"},
      // What would end the script element or open a comment inside it is escaped.
      {"a</script>b</SCRIPT >c", "addInfo('a<\\/script>b<\\/SCRIPT >c<br />');"},
      {"<!--#include x--><!-x", "addInfo('<\\!--#include x--><!-x<br />');"},
      {"</span></scrip", "addInfo('</span></scrip<br />');"},
  };
  for (const Case& c : cases) {
    RecordingResponse r;
    r.SetContentType("text/xml");
    WriteInfo(r, c.text);
    EXPECT_EQ(r.Body(), Script(c.script)) << c.text;
    EXPECT_EQ(r.ContentType(), "text/html");
  }
}

// Text from data goes into a line as text: a hostile name is shown, never run, and the script
// element stays whole.
TEST(Writers, ProgressLinesShowHostileTextAsText) {
  RecordingResponse r;
  // InfoText XML-encodes data, so a name inside a markup line is shown as text. The helper counts
  // how often each name appears shown as text.
  WriteInfo(r, "<span class='font_jingjie'>上传 [" + InfoText(test::kHostileName) + "]</span>");
  WriteInfo(r, "正在上传 [" + InfoText(test::kHostileFileName) + "] 文件");
  EXPECT_EQ(test::ExpectNameShownAsText(r.Body(), test::kHostileName), 1);
  EXPECT_EQ(test::ExpectNameShownAsText(r.Body(), test::kHostileFileName), 1);
  EXPECT_EQ(InfoText("a&b<c>'\""), "a&amp;b&lt;c&gt;&apos;&quot;");
}

TEST(Writers, WriteErrorInfoExtendsAndWritesThreeLines) {
  RecordingResponse r;
  // WriteErrorInfo changes the error itself: "cmd-" before Source and "op-" before Description,
  // with the number kept. It then writes three progress lines with the texts entity-encoded,
  // without ending the response.
  CmsError error(9000, "T_List.Parse() - Number", "数量<无效> & 'x'");
  WriteErrorInfo(r, error, "ActionChannel.Publish()", "发布频道");
  EXPECT_EQ(error.Number(), 9000);
  EXPECT_EQ(error.Source(), "ActionChannel.Publish()-T_List.Parse() - Number");
  EXPECT_EQ(error.Description(), "发布频道-数量<无效> & 'x'");
  EXPECT_EQ(r.Body(),
            Script("addInfo('<span class=\\'font_error\\'>发生错误！</span><br />');") +
                Script("addInfo('<span class=\\'font_error\\'>&nbsp;&nbsp;&nbsp;描述：发布频道-"
                       "数量&lt;无效&gt; &amp; &apos;x&apos;</span><br />');") +
                Script("addInfo('<span class=\\'font_error\\'>&nbsp;&nbsp;&nbsp;来源："
                       "ActionChannel.Publish()-T_List.Parse() - Number</span><br />');"));
  EXPECT_FALSE(r.Ended());
  EXPECT_EQ(r.Deliveries(), 3);
}

TEST(Writers, WriteErrorBackFormAndEnd) {
  RecordingResponse r;
  CmsError error(8000, "Name\"x\"", "名称<b>不能为空！");
  // Both values are entity-encoded into a GET form, which a script submits with document.referrer
  // filled in. The response is then ended and later writes of either kind are dropped.
  WriteErrorBack(r, error);
  EXPECT_EQ(r.Body(),
            "<form id=\"ActionForm\" name=\"ActionForm\" method=\"get\" "
            "action=\"/cms/other/errorBack.asp\">"
            "<input type=\"hidden\" name=\"Description\" value=\"名称&lt;b&gt;不能为空！\">"
            "<input type=\"hidden\" name=\"Source\" value=\"Name&quot;x&quot;\">"
            "<input type=\"hidden\" name=\"referrer\">"
            "</form>" +
                Script("document.ActionForm.referrer.value=document.referrer;"
                       "document.ActionForm.submit();"));
  EXPECT_TRUE(r.Ended());
  WriteInfo(r, "later");
  WriteOut(r, "later");
  EXPECT_EQ(r.Body().find("later"), std::string::npos);
}

TEST(Writers, ReportErrorOfAFormCommand) {
  InProcessHost host("/srv/site");
  RecordingResponse r = host.Call("FrameProbe.Insert", InProcessRequest().Form("ChannelName", ""));
  const std::string body = r.Body();
  EXPECT_NE(body.find("name=\"Description\" value=\"新增频道-频道名不能为空！\""),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("name=\"Source\" value=\"FrameProbe.Insert()-ChannelName\""),
            std::string::npos)
      << body;
  EXPECT_TRUE(r.Ended());
  // The command's success output after the error never reaches the browser.
  EXPECT_EQ(body.find("saved"), std::string::npos);
  EXPECT_EQ(body.find("location.href"), std::string::npos);

  RecordingResponse ok =
      host.Call("FrameProbe.Insert", InProcessRequest().Form("ChannelName", "新闻"));
  EXPECT_EQ(ok.Body(), "saved" + Script("location.href='/cms/channel/list.asp';"));
}

TEST(Writers, ProgressCommandReportsTheChainAndGoesOn) {
  InProcessHost host("/srv/site");
  RecordingResponse r = host.Call("FrameProbe.Publish");
  EXPECT_EQ(r.Body(),
            Script("addInfo('开始<br />');") +
                Script("addInfo('<span class=\\'font_error\\'>发生错误！</span><br />');") +
                Script("addInfo('<span class=\\'font_error\\'>&nbsp;&nbsp;&nbsp;描述：发布文章-"
                       "生成首页-模板&lt;index&gt;不存在</span><br />');") +
                Script("addInfo('<span class=\\'font_error\\'>&nbsp;&nbsp;&nbsp;来源："
                       "FrameProbe.Publish()-T_List.Parse() - ReleaseCommon.DoCreateIndex()-"
                       "TemplatePath</span><br />');") +
                Script("setBackURL('failed');"));
}

TEST(Writers, ListCommandAnswersTheRecordUnextended) {
  InProcessHost host("/srv/site");
  RecordingResponse r = host.Call("FrameProbe.List");
  EXPECT_NE(r.Body().find("name=\"Description\" value=\"记录不存在\""), std::string::npos)
      << r.Body();
  EXPECT_NE(r.Body().find("name=\"Source\" value=\"ChannelRS\""), std::string::npos);
  EXPECT_EQ(r.Body().find("<after/>"), std::string::npos);
}

TEST(Writers, ForeignErrorsAreCaughtToo) {
  RecordingResponse r;
  // Any std::exception is caught too, and its what() text follows the operation in the
  // description. RunCommand returns false on an error and true otherwise, and only the failing
  // case ends the response.
  bool ok = RunCommand(r, "X.Y()", "操作", [] { throw std::runtime_error("disk full"); });
  EXPECT_FALSE(ok);
  EXPECT_NE(r.Body().find("value=\"操作-disk full\""), std::string::npos) << r.Body();
  EXPECT_TRUE(r.Ended());

  RecordingResponse fine;
  EXPECT_TRUE(RunCommand(fine, "X.Y()", "操作", [&] { WriteOut(fine, "done"); }));
  EXPECT_EQ(fine.Body(), "done");
  EXPECT_FALSE(fine.Ended());
}

TEST(Writers, GbResponseCarriesGbBytes) {
  RecordingResponse r;
  WriteInfo(r, "发布");
  // Bytes holds the response in its byte encoding, while Body decodes it back to the original
  // text.
  EXPECT_NE(r.Bytes().find("\xB7\xA2\xB2\xBC"), std::string::npos);
  EXPECT_EQ(r.Body(), Script("addInfo('发布<br />');"));
}

// ---- Error chain ----

TEST(ErrorChain, ChainSourceAndChainError) {
  try {
    try {
      try {
        Raise(8000, "ChannelName", "频道名不能为空！");
      } catch (const CmsError& e) {
        // ChainSource prefixes Source with "D_Channel.Insert() - ". ChainError then prefixes
        // "ActionArticle.CreateImgPath()-" and "创建文件夹-", and the number stays 8000 throughout.
        ChainSource(e, "D_Channel.Insert()");
      }
    } catch (const CmsError& e) {
      ChainError(e, "ActionArticle.CreateImgPath()", "创建文件夹");
    }
  } catch (const CmsError& e) {
    EXPECT_EQ(e.Number(), 8000);
    EXPECT_EQ(e.Source(), "ActionArticle.CreateImgPath()-D_Channel.Insert() - ChannelName");
    EXPECT_EQ(e.Description(), "创建文件夹-频道名不能为空！");
    return;
  }
  FAIL() << "nothing raised";
}

TEST(ErrorChain, WrappersListTheCallsOutermostFirst) {
  {
    const CmsError e = test::ExpectCmsError(
        [&] {
          // Nested Chained calls list the outermost first and leave Description untouched.
          Chained("T_DetailTemp.Parse()", [] {
            Chained("T_ContentField.Parse()", [] { Raise(9000, "FieldName", "字段不存在"); });
          });
        },
        test::kAnyNumber);
    EXPECT_EQ(e.Source(), "T_DetailTemp.Parse() - T_ContentField.Parse() - FieldName");
    EXPECT_EQ(e.Description(), "字段不存在");
  }
  CmsError error(10000, "Purview", "没有权限！");
  ExtendError(error, "ActionChannel.Insert()", "新增频道");
  EXPECT_EQ(error.Source(), "ActionChannel.Insert()-Purview");
  EXPECT_EQ(error.Description(), "新增频道-没有权限！");
}

// ---- Utilities ----

TEST(Utilities, EncodeXml) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // "&" is encoded too, so text that is already encoded is encoded again: "&lt;" becomes
  // "&amp;lt;".
  const Case cases[] = {{"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
                        {"\"x\">", "&quot;x&quot;&gt;"},
                        {"&lt;", "&amp;lt;"},
                        {"频道", "频道"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(EncodeXml(c.text), c.encoded) << c.text;
}

TEST(Utilities, RandomStringAlphabetAndLength) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(RandomString(0), "");
  for (int n : {1, 4, 5, 10}) {
    std::string s = RandomString(n);
    EXPECT_EQ(s.size(), static_cast<size_t>(n));
    EXPECT_EQ(s.find_first_not_of(alphabet), std::string::npos) << s;
  }
  // Two equal 10-character draws from 36 letters would be a 36^-10 chance.
  EXPECT_NE(RandomString(10), RandomString(10));

  // Every character of the alphabet comes up, none far more often than the others.
  std::map<char, int> counts;
  // 1000 strings of 36 give 36000 characters, about 1000 per letter, so each count must fall
  // between 700 and 1300.
  for (int i = 0; i < 1000; ++i) {
    for (char c : RandomString(36)) ++counts[c];
  }
  EXPECT_EQ(counts.size(), 36u);
  for (const auto& [c, count] : counts) {
    EXPECT_GT(count, 700) << c;
    EXPECT_LT(count, 1300) << c;
  }
}

TEST(Utilities, TimeStampDigits) {
  // Year, month, day and hour are written without padding, and minutes and seconds with two
  // digits: 2006-5-12 14:05:09 becomes "2006"+"5"+"12"+"14"+"05"+"09".
  EXPECT_EQ(TimeStamp(DateTime{2006, 5, 12, 14, 5, 9}), "2006512140509");
  EXPECT_EQ(TimeStamp(DateTime{2006, 11, 2, 9, 0, 0}), "200611290000");
  EXPECT_EQ(TimeStamp(DateTime{2024, 12, 31, 23, 59, 59}), "20241231235959");
  std::string now = TimeStamp();
  EXPECT_GE(now.size(), 12u);
  for (char c : now) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << now;
  EXPECT_EQ(now.substr(0, 4), std::to_string(DateTime::Now().year));
}

class FileUtilities : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep folders of parallel runs apart. The folder is removed
    // before and after each test.
    dir_ = fs::temp_directory_path() /
           ("tavro-frame-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileUtilities, DeleteFileIfExists) {
  fs::path file = dir_ / "a.html";
  std::ofstream(file) << "x";
  DeleteFileIfExists(file.string());
  EXPECT_FALSE(fs::exists(file));
  // Neither a deleted file nor a missing parent folder makes it throw.
  EXPECT_NO_THROW(DeleteFileIfExists(file.string()));
  EXPECT_NO_THROW(DeleteFileIfExists((dir_ / "no" / "such.html").string()));
}

TEST_F(FileUtilities, GetFieldTextDoublesQuotes) {
  std::ofstream(dir_ / "t.db").close();  // an empty file opens as a new database
  auto conn = Connection::Open("sqlite:" + (dir_ / "t.db").string());
  conn->Execute("create table T (ID integer, Title text, Note text)");
  conn->Execute("insert into T values (?, ?, ?)",
                {Variant(1), Variant("it's 'quoted'"), Variant::MakeNull()});
  RecordSet rs = conn->Query("select ID, Title, Note from T");
  ASSERT_FALSE(rs.Eof());
  // The field name matches in any letter case, single quotes are doubled, NULL gives empty text
  // and numbers come back as text.
  EXPECT_EQ(GetFieldText(rs, "title"), "it''s ''quoted''");
  EXPECT_EQ(GetFieldText(rs, "Note"), "");
  EXPECT_EQ(GetFieldText(rs, "ID"), "1");
}

}  // namespace
}  // namespace tavro
