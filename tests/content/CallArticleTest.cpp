// The article and custom-field commands from the shell: `tavro call --as admin ...` on a site
// made by `tavro init`.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Variant.h"
#include "store/Store.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Drives the built program through a shell against a real site on disk. SetUp makes a per-test
// folder under the temp directory, runs init with an admin password, opens the site's SQLite
// store, and inserts one channel row straight into it. Run joins the binary path and each argument
// into one command line and records the exit status and combined output. ShellQuote makes each
// argument a single literal word: it wraps the text in single quotes and turns every inner quote
// into '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'. The test adds a custom
// field, inserts an article that fills it, and reads the stored rows back.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class CallArticle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name are both in the folder name, so parallel test processes and
    // separate tests never share a site.
    root_ = fs::temp_directory_path() /
            ("tavro-call-article-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that had the same pid and test name.
    fs::remove_all(root_);
    fs::create_directories(root_);
    site_ = (root_ / "site").string();
    // Every later step needs the site that init makes; on failure the printed output explains why.
    ASSERT_EQ(Run({"init", "--password", "admin888", site_}), 0) << output_;
    conn_ = Connection::Open("sqlite:" + site_ + "/data/site.db");
    // The channel is written with SQL rather than through a command, so the field and article
    // commands are the only commands this test drives.
    conn_->Execute(
        "insert into Channel (ChannelName, ParentID, Order_, ChannelPath, ImagePath, NamedRule, "
        "FileExpend, IndexPage, IndexTemplate, DetailTemplate, AncestorIDs, StateAfterAdd) "
        "values ('新闻', 0, 1, '/news', '/upload/news/', 0, '.html', 'index.html', "
        "'/templates/list.html', '/templates/detail.html', '0', 0)");
    // max(ChannelID) is the row just inserted, since SetUp adds no other channel.
    channel_ = conn_->Scalar("select max(ChannelID) from Channel").ToInt64();
  }
  void TearDown() override {
    // Closes the database before its file is removed with the folder.
    conn_.reset();
    fs::remove_all(root_);
  }

  // Runs the program with the arguments; answers its exit status and keeps what it printed.
  int Run(const std::vector<std::string>& args) {
    std::string command = ShellQuote(TAVRO_BINARY);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    const fs::path out = root_ / "out.txt";
    // Both streams go to one file, and stdin comes from /dev/null so the program can never wait
    // for input.
    command += " >" + ShellQuote(out.string()) + " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    output_ = Files::ReadBytes(out.string());
    // -1 when the program did not exit normally, for example when a signal killed it.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path root_;
  std::string site_;
  std::string output_;
  std::unique_ptr<Connection> conn_;
  int64_t channel_ = 0;
};

TEST_F(CallArticle, FieldsAndArticlesFromTheShell) {
  const std::string id = std::to_string(channel_);
  ASSERT_EQ(Run({"call", "--site", site_, "--as", "admin", "ActionChannelField.Insert", "--form",
                 "FieldType=1", "--form", "ChannelID=" + id, "--form", "FieldName=color", "--form",
                 "FieldViewName=颜色"}),
            0)
      << output_;
  // A successful field insert answers with a script that submits the form of the page that opened
  // the dialog.
  EXPECT_NE(output_.find("parent.dialogArguments.document.ActionForm.submit();"), std::string::npos)
      << output_;

  // count=2 with Content1 and Content2 gives the article two content parts, and color=red fills
  // the custom field added above by its name.
  ASSERT_EQ(Run({"call",   "--site",
                 site_,    "--as",
                 "admin",  "ActionArticle.Insert",
                 "--form", "ChannelID=" + id,
                 "--form", "UploadPath=/upload/news/a1",
                 "--form", "Title=你好",
                 "--form", "count=2",
                 "--form", "Content1=甲",
                 "--form", "Content2=乙",
                 "--form", "color=red"}),
            0)
      << output_;
  EXPECT_NE(output_.find("内容信息添加成功"), std::string::npos) << output_;

  RecordSet rs = conn_->Query(
      "select a.Title, a.Content, a.UploadPath, fc.Content from Article a inner join "
      "FieldContent fc on fc.ArticleID = a.ArticleID");
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Text(0), "你好");
  // The two parts are stored as one Content value, joined by the split marker.
  EXPECT_EQ(rs.Text(1), "甲<!--Tavro:Split /-->乙");
  EXPECT_EQ(rs.Text(2), "/upload/news/a1");
  EXPECT_EQ(rs.Text(3), "red");
}

}  // namespace
}  // namespace tavro::test
