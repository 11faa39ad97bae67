// Text utilities, template and page files, and templates that must not break the scanner.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "support/Expect.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace TemplateCommon;

// Creates a uniquely named folder under the system temp directory when constructed and deletes it
// with all its contents when destroyed, so each test that touches files starts from an empty
// folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavro-tpl-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is kept in a
    // writable string; a failure throws so no test runs against an unset path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  // Joins with "/" and does no checking, so a name can carry subfolders such as "out/page.html".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the file's bytes with no decoding, so tests can compare exactly what was written,
// including code-page bytes and the trailing "\r\n".
std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes unchanged, which lets a test plant a file in a chosen encoding.
void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Length counts characters, not UTF-8 bytes: "中国经济稳步增长" has 8 characters, so a length of 4 keeps
// "中国经济" and adds the spare text. A length at or above the character count, zero or negative
// returns the text unchanged, and "Title of twelve" cut to 10 gives "Title of t...".
TEST(CutTextTest, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    int64_t length;
    std::string spare, result;
  } cases[] = {
      {"中国经济稳步增长", 4, "...", "中国经济..."},
      {"中国经济稳步增长", 8, "...", "中国经济稳步增长"},  // exactly the length: no spare
      {"中国经济稳步增长", 9, "...", "中国经济稳步增长"},
      {"中国经济稳步增长", 0, "...", "中国经济稳步增长"},
      {"中国经济稳步增长", -3, "...", "中国经济稳步增长"},
      {"Title of twelve", 10, "...", "Title of t..."},
      {"A中B文C", 3, "", "A中B"},
      {"", 5, "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutText(c.text, c.length, c.spare), c.result) << c.text;
}

// Format 0 keeps the date and time but drops a midnight time, 1 gives the Chinese year-month-day
// form, 2 the date and 3 the time. Leading zeros of month, day and hour are dropped, "/" becomes
// "-", a lone date gives "0:00:00" under format 3 and "9:05" gains ":00". Text that does not
// parse, including month 13, comes back as given.
TEST(FormatDateTextTest, TheFourForms) {
  struct Case {
    std::string text;
    int format;
    std::string result;
  } cases[] = {
      {"2006-5-12 14:05:09", 0, "2006-5-12 14:05:09"},
      {"2006-05-12 14:05:09", 1, "2006年5月12日"},
      {"2006-05-12 14:05:09", 2, "2006-5-12"},
      {"2006-05-12 14:05:09", 3, "14:05:09"},
      {"2006-05-12 00:00:00", 0, "2006-5-12"},
      {"2006-5-12", 3, "0:00:00"},
      {"14:05:09", 0, "14:05:09"},
      {"9:05", 3, "9:05:00"},
      {"2006/5/12 9:05:00", 0, "2006-5-12 9:05:00"},
      {"not a date", 1, "not a date"},
      {"2006-13-45", 2, "2006-13-45"},
      {"", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateText(c.text, c.format), c.result) << c.text << " / " << c.format;
}

// With false, a file name prefix "s_" in either case is removed and the result is lower-cased, so
// "S_Pic.GIF" gives "pic.gif"; with true the path is returned unchanged. A folder named "s_dir" is
// left alone, because only the file name is checked.
TEST(FullImagePathTest, FullSizePictureOfAThumbnail) {
  EXPECT_EQ(FullImagePath("/Upload/s_ABC.JPG", false), "/upload/abc.jpg");
  EXPECT_EQ(FullImagePath("/upload/abc.jpg", false), "/upload/abc.jpg");
  EXPECT_EQ(FullImagePath("/Upload/s_ABC.JPG", true), "/Upload/s_ABC.JPG");
  EXPECT_EQ(FullImagePath("", false), "");
  EXPECT_EQ(FullImagePath("S_Pic.GIF", false), "pic.gif");
  EXPECT_EQ(FullImagePath("/s_dir/photo.png", false), "/s_dir/photo.png");
}

// Surrounding spaces are trimmed, fractions round half to even (2.5 to 2, 3.5 to 4) and exponent
// form is read. Empty, non-numeric or unit-suffixed text gives a value that tests false, while
// "99999999999" raises CmsError number 6.
TEST(AttributeIntTest, NumbersAsTheTagsReadThem) {
  EXPECT_EQ(AttributeInt("20"), 20);
  EXPECT_EQ(AttributeInt(" 20 "), 20);
  EXPECT_EQ(AttributeInt("2.5"), 2);  // half to even
  EXPECT_EQ(AttributeInt("3.5"), 4);
  EXPECT_EQ(AttributeInt("-4"), -4);
  EXPECT_EQ(AttributeInt("1e2"), 100);
  EXPECT_FALSE(AttributeInt(""));
  EXPECT_FALSE(AttributeInt("abc"));
  EXPECT_FALSE(AttributeInt("20px"));
  test::ExpectCmsError([&] { AttributeInt("99999999999"); }, 6);
}

TEST(FilesTest, GetFileContentOfAMissingFile) {
  TempFolder dir;
  {
    // A missing file raises CmsError number 10000, with the source and description checked below.
    const CmsError e = test::ExpectCmsError([&] { GetFileContent(dir / "missing.html"); }, 10000);
    EXPECT_EQ(e.Source(), "TemplateCommon.GetFileContent() - FilePath");
    EXPECT_EQ(e.Description(), "文件不存在！！");
  }
}

TEST(FilesTest, ChineseTemplateRoundTripsThroughTheSiteCodePage) {
  TempFolder dir;
  const std::string utf8 = "<title>新闻中心</title><!--tavro:ContentField FieldName='标题'/-->";
  const std::string gbk = Codepage::FromUtf8(utf8, "GBK");
  // The GBK bytes must differ from the UTF-8 ones, or the test could pass without any conversion.
  ASSERT_NE(gbk, utf8);
  WriteRaw(dir / "t.html", gbk);
  // Reading decodes by the site code page, so attribute lookup sees the Chinese field name;
  // writing encodes back to the same GBK bytes and appends "\r\n".
  const std::string text = GetFileContent(dir / "t.html");
  EXPECT_EQ(text, utf8);
  EXPECT_EQ(GetAttribute("FieldName", text), "标题");

  OutputFile(text, dir / "out/page.html");
  EXPECT_EQ(ReadRaw(dir / "out/page.html"), gbk + "\r\n");
}

TEST(FilesTest, HowATemplateFitsTheSiteCodePage) {
  struct Case {
    const char* name;
    const char* codePage;
    std::string bytes;
    TextFit fit;
    std::string text;  // as read
  };
  const std::string chinese = "新闻中心";
  // Each case sets the site code page, writes the bytes and checks the decoded text and the fit
  // from both GetFileContent and LoadTemplate. CodePageWarning must be empty exactly when the fit
  // is Fits. Bytes that cannot be decoded come back as the replacement character "\xEF\xBF\xBD".
  const Case cases[] = {
      {"GBK text on a GB2312 site", "GB2312", Codepage::FromUtf8(chinese, "GBK"), TextFit::Fits,
       chinese},
      {"GB18030 four-byte text", "GB2312", Codepage::FromUtf8("\xF0\x9F\x98\x80", "GB18030"),
       TextFit::Fits, "\xF0\x9F\x98\x80"},
      {"ASCII", "GB2312", "<p>plain</p>", TextFit::Fits, "<p>plain</p>"},
      {"UTF-8 on a GB2312 site", "GB2312", chinese, TextFit::ReadsAsUtf8,
       Codepage::ToUtf8(chinese, "GB2312")},
      {"UTF-8 with a byte-order mark", "GB2312", "\xEF\xBB\xBF" + chinese, TextFit::Fits, chinese},
      {"a byte-order mark before bytes of no UTF-8", "GB2312", "\xEF\xBB\xBF\xFF",
       TextFit::Undecodable, "\xEF\xBF\xBD"},
      {"a lead byte without its second byte", "GB2312", "a\x81", TextFit::Undecodable,
       "a\xEF\xBF\xBD"},
      {"UTF-8 on a UTF-8 site", "UTF-8", chinese, TextFit::Fits, chinese},
      {"GBK text on a UTF-8 site", "UTF-8", Codepage::FromUtf8(chinese, "GBK"),
       TextFit::Undecodable, Codepage::FixUtf8(Codepage::FromUtf8(chinese, "GBK"))},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site::SetCodePage(c.codePage);
    WriteRaw(dir / "t.html", c.bytes);
    // Seeded with Fits, so the cases that expect another value show that the call writes it.
    TextFit fit = TextFit::Fits;
    EXPECT_EQ(GetFileContent(dir / "t.html", fit), c.text);
    EXPECT_EQ(fit, c.fit);
    const auto file = LoadTemplate(dir / "t.html");
    EXPECT_EQ(file->fit, c.fit);
    EXPECT_EQ(CodePageWarning(*file, dir.Path()).empty(), c.fit == TextFit::Fits);
  }
  // The code page is global, so it is put back so that later tests do not run under the last
  // case's UTF-8.
  Site::SetCodePage("GB2312");
}

TEST(FilesTest, CharacterOutsideTheCodePageBecomesAReference) {
  TempFolder dir;
  OutputFile("a€b😀", dir / "p.html");
  const std::string raw = ReadRaw(dir / "p.html");
  // "😀" is U+1F600, decimal 128512, so the test expects it written as a numeric character
  // reference.
  EXPECT_NE(raw.find("&#128512;"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
}

TEST(FilesTest, OutputFileCreatesTheFoldersAndOverwrites) {
  TempFolder dir;
  const std::string path = dir / "news/2006/05/12/20060512140509_537.html";
  // Missing folders are created, and the second write replaces the first instead of appending to
  // it.
  OutputFile("one", path);
  OutputFile("two", path);
  EXPECT_EQ(ReadRaw(path), "two\r\n");
  // A file name without a dot is still written as a file.
  OutputFile("idx", dir / "list/index");
  EXPECT_EQ(ReadRaw(dir / "list/index"), "idx\r\n");
}

TEST(FilesTest, CreateDirSkipsAFileNameButNotAFolderName) {
  TempFolder dir;
  // The last part "page.html" is treated as a file name and not created, while "d" in "c/d" is
  // made a folder.
  CreateDir(dir / "a/b/page.html");
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  EXPECT_FALSE(fs::exists(dir / "a/b/page.html"));
  CreateDir(dir / "c/d");
  EXPECT_TRUE(fs::is_directory(dir / "c/d"));
  CreateDir(dir / "c/d");  // existing folders are fine
}

TEST(FilesTest, CreateDirOverAFileFailsChained) {
  TempFolder dir;
  WriteRaw(dir / "file", "x");
  {
    // A plain file named "file" sits where a folder is needed, so the failure's source must start
    // with the function's prefix; rfind at position 0 tests for a prefix.
    const CmsError e =
        test::ExpectCmsError([&] { CreateDir(dir / "file/sub/page.html"); }, test::kAnyNumber);
    EXPECT_EQ(e.Source().rfind("TemplateCommon.CreateDir() - ", 0), 0u) << e.Source();
  }
  {
    const CmsError e =
        test::ExpectCmsError([&] { OutputFile("x", dir / "file/page.html"); }, test::kAnyNumber);
    EXPECT_EQ(e.Source().rfind("TemplateCommon.OutputFile() - ", 0), 0u) << e.Source();
  }
}

TEST(FilesTest, DeleteFileIfExists) {
  TempFolder dir;
  WriteRaw(dir / "a.html", "x");
  DeleteFileIfExists(dir / "a.html");
  EXPECT_FALSE(fs::exists(dir / "a.html"));
  // A second call on the now-missing file must not throw, and FileExist agrees that the file is
  // gone.
  DeleteFileIfExists(dir / "a.html");  // nothing there: no error
  EXPECT_FALSE(FileExist(dir / "a.html"));
}

TEST(TemplateCacheTest, TagsFoundOncePerVersionOfTheFile) {
  TempFolder dir;
  const std::string path = dir / "t.html";
  WriteRaw(path, "<!--tavro:A/-->");
  // Loading the same unchanged file twice must give the same tag list.
  auto first = LoadTemplate(path);
  auto again = LoadTemplate(path);
  ASSERT_EQ(first->TagTexts(), (std::vector<std::string>{"<!--tavro:A/-->"}));
  EXPECT_EQ(again->TagTexts(), first->TagTexts());
  // Changed at once, same size: the new text is seen although the time may not have moved.
  WriteRaw(path, "<!--tavro:B/-->");
  auto changed = LoadTemplate(path);
  EXPECT_EQ(changed->TagTexts(), (std::vector<std::string>{"<!--tavro:B/-->"}));
  // An old file version is served from the cache.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto old = LoadTemplate(path);
  // Pointer equality shows the cached object itself is returned for a file version older than now.
  EXPECT_EQ(LoadTemplate(path).get(), old.get());
  fs::remove(path);
  // Once the file is deleted, loading throws even though the path is still cached.
  EXPECT_THROW(LoadTemplate(path), CmsError);
}

// ---- Templates that must be rendered or reported, never crash or hang ----

// Renders every tag of a page as its lower-cased name in brackets, as a page template does.
std::string RenderNames(const std::string& page) {
  // The callback gets a tag's index, and TagName yields the lower-cased name with a leading colon,
  // such as ":navigation".
  TagReplacer replacer(page, FindTags(page));
  return replacer.Replace([&](size_t i) { return "[" + TagName(replacer.Tags()[i]) + "]"; });
}

TEST(RobustTemplateTest, UnterminatedCommentIsLeftAsWritten) {
  // A tag comment never closed by "-->" stays as text, and the scan still finds the Navigation tag
  // after it; a block opener with no closing tag is also left as written.
  const std::string page = "<p>a</p><!--tavro:List Number='5'\n<p>b</p><!--tavro:Navigation/-->";
  EXPECT_EQ(RenderNames(page), "<p>a</p><!--tavro:List Number='5'\n<p>b</p>[:navigation]");
  EXPECT_EQ(RenderNames("<!--tavro:"), "<!--tavro:");
  EXPECT_EQ(RenderNames("<!--tavro:List-->never closed"), "<!--tavro:List-->never closed");
}

TEST(RobustTemplateTest, SelfNestedBlock) {
  const std::string page =
      "<!--tavro:List-->a<!--tavro:List-->b<!--/tavro:List-->c<!--/tavro:List-->";
  // The outer opener pairs with the first closer, so the tag runs to "b<!--/tavro:List-->" and the
  // leftover "c<!--/tavro:List-->" stays as text; StripBlock returns what lies between that opener
  // and closer.
  EXPECT_EQ(RenderNames(page), "[:list]c<!--/tavro:List-->");
  EXPECT_EQ(StripBlock(FindTags(page)[0]), "a<!--tavro:List-->b");
}

TEST(RobustTemplateTest, BinaryBytesReadFromAFile) {
  TempFolder dir;
  // The fixed seed 5 makes the same random bytes every run. A Navigation tag goes in every 5000
  // bytes and an unclosed List opener every 7000.
  std::mt19937 rng(5);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) {
    bytes += static_cast<char>(rng() & 0xFF);
    if (i % 5000 == 0) bytes += "<!--tavro:Navigation/-->";
    if (i % 7000 == 0) bytes += "<!--tavro:List-->";
  }
  WriteRaw(dir / "bin.html", bytes);
  const std::string text = GetFileContent(dir / "bin.html");
  const std::string out = RenderNames(text);
  EXPECT_NE(out.find("[:navigation]"), std::string::npos);
  EXPECT_LE(StripBlock(text).size(), text.size());
  OutputFile(out, dir / "bin.out.html");
  EXPECT_TRUE(fs::exists(dir / "bin.out.html"));
}

TEST(RobustTemplateTest, TenMegabyteTemplate) {
  // 10 MB with tags throughout, an unterminated block tag near the start and one very long
  // line without line breaks.
  std::string page = "<!--tavro:TopList Number='5'-->\n";
  const std::string row =
      "<tr><td><!--tavro:ContentField FieldName='title'/--></td><td>text text text</td></tr>\n";
  while (page.size() < 5'000'000) page += row;
  page += "<!--tavro:Navigation/-->";
  std::string line;
  while (line.size() < 5'000'000) line += "<!--tavro:x <b>bold</b> ";
  page += line + "\n<!--tavro:List-->x<!--/tavro:List-->";
  // Each row is 86 bytes with one ContentField tag, so about 58000 rows fill 5 MB. The unclosed
  // "<!--tavro:x" fragments must not hide the final List block.
  const auto tags = FindTags(page);
  ASSERT_GT(tags.size(), 50000u);
  EXPECT_EQ(tags.back(), "<!--tavro:List-->x<!--/tavro:List-->");
  const std::string out = RenderNames(page);
  EXPECT_EQ(out.find("<!--tavro:ContentField"), std::string::npos);
  EXPECT_NE(out.find("[:contentfield]"), std::string::npos);
  // "[:list]" is 7 characters, so the page must end with the rendered List block.
  EXPECT_EQ(out.substr(out.size() - 7), "[:list]");
}

TEST(RobustTemplateTest, BadNameReportedAsFive) {
  const std::string page = "<!--tavro:Navigation\t/-->";
  // The tab before "/-->" still lets FindTags find one tag, but rendering it raises CmsError
  // number 5.
  ASSERT_EQ(FindTags(page).size(), 1u);
  test::ExpectCmsError([&] { RenderNames(page); }, 5);
}

}  // namespace
}  // namespace tavro
