// Templates and the site code page: a template that is no text of the site's code page is
// published anyway, with a warning that names it on standard error and on the progress lines;
// a site made with `tavro init --code-page UTF-8` works from the template to the served bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DocBlocks.h"
#include "platform/Codepage.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunShell;
using test::WriteFile;

class CodePageTest : public test::DbTest {};

struct TemplateCase {
  const char* name;
  std::string bytes;     // the site index template as saved
  std::string expected;  // the line publishing writes to standard error; empty: none
  std::string shown;     // without a warning: the page as read back in the code page
};

TEST_F(CodePageTest, ATemplateOutsideTheCodePageIsPublishedWithAWarningNamingIt) {
  const std::string page = "<title>春天</title>";
  const std::string file = site() + "/templates/index.html";
  const std::string warning = "tavro: warning: template " + file;
  const TemplateCase cases[] = {
      {"GB2312", Codepage::FromUtf8(page, "GB2312"), "", page},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + page, "", page},
      {"ASCII", "<title>spring</title>", "", "<title>spring</title>"},
      {"UTF-8", page,
       warning + " is UTF-8 text but the site's code page is GB2312: its pages come out garbled"},
      {"bytes of no code page", "<title>\x81\x20</title>",
       warning + " is not valid GB2312 text: the bytes that are not become U+FFFD in its pages"},
  };
  const std::string progress = "警告：模板文件[/templates/index.html]";
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(site() + "/templates");
    WriteFile(file, c.bytes);
    const test::ShellRun run = RunShell(site(), "tavro publish --site . --index");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(fs::exists(site() + "/index.html")) << run.output;
    if (c.expected.empty()) {
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find(progress), std::string::npos) << run.output;
      EXPECT_EQ(Codepage::ToUtf8(ReadFile(site() + "/index.html"), "GB2312"), c.shown + "\r\n");
    } else {
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(progress), std::string::npos) << run.output;
    }
    fs::remove(site() + "/index.html");
  }
}

TEST(CodePageSiteTest, AUtf8SiteWorksFromTemplateToPage) {
  test::TempFolder folder;
  const std::string script = R"(tavro init --code-page UTF-8 --password 'pw-12345678' s
mkdir -p s/templates
printf '%s' '<meta charset="utf-8"><!--tavro:TopList--><!--tavro:ContentField/-->|<!--/tavro:TopList-->' > s/templates/index.html
printf '%s' '<h1><!--tavro:ContentField/--></h1><!--tavro:ContentField FieldName='"'"'content'"'"'/-->' > s/templates/detail.html
printf '%s' '<!--tavro:List--><!--tavro:ContentField/--> <!--/tavro:List-->' > s/templates/list.html
tavro call --site s --as admin ActionChannel.Insert --form ChannelName=新闻 \
  --form ParentID=0 --form ChannelPath=/news/ --form ImagePath=/news/images/ \
  --form NamedRule=0 --form FileExpend=.html --form TitleListNum=20 \
  --form IndexPage=index.html --form IndexTemplate=/templates/list.html \
  --form DetailTemplate=/templates/detail.html --form IsClose=0 --form StateAfterAdd=0 \
  --form IndexCount=0 --form IsPublicBy=1 > /dev/null
tavro call --site s --as admin ActionArticle.Insert --form ChannelID=1 --form Title='€ 春天 ✓' \
  --form UploadPath=/news/images/1/ \
  --form count=1 --form Content1='<p>花开了 😀</p>' > /dev/null
tavro publish --site s --all
)";
  const test::ShellRun run = RunShell(folder.Path(), script);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  const std::string site = folder.Path() + "/s";
  // Characters GB2312 lacks (the euro sign, the check mark, the emoji) arrive as they are.
  EXPECT_EQ(ReadFile(site + "/index.html"), "<meta charset=\"utf-8\">€ 春天 ✓|\r\n");
  EXPECT_EQ(ReadFile(site + "/news/index.html"), "€ 春天 ✓ \r\n");
  bool found = false;
  for (const auto& entry : fs::directory_iterator(site + "/news")) {
    if (entry.path().filename() == "index.html") continue;
    EXPECT_EQ(ReadFile(entry.path().string()), "<h1>€ 春天 ✓</h1><p>花开了 😀</p>  \r\n");
    found = true;
  }
  EXPECT_TRUE(found);

  // A GB2312 template on this site is named by the warning.
  WriteFile(site + "/templates/index.html", Codepage::FromUtf8("<p>春天</p>", "GB2312"));
  const test::ShellRun again = RunShell(folder.Path(), "tavro publish --site s --index");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("tavro: warning: template " + site +
                              "/templates/index.html is not valid UTF-8 text"),
            std::string::npos)
      << again.output;
}

}  // namespace
}  // namespace tavro
