/*
 * Tests the host layer: mapping site paths onto a web root, the Session and Application value
 * stores, the class registry, the in-process request, the recording response, and the in-process
 * host that runs a registered command on a page object. HostProbe is registered under the host's
 * registry and appends each step it takes to the global gProbeLog, so a test can check the order
 * start, command, end. Tests that read the log clear it first, because it outlives each test. The
 * response tests follow one rule set: output is buffered until a flush, the first delivery fixes
 * the headers, and End or Redirect makes later writes do nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "platform/CmsError.h"

namespace tavro {
namespace {

// A page object that records what the host did to it.
struct HostProbeLog {
  // Each hook and command pushes one entry; tests compare the whole vector, so order and count
  // both matter.
  std::vector<std::string> events;
};
// Global because the host creates the probe itself by name, so a test never holds the object and
// can only read what it left here.
HostProbeLog gProbeLog;

class HostProbe : public PageObject {
 public:
  void OnStartPage(ScriptingContext& objSC) override {
    // The base hook runs first; the commands below read Request_, Response_ and Session_, which
    // the host tests expect to be usable once the page has started.
    PageObject::OnStartPage(objSC);
    gProbeLog.events.push_back("start");
  }
  void OnEndPage() override {
    PageObject::OnEndPage();
    // Checked after the base end hook has run; every host test expects "end:dropped", so the base
    // hook leaves Response_ null.
    gProbeLog.events.push_back(Response_ == nullptr ? "end:dropped" : "end:kept");
  }
  void Hello() {
    gProbeLog.events.push_back("hello");
    // A missing "who" field prints "?"; with who=editor and AdminName "admin" the text is "hello
    // editor from admin".
    Response_->Write("hello " + Request_->Form("who").value_or("?") + " from " +
                     Session_->Get("AdminName").ToText());
  }
  void Fail() {
    gProbeLog.events.push_back("fail");
    Response_->Write("partial");
    // Raises after output was written, so a test can check that the partial output is kept and the
    // end hook still runs.
    Raise(ErrNo::Input, "Probe", "escaped");
  }
  void MoveOn() { Response_->Redirect("/cms/next.asp"); }
};
// Registration lets the registry create the class and find these commands by name, as
// "HostProbe.Hello" and the like.
TAVRO_REGISTER_CLASS(HostProbe);
TAVRO_REGISTER_COMMAND(HostProbe, Hello);
TAVRO_REGISTER_COMMAND(HostProbe, Fail);
TAVRO_REGISTER_COMMAND(HostProbe, MoveOn);

// ---- Server.MapPath ----

TEST(MapPath, MapsSitePathsUnderTheWebRoot) {
  Server server("/srv/site");
  struct Case {
    const char* sitePath;
    const char* physical;
  };
  // Backslashes become slashes, "." and ".." segments resolve by text alone, doubled slashes
  // collapse, "" and "/" give the bare root, and a trailing slash is kept.
  const Case cases[] = {
      {"/a/b.html", "/srv/site/a/b.html"},
      {"a\\b.html", "/srv/site/a/b.html"},
      {"\\news\\2006\\1.html", "/srv/site/news/2006/1.html"},
      {"/", "/srv/site"},
      {"", "/srv/site"},
      {"/a/../b.html", "/srv/site/b.html"},
      {"/a/./b//c.html", "/srv/site/a/b/c.html"},
      {"/news/", "/srv/site/news/"},
      {"/a/b/../../c", "/srv/site/c"},
  };
  for (const Case& c : cases) {
    // Streaming the site path names the failing case in the report.
    EXPECT_EQ(server.MapPath(c.sitePath), c.physical) << c.sitePath;
  }
}

TEST(MapPath, RefusesPathsLeadingOutsideTheRoot) {
  Server server("/srv/site");
  // After resolving, each path climbs above the root; "/a/../../x" goes down to a, back to the
  // root, then one step above it.
  const char* cases[] = {
      "..", "/../x", "/a/../../x", "..\\x", "a/../../etc/passwd", "/news/..\\..\\site2/index.html"};
  for (const char* sitePath : cases) {
    try {
      server.MapPath(sitePath);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << sitePath;
    } catch (const CmsError& e) {
      EXPECT_EQ(e.Number(), ErrNo::Input) << sitePath;
      // The description must quote the refused path as it was given.
      EXPECT_NE(e.Description().find(sitePath), std::string::npos) << e.Description();
      EXPECT_NE(e.Description().find("outside the web root"), std::string::npos);
    }
  }
}

TEST(MapPath, RelativeRootBecomesAbsolute) {
  // A relative root is resolved against the current directory and normalized once, at
  // construction.
  Server server("site");
  std::string expected =
      (std::filesystem::current_path() / "site").lexically_normal().generic_string();
  EXPECT_EQ(server.WebRoot(), expected);
  EXPECT_EQ(server.MapPath("/x.html"), expected + "/x.html");
  // A trailing slash on the root must not give a doubled slash in mapped paths.
  Server trailing("/srv/site/");
  EXPECT_EQ(trailing.MapPath("/x.html"), "/srv/site/x.html");
}

// ---- Session and Application ----

TEST(ValueStore, KeysIgnoreLetterCase) {
  Session session;
  session.Set("AdminId", Variant(7));
  EXPECT_EQ(session.Get("ADMINID"), Variant(7));
  EXPECT_TRUE(session.Has("adminid"));
  // Setting a key that differs only in letter case replaces the value but keeps the first
  // spelling, "AdminId".
  session.Set("adminID", Variant("eight"));
  ASSERT_EQ(session.Items().size(), 1u);
  EXPECT_EQ(session.Items()[0].first, "AdminId");
  EXPECT_EQ(session.Get("AdminId"), Variant("eight"));
  session.Remove("ADMINid");
  EXPECT_FALSE(session.Has("AdminId"));
  // A missing key reads as an empty Variant, not an error.
  EXPECT_TRUE(session.Get("AdminId").IsEmpty());

  Application app;
  app.Set("ConnectionString", Variant("sqlite:/x.db"));
  app.Set("ListViewNum", Variant(20));
  EXPECT_EQ(app.Get("connectionstring").ToText(), "sqlite:/x.db");
  app.Clear();
  EXPECT_TRUE(app.Items().empty());
}

// ---- Registry ----

TEST(Registry, ClassesAndCommandsIgnoreLetterCase) {
  const Registry& registry = Registry::Instance();
  // The "TavroCMS2." prefix is optional and letter case is ignored, so all three names create the
  // same class.
  for (const char* progId : {"TavroCMS2.HostProbe", "tavrocms2.hostprobe", "HOSTPROBE"}) {
    std::unique_ptr<Component> object = registry.Create(progId);
    EXPECT_NE(dynamic_cast<HostProbe*>(object.get()), nullptr) << progId;
  }
  EXPECT_TRUE(registry.HasClass("TavroCMS2.HostProbe"));
  EXPECT_TRUE(registry.HasClass("hostprobe"));
  EXPECT_FALSE(registry.HasClass("TavroCMS2.NoSuchProbe"));
  EXPECT_NE(registry.FindCommand("hostprobe", "HELLO"), nullptr);
  EXPECT_NE(registry.FindCommand("TavroCMS2.HostProbe", "hello"), nullptr);
  EXPECT_EQ(registry.FindCommand("HostProbe", "Goodbye"), nullptr);
  EXPECT_EQ(registry.FindCommand("NoSuchProbe", "Hello"), nullptr);
  // The listed names are the bare class names, without the prefix.
  auto names = registry.ClassNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "HostProbe"), names.end());
}

TEST(Registry, UnknownClassFailsWith429) {
  Server server("/srv/site");
  try {
    // Going through Server, an unknown class raises number 429, and its description names the
    // class.
    server.CreateObject("TavroCMS2.NoSuchProbe");
    FAIL() << "created an unknown class";
  } catch (const CmsError& e) {
    EXPECT_EQ(e.Number(), 429);
    EXPECT_NE(e.Description().find("TavroCMS2.NoSuchProbe"), std::string::npos);
  }
  EXPECT_NE(dynamic_cast<HostProbe*>(server.CreateObject("TavroCMS2.HostProbe").get()), nullptr);
}

// ---- In-process request ----

TEST(InProcessRequest, RepeatedFieldsJoinAndItemLooksUpInOrder) {
  InProcessRequest request;
  request.Query("id", "3")
      .Query("ID", "4")
      .Query("both", "from-query")
      .Form("ChannelName", "新闻")
      .Form("both", "from-form")
      .Form("tags", "a")
      .Form("tags", "")
      .Form("tags", "c")
      .Cookie("theme", "blue")
      .SetServerVariable("REMOTE_ADDR", "127.0.0.1");

  // Repeated keys, even ones spelled in different letter case, are joined with ", " in the order
  // they were added.
  EXPECT_EQ(request.QueryString("id"), "3, 4");
  // An empty value keeps its own slot between the separators.
  EXPECT_EQ(request.Form("tags"), "a, , c");
  EXPECT_EQ(request.Form("channelname"), "新闻");
  // The query string and the form are separate collections; a form field is not found in the query
  // string.
  EXPECT_EQ(request.QueryString("ChannelName"), std::nullopt);
  EXPECT_EQ(request.Form("missing"), std::nullopt);

  // "both" is in the query string and in the form; Item returns the query string's value.
  EXPECT_EQ(request.Item("both"), "from-query");
  EXPECT_EQ(request.Item("ChannelName"), "新闻");
  EXPECT_EQ(request.Item("theme"), "blue");
  EXPECT_EQ(request.Item("remote_addr"), "127.0.0.1");
  EXPECT_EQ(request.Item("missing"), std::nullopt);
  EXPECT_EQ(request.ServerVariable("REMOTE_ADDR"), "127.0.0.1");
  // A missing server variable gives an empty string, while a missing form field gives nullopt.
  EXPECT_EQ(request.ServerVariable("HTTP_REFERER"), "");
}

TEST(InProcessRequest, BinaryReadContinuesWhereItStopped) {
  InProcessRequest request;
  request.Body("0123456789");
  EXPECT_EQ(request.TotalBytes(), 10u);
  // Each read continues from where the last one stopped: the third read returns only the 2 bytes
  // left, and the fourth returns nothing.
  EXPECT_EQ(request.BinaryRead(4), "0123");
  EXPECT_EQ(request.BinaryRead(4), "4567");
  EXPECT_EQ(request.BinaryRead(4), "89");
  EXPECT_EQ(request.BinaryRead(4), "");
}

// ---- Response ----

TEST(Response, ConvertsToItsCharSet) {
  RecordingResponse gb;
  gb.Write("中文 ok");
  gb.End();
  // By default the bytes sent differ from the UTF-8 text, while Body() still gives back the text.
  EXPECT_EQ(gb.Bytes(), "\xD6\xD0\xCE\xC4 ok");
  EXPECT_EQ(gb.Body(), "中文 ok");

  RecordingResponse utf8;
  utf8.SetCharSet("UTF-8");
  utf8.Write("中文");
  utf8.End();
  EXPECT_EQ(utf8.Bytes(), "中文");

  // A character the code page lacks arrives as a numeric character reference.
  RecordingResponse lacking;
  lacking.Write("x😀y");
  lacking.End();
  // 128512 is the decimal code point of the emoji.
  EXPECT_EQ(lacking.Body(), "x&#128512;y");
}

TEST(Response, FlushDeliversAndEndDropsLaterWrites) {
  RecordingResponse response;
  response.Write("one ");
  EXPECT_EQ(response.Bytes(), "");  // buffered until a flush
  EXPECT_FALSE(response.HeadersSent());
  // The flush delivers the buffer and sends the headers.
  response.Flush();
  EXPECT_EQ(response.Bytes(), "one ");
  EXPECT_TRUE(response.HeadersSent());
  response.Write("two");
  // End delivers "two"; after it, Write, WriteBytes, Flush and AddHeader all do nothing.
  response.End();
  EXPECT_TRUE(response.Ended());
  EXPECT_TRUE(response.Finished());
  response.Write(" three");
  response.WriteBytes(" four");
  response.Flush();
  response.AddHeader("X-Late", "1");
  EXPECT_EQ(response.Body(), "one two");
  EXPECT_EQ(response.Header("X-Late"), std::nullopt);
  EXPECT_EQ(response.Status(), 200);
}

TEST(Response, HeadersAreFixedByTheFirstDelivery) {
  RecordingResponse response;
  response.SetContentType("text/xml");
  response.SetCharSet("UTF-8");
  response.AddHeader("X-Early", "1");
  response.Write("<a>频道</a>");
  // The first flush fixes the content type, char set and headers, so the changes made after it are
  // ignored.
  response.Flush();
  response.SetContentType("text/html");
  response.SetCharSet("GB2312");
  response.AddHeader("X-Late", "1");
  response.Write("<b>文章</b>");
  response.End();
  EXPECT_EQ(response.ContentType(), "text/xml");
  EXPECT_EQ(response.CharSet(), "UTF-8");
  EXPECT_EQ(response.Header("X-Early"), "1");
  EXPECT_EQ(response.Header("X-Late"), std::nullopt);
  // The second chunk's bytes are still UTF-8, so the GB2312 set after the flush changed nothing.
  EXPECT_EQ(response.Bytes(), "<a>频道</a><b>文章</b>");
}

TEST(Response, UnbufferedWritesGoOutAtOnce) {
  RecordingResponse response;
  // Without buffering, every Write is a delivery of its own, so two writes count as two.
  response.SetBuffer(false);
  response.Write("a");
  EXPECT_EQ(response.Bytes(), "a");
  response.Write("b");
  EXPECT_EQ(response.Deliveries(), 2);
}

TEST(Response, RedirectSetsStatusAndLocationAndEnds) {
  RecordingResponse response;
  response.AddHeader("Cache-Control", "no-cache");
  response.Write("dropped with the redirect");
  // The redirect throws away the buffered body but keeps the headers added before it.
  response.Redirect("/cms/channel/list.asp?id=3");
  EXPECT_EQ(response.Status(), 302);
  EXPECT_EQ(response.RedirectUrl(), "/cms/channel/list.asp?id=3");
  // Header lookup ignores letter case.
  EXPECT_EQ(response.Header("location"), "/cms/channel/list.asp?id=3");
  EXPECT_EQ(response.Header("Cache-Control"), "no-cache");
  EXPECT_TRUE(response.Ended());
  response.Write("after");
  EXPECT_EQ(response.Body(), "");
}

TEST(Response, RedirectAfterOutputWasSentFails) {
  RecordingResponse response;
  response.Write("progress");
  response.Flush();
  // Once output has been sent, Redirect throws and leaves the status at 200 and the response open.
  EXPECT_THROW(response.Redirect("/cms/x.asp"), CmsError);
  EXPECT_EQ(response.Status(), 200);
  EXPECT_FALSE(response.Ended());
}

// ---- In-process host ----

TEST(InProcessHost, RunsACommandBetweenStartAndEnd) {
  InProcessHost host("/srv/site");
  host.Sess().Set("AdminName", Variant("admin"));
  gProbeLog.events.clear();
  // Call splits "class.method", creates the object, runs OnStartPage, the command, then OnEndPage,
  // and returns the ended response.
  RecordingResponse r = host.Call("hostprobe.hello", InProcessRequest().Form("who", "editor"));
  EXPECT_EQ(r.Body(), "hello editor from admin");
  EXPECT_TRUE(r.Ended());
  EXPECT_EQ(gProbeLog.events, (std::vector<std::string>{"start", "hello", "end:dropped"}));
}

TEST(InProcessHost, EndsThePageWhenTheCommandLetsAnErrorEscape) {
  InProcessHost host("/srv/site");
  gProbeLog.events.clear();
  InProcessRequest request;
  RecordingResponse response;
  // The error leaves Call, but only after OnEndPage has run, and the output written before it
  // stays.
  EXPECT_THROW(host.Call("HostProbe.Fail", request, response), CmsError);
  EXPECT_EQ(gProbeLog.events, (std::vector<std::string>{"start", "fail", "end:dropped"}));
  EXPECT_TRUE(response.Ended());
  EXPECT_EQ(response.Body(), "partial");
}

TEST(InProcessHost, UnknownClassOrMethodFailsBeforeAnythingRuns) {
  InProcessHost host("/srv/site");
  gProbeLog.events.clear();
  struct Case {
    const char* command;
    int number;
  };
  // An unknown class gives 429 and an unknown method gives 438; a name with no dot or with two
  // dots is refused as an invalid argument.
  for (const Case& c : {Case{"NoSuchProbe.Hello", 429}, Case{"HostProbe.Goodbye", 438},
                        Case{"HostProbe", ErrNo::InvalidArgument},
                        Case{"HostProbe.Hello.Again", ErrNo::InvalidArgument}}) {
    try {
      host.Call(c.command);
      ADD_FAILURE() << c.command;
    } catch (const CmsError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.command;
    }
  }
  // An empty log shows that no case created or started a probe.
  EXPECT_TRUE(gProbeLog.events.empty());
}

TEST(InProcessHost, SharedStoresSurviveAcrossHosts) {
  auto app = std::make_shared<Application>();
  auto session = std::make_shared<Session>();
  // Both hosts share the same Application and Session, so what the first stores, the second reads.
  InProcessHost first("/srv/site", app, session);
  first.Sess().Set("AdminName", Variant("kept"));
  InProcessHost second("/srv/site", app, session);
  // No "who" field, so the name prints as "?".
  EXPECT_EQ(second.Call("HostProbe.Hello").Body(), "hello ? from kept");
  RecordingResponse moved = second.Call("HostProbe.MoveOn");
  EXPECT_EQ(moved.Status(), 302);
  EXPECT_EQ(moved.Header("Location"), "/cms/next.asp");
}

}  // namespace
}  // namespace tavro
