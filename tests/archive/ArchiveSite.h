/*
 * Test fixture built on DbTest: SetUp creates an in-process host over the test site, gives it the
 * test database and signs the administrator in, and every helper then works through host() or
 * conn(). Rows are inserted straight into tables, archive commands go through Call with form
 * fields, and the file helpers map site paths onto the site folder so a test can read what a
 * command wrote.
 */
#pragma once
// A fresh site with the first administrator signed in, channels and articles made as rows, and
// helpers to run the archive commands and read the archive files they write.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "host/InProcessHost.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "platform/Xml.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

class ArchiveSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // When DbTest skips the test, SetUp stops here and host_ stays null, so host() must not be
    // called.
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    // The application value ConnectionString is set so the commands are pointed at the same
    // database the fixture fills through conn().
    host_->App().Set("ConnectionString", Variant(connectionString()));
    // A failed sign-in is a fatal failure in SetUp, so the test body does not run.
    ASSERT_TRUE(FillAdminSession(conn(), host_->Sess(), TestDb::kAdminName));
  }

  InProcessHost& host() { return *host_; }

  RecordingResponse Call(const std::string& command, const Fields& fields) {
    return host().Call(command, FormOf(fields));
  }

  // Adds a channel row with the given folder and ImagePath and returns its ID.
  int AddChannel(const std::string& name, const std::string& channelPath,
                 const std::string& imagePath) {
    return test::AddChannel(conn(), name, channelPath, 0, {{"ImagePath", Variant(imagePath)}});
  }

  int AddField(int channelID, const std::string& name) {
    return AddCustomField(conn(), channelID, name, 1);
  }

  // The defaults make a complete article with non-ASCII text; tests override single fields with
  // designated initializers, e.g. {.title = t}.
  struct ArticleRow {
    std::string title = "标题";
    std::string addTime = "2006-05-12 14:05:09";
    std::string content = "<p>正文</p>";
    std::string uploadPath;
    std::string imagePath;
    std::string author = "记者";
  };

  // Inserts the row directly, bypassing the commands, with IsRelease 1. addTime is parsed and
  // dereferenced, so it must be a date DateTime::Parse accepts.
  int AddArticle(int channelID, const ArticleRow& a) {
    return static_cast<int>(conn().Insert("Article", "ArticleID",
                                          {{"ChannelID", Variant(channelID)},
                                           {"Title", Variant(a.title)},
                                           {"Source", Variant("本站")},
                                           {"SourcePath", Variant("http://example.com/")},
                                           {"Author", Variant(a.author)},
                                           {"Keywords", Variant("经济")},
                                           {"Summary", Variant("摘要")},
                                           {"Content", Variant(a.content)},
                                           {"ImagePath", Variant(a.imagePath)},
                                           {"UploadPath", Variant(a.uploadPath)},
                                           {"IsRelease", Variant(1)},
                                           {"AddTime", Variant(*DateTime::Parse(a.addTime))}}));
  }

  // Stores one custom-field value; nothing checks that the field belongs to the article's channel.
  void SetValue(int articleID, int fieldID, const std::string& content) {
    conn().Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, ?, ?)",
                   {Variant(fieldID), Variant(articleID), Variant(content)});
  }

  // The fields with the entries of `change` replacing those of the same name or added.
  static Fields With(Fields f, const Fields& change) { return WithFields(std::move(f), change); }

  // The default export form writes /backup/archive/news.xml for articles from 2000-1-1 on, with no
  // end date and without deleting them. Entries in change replace these, e.g. {{"IsDelRecord",
  // "1"}}.
  static Fields ExportForm(int channelID, const Fields& change = {}) {
    return With({{"ChannelID", std::to_string(channelID)},
                 {"IsDelRecord", "0"},
                 {"TextOnly", "0"},
                 {"StartTime", "2000-1-1"},
                 {"EndTime", ""},
                 {"FilePath", "/backup/archive/"},
                 {"FileName", "news.xml"}},
                change);
  }

  RecordingResponse Export(int channelID, const Fields& change = {}) {
    return Call("ActionArchive.ArticleExport", ExportForm(channelID, change));
  }

  // ---- Files ----
  std::string Physical(const std::string& sitePath) { return Files::Join(site(), sitePath); }
  // Physical joins the site path onto the site folder, so the same path works for commands and for
  // file checks.
  void WriteSiteFile(const std::string& sitePath, const std::string& bytes) {
    Files::WriteBytes(Physical(sitePath), bytes);
  }
  bool SiteFileExists(const std::string& sitePath) { return Files::FileExists(Physical(sitePath)); }
  bool SiteFolderExists(const std::string& sitePath) {
    return Files::FolderExists(Physical(sitePath));
  }

  // The archive file as UTF-8 lines (split at CR LF; the text after the last one is dropped).
  std::vector<std::string> ArchiveLines(const std::string& sitePath = "/backup/archive/news.xml") {
    const std::string text = Codepage::ToUtf8(Files::ReadBytes(Physical(sitePath)), "GB18030");
    std::vector<std::string> lines;
    size_t start = 0;
    // Each search resumes just after the previous CR LF, so a lone LF stays inside its line.
    for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", start)) {
      lines.push_back(text.substr(start, pos - start));
      start = pos + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last line break";
    return lines;
  }

  // The ID attributes of the archive's records, in file order, joined by ",".
  std::string ArchiveIDs(const std::string& sitePath = "/backup/archive/news.xml") {
    // The file is parsed with GB18030 given as its encoding, and IDs are read from Records/Record
    // in document order.
    const Xml::Document doc = Xml::Document::LoadFile(Physical(sitePath), {.encoding = "GB18030"});
    std::string out;
    for (const Xml::Node& r : doc.Root().FirstChild("Records").Children("Record")) {
      if (!out.empty()) out += ',';
      out += r.AttributeOr("ID");
    }
    return out;
  }

  // Returns the query's scalar result as a 64-bit integer, for count(*) checks.
  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }

  // The newest log row as "operation | description".
  std::string LastLog() { return LastLogRow(conn()); }

  // Owned by the fixture and created in SetUp, so it lives for the whole test.
  std::unique_ptr<InProcessHost> host_;
};

}  // namespace tavro::test
