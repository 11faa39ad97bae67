// The template files of /templates through ActionTemplate: list, view, save in the site code
// page, upload, rename, delete; names that are not one plain segment and accounts that are not
// super administrators are refused, and every change leaves a log row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FilesFixture.h"
#include "frame/SystemCommon.h"
#include "platform/Codepage.h"
#include "store/Store.h"
#include "support/Builders.h"

namespace tavro::test {
namespace {

constexpr const char* kBoundary = "----TavroTemplateBoundary";

class ActionTemplateTest : public FilesTest {
 protected:
  // Sends each pair as a form field of the named ActionTemplate command.
  RecordingResponse Post(const std::string& method,
                         const std::vector<std::pair<std::string, std::string>>& form) {
    InProcessRequest request;
    for (const auto& [name, value] : form) request.Form(name, value);
    return host().Call("ActionTemplate." + method, std::move(request));
  }
  RecordingResponse Get(const std::string& method, const std::string& fileName = "") {
    InProcessRequest request;
    // An empty name sends no FileName at all, so the empty case tests a missing field.
    if (!fileName.empty()) request.Query("FileName", fileName);
    return host().Call("ActionTemplate." + method, std::move(request));
  }
  RecordingResponse Upload(const std::string& fileName, const std::string& bytes,
                           const std::string& saveAs = "", bool replace = false) {
    // Builds the multipart body by hand: a "File" part carrying the client file name and bytes,
    // and a "FileName" part that is always sent, even when empty.
    std::string body = std::string("--") + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + fileName +
                       "\"\r\nContent-Type: text/html\r\n\r\n" + bytes + "\r\n";
    body += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"FileName\"\r\n\r\n" + saveAs + "\r\n";
    // The "Replace" part is sent only when asked, with the value 1.
    if (replace) {
      body += std::string("--") + kBoundary +
              "\r\nContent-Disposition: form-data; name=\"Replace\"\r\n\r\n1\r\n";
    }
    body += std::string("--") + kBoundary + "--\r\n";
    InProcessRequest request;
    request.Body(body);
    return host().Call("ActionTemplate.Upload", std::move(request));
  }
  // Answers the newest log row as "operation | description", or "<no log>" when the table is
  // empty.
  std::string LastLog() {
    auto conn = Site::Connect(host().App());
    RecordSet rs = conn->Query("select LogOpr, Description from Log order by LogID desc");
    return rs.Eof() ? "<no log>" : rs.Text(0) + " | " + rs.Text(1);
  }
};

TEST_F(ActionTemplateTest, SavedTextIsWrittenInTheSiteCodePageListedAndReadBack) {
  // The text mixes Chinese, a tavro tag comment and a CRLF line end, all of which must survive the
  // code-page round trip.
  const std::string text =
      "<html><title>新闻 <!--tavro:ChannelField FieldName='ChannelName'/-->"
      "</title>\r\n</html>";
  RecordingResponse saved =
      Post("Save", {{"FileName", "news.html"}, {"Content", text}, {"IsNew", "1"}});
  EXPECT_EQ(ErrorInfoOf(saved.Body()), "<no error>") << saved.Body();
  EXPECT_NE(saved.Body().find("模板已保存：/templates/news.html"), std::string::npos);
  // On disk the file holds the GB2312 bytes of the UTF-8 text.
  EXPECT_EQ(Read("/templates/news.html"), Codepage::FromUtf8(text, "GB2312"));
  EXPECT_EQ(LastLog(), "新增模板 | 文件：/templates/news.html");

  const std::string list = Get("List").Body();
  // The listed Size is the byte count on disk in GB2312, not the UTF-8 length.
  EXPECT_NE(list.find("<FileName>news.html</FileName><Path>/templates/news.html</Path><Size>" +
                      std::to_string(Codepage::FromUtf8(text, "GB2312").size()) + "</Size>"),
            std::string::npos)
      << list;
  const std::string view = Get("View", "news.html").Body();
  // View answers the text converted back to UTF-8 and XML-encoded.
  EXPECT_NE(view.find("<Content>" + SystemCommon::EncodeXml(text) + "</Content>"),
            std::string::npos)
      << view;

  // A second "new" file of that name is refused and the first stays; a change is logged as one.
  RecordingResponse again =
      Post("Save", {{"FileName", "news.html"}, {"Content", "x"}, {"IsNew", "1"}});
  EXPECT_NE(ErrorInfoOf(again.Body()).find("模板文件已存在"), std::string::npos);
  EXPECT_EQ(Read("/templates/news.html"), Codepage::FromUtf8(text, "GB2312"));
  // IsNew 0 overwrites an existing file, and the log records it as a change.
  Post("Save", {{"FileName", "news.html"}, {"Content", "<p>改</p>"}, {"IsNew", "0"}});
  EXPECT_EQ(Read("/templates/news.html"), Codepage::FromUtf8("<p>改</p>", "GB2312"));
  EXPECT_EQ(LastLog(), "修改模板 | 文件：/templates/news.html");
}

TEST_F(ActionTemplateTest, NamesOtherThanOnePlainSegmentAreRefusedEverywhere) {
  Write("/templates/a.html", "a");
  Write("/news/index.html", "page");
  // Covers a parent step into another folder, a subfolder, "..", an empty name and a backslash;
  // each must be refused by Save, Rename (as the new name), Delete and View.
  for (const std::string name : {"../news/index.html", "sub/b.html", "..", "", "a\\b.html"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(ErrorInfoOf(Post("Save", {{"FileName", name}, {"Content", "x"}}).Body()),
              "<no error>");
    EXPECT_NE(ErrorBackOf(Post("Rename", {{"OldName", "a.html"}, {"NewName", name}}).Body()),
              "<no error>");
    EXPECT_NE(ErrorBackOf(Post("Delete", {{"FileName", name}}).Body()), "<no error>");
    EXPECT_NE(ErrorBackOf(Get("View", name).Body()), "<no error>");
  }
  // Nothing inside or outside /templates changed, and no subfolder was made.
  EXPECT_EQ(Read("/news/index.html"), "page");
  EXPECT_EQ(Read("/templates/a.html"), "a");
  EXPECT_FALSE(Exists("/templates/sub"));
}

TEST_F(ActionTemplateTest, RenameNeverReplacesAndDeleteRemovesOnlyTheNamedFiles) {
  Write("/templates/a.html", "a");
  Write("/templates/b.html", "b");
  Write("/templates/c.html", "c");
  // Renaming onto an existing name is refused and the target keeps its bytes.
  EXPECT_NE(ErrorBackOf(Post("Rename", {{"OldName", "a.html"}, {"NewName", "b.html"}}).Body())
                .find("模板文件已存在"),
            std::string::npos);
  EXPECT_EQ(Read("/templates/b.html"), "b");
  RecordingResponse renamed = Post("Rename", {{"OldName", "a.html"}, {"NewName", "d.html"}});
  EXPECT_EQ(renamed.RedirectUrl(), "/cms/xml/template/list.asp");
  EXPECT_EQ(Read("/templates/d.html"), "a");
  EXPECT_FALSE(Exists("/templates/a.html"));
  EXPECT_EQ(LastLog(), "模板更名 | /templates/a.html 改为 /templates/d.html");

  // One missing name stops the whole list before anything goes.
  EXPECT_NE(ErrorBackOf(Post("Delete", {{"FileName", "b.html,none.html"}}).Body()), "<no error>");
  EXPECT_TRUE(Exists("/templates/b.html"));
  // A space after the comma is accepted; the log lists the paths joined by a bare comma.
  EXPECT_EQ(Post("Delete", {{"FileName", "b.html, d.html"}}).RedirectUrl(),
            "/cms/xml/template/list.asp");
  EXPECT_FALSE(Exists("/templates/b.html"));
  EXPECT_FALSE(Exists("/templates/d.html"));
  EXPECT_TRUE(Exists("/templates/c.html"));
  EXPECT_EQ(LastLog(), "删除模板 | 文件：/templates/b.html,/templates/d.html");
}

TEST_F(ActionTemplateTest, UploadKeepsTheBytesAndReplacesOnlyWhenAsked) {
  const std::string bytes = Codepage::FromUtf8("<p>上传的模板</p>", "GB2312");
  // A client path with backslashes is saved under its last segment, up.html.
  EXPECT_EQ(Upload("C:\\work\\up.html", bytes).RedirectUrl(), "/cms/xml/template/list.asp");
  EXPECT_EQ(Read("/templates/up.html"), bytes);
  EXPECT_EQ(LastLog(), "上传模板 | 文件：/templates/up.html");
  // Without Replace, an upload onto an existing name is refused and the old bytes stay.
  EXPECT_NE(ErrorBackOf(Upload("up.html", "other").Body()).find("模板文件已存在"),
            std::string::npos);
  EXPECT_EQ(Read("/templates/up.html"), bytes);
  Upload("up.html", "other", "", true);
  EXPECT_EQ(Read("/templates/up.html"), "other");
  // A non-empty third part names the saved file instead of the client file name.
  Upload("x.html", "named", "detail.html");
  EXPECT_EQ(Read("/templates/detail.html"), "named");
  // A save-as name that leaves the folder is refused and nothing is written at the site root.
  EXPECT_NE(ErrorBackOf(Upload("x.html", "bad", "../index.html").Body()), "<no error>");
  EXPECT_FALSE(Exists("/index.html"));
}

TEST_F(ActionTemplateTest, OnlySuperAdministratorsReachTheTemplates) {
  Write("/templates/a.html", "a");
  {
    // The connection lives only inside this block and is released before the session changes.
    auto conn = Site::Connect(host().App());
    AddAdmin(*conn, "editor", "editor123");
  }
  // Clearing the session before signing in leaves no administrator state from `SetUp`.
  host().Sess().Clear();
  SignIn("editor", "editor123");
  EXPECT_NE(ErrorBackOf(Get("List").Body()), "<no error>");
  EXPECT_NE(ErrorBackOf(Get("View", "a.html").Body()), "<no error>");
  EXPECT_NE(ErrorInfoOf(Post("Save", {{"FileName", "a.html"}, {"Content", "x"}}).Body()),
            "<no error>");
  EXPECT_NE(ErrorBackOf(Post("Delete", {{"FileName", "a.html"}}).Body()), "<no error>");
  EXPECT_EQ(Read("/templates/a.html"), "a");
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

TEST_F(ActionTemplateTest, FindingsOfTheCheckStopTheSaveAndNameLineAndColumn) {
  Write("/templates/list.html", "old");
  const std::string broken = "<html>\n<body>\n  <!--tavro:List Number='5'--><li>x</li>\n</body>";
  RecordingResponse r =
      Post("Save",
           {{"FileName", "list.html"}, {"Content", broken}, {"Kind", "channel"}, {"IsNew", "0"}});
  // The first progress line announces the findings; the next one carries the line and column, both
  // as data attributes and in the text.
  const std::vector<std::string> lines = ProgressLines(r.Body());
  ASSERT_GE(lines.size(), 2u) << r.Body();
  EXPECT_NE(lines[0].find("模板检查发现"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("data-line='3' data-column='3'"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("第 3 行第 3 列："), std::string::npos) << lines[1];
  // A save with findings leaves the old file as it was.
  EXPECT_EQ(Read("/templates/list.html"), "old");

  // A tag the home page does not take is a finding there, not on a channel page.
  const std::string channelOnly = "<!--tavro:List Number='5'--><i>x</i><!--/tavro:List-->";
  // The same List tag is a finding for Kind "index" but passes for Kind "channel".
  EXPECT_NE(Post("Save", {{"FileName", "home.html"}, {"Content", channelOnly}, {"Kind", "index"}})
                .Body()
                .find("checkFailed"),
            std::string::npos);
  EXPECT_FALSE(Exists("/templates/home.html"));
  Post("Save", {{"FileName", "chan.html"}, {"Content", channelOnly}, {"Kind", "channel"}});
  EXPECT_EQ(Read("/templates/chan.html"), channelOnly);

  // Saved anyway when the designer says so.
  Post("Save", {{"FileName", "list.html"}, {"Content", broken}, {"IgnoreCheck", "1"}});
  EXPECT_EQ(Read("/templates/list.html"), broken);
  // An upload with findings is refused unless they are to be ignored.
  EXPECT_NE(ErrorBackOf(Upload("bad.html", broken).Body()).find("模板检查发现"), std::string::npos);
  EXPECT_FALSE(Exists("/templates/bad.html"));
}

}  // namespace
}  // namespace tavro::test
