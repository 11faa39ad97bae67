// The upload receiver: multipart bodies built here, pictures made here, the answer scripts, the
// naming rules, thumbnails and watermarks, the limits and the safety refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FilesFixture.h"
#include "files/UpFileClass.h"
#include "platform/CmsError.h"
#include "platform/Image.h"
#include "platform/PasswordDigest.h"
#include "site/SiteConfig.h"
#include "support/Builders.h"
#include "support/Pictures.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Every body built here opens each part with this boundary. The malformed-body test shows that a
// body without a boundary line cannot be parsed.
constexpr const char* kBoundary = "----TavroFormBoundaryx7Q2";

// A set fileName turns the part into a file part with a filename and a Content-Type header; an
// unset one gives a plain field whose data is its value.
struct Part {
  std::string name;
  std::optional<std::string> fileName;  // a file part when set
  std::string data;
  std::string type = "application/octet-stream";
};

// Each part is "--boundary" CRLF, a Content-Disposition header, a blank line, the data and CRLF,
// and the body closes with "--boundary--" CRLF. Names are put between quotes as they are, with no
// escaping.
std::string Body(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += std::string("--") + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.fileName) body += "; filename=\"" + *p.fileName + "\"\r\nContent-Type: " + p.type;
    body += "\r\n\r\n" + p.data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// The field name defaults to file1, the name the single-file cases use. Every file part is
// labelled image/jpeg, whatever its name.
Part FilePart(std::string fileName, std::string data, std::string field = "file1") {
  return {std::move(field), std::move(fileName), std::move(data), "image/jpeg"};
}

// Each file gets one such alert, followed by one Saved script, so an answer for n files is n pairs
// concatenated in order.
std::string Alert(const std::string& message) {
  return "<script language=javascript>alert(\"" + message + "\");history.back()</script>";
}

std::string Saved(const std::string& address) {
  return "<script language=javascript>try{parent.UploadSaved('" + address +
         "'); }catch(e){window.returnValue='" + address + "';window.close();}</script>";
}

class UpFileTest : public FilesTest {
 protected:
  // ImgPath names the target folder. type=file selects the general file-type list; without it, the
  // picture list applies, as the gif|jpg|jpeg|png|bmp refusal shows.
  RecordingResponse Upload(const std::string& imgPath, const std::vector<Part>& parts,
                           const std::string& type = "") {
    InProcessRequest request;
    request.Query("ImgPath", imgPath);
    if (!type.empty()) request.Query("type", type);
    // As the upload pages send it: the names in UTF-8, declared by a "_charset_" field.
    std::vector<Part> declared = parts;
    // The declaration is appended after the caller's parts, so it is always the last field of the
    // body.
    declared.push_back({"_charset_", std::nullopt, "UTF-8"});
    request.Body(Body(declared));
    return host().Call("UpFile.Action", std::move(request));
  }
  // A solid grey JPEG of the given size.
  static std::string Jpeg(int w, int h) { return MakePicture(w, h, 0x808080, PictureType::Jpeg); }
};

// The stored name is what follows the last backslash of the client's path, so 报告.txt lands
// directly in /upload/doc.
TEST_F(UpFileTest, OneFileIsStoredUnderItsOwnName) {
  const std::string bytes = "plain text file for the site";
  RecordingResponse r = Upload("/upload/doc", {FilePart("C:\\Users\\li\\报告.txt", bytes)}, "file");
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/upload/doc/报告.txt"));
  EXPECT_EQ(Read("/upload/doc/报告.txt"), bytes);
  // Folders named with backslashes and without a leading slash are made piece by piece.
  r = Upload("upload\\a\\b\\", {FilePart("x.txt", bytes)}, "file");
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/upload/a/b/x.txt"));
  EXPECT_EQ(Read("/upload/a/b/x.txt"), bytes);
}

// A ratio example: 480×360 at width 120 gives a height of 360×120/480 = 90. An empty or
// non-numeric width leaves the size unchanged. A width of 99999 is capped at 4096, giving a height
// of 40×4096/50 = 3276.8, truncated to 3276. The reported address is the thumbnail's.
TEST_F(UpFileTest, AThumbnailKeepsTheRatioAndIsTheReportedAddress) {
  struct Case {
    int w, h;
    std::string swidth;
    int tw, th;
  };
  for (const Case& c : std::vector<Case>{{480, 360, "120", 120, 90},
                                         {300, 300, "120", 120, 120},
                                         {200, 100, "", 200, 100},
                                         {200, 100, "wide", 200, 100},
                                         {50, 40, "99999", 4096, 3276}}) {
    SCOPED_TRACE(c.swidth);
    // The folder is cleared on each round so that a leftover picture from the previous size cannot
    // be the one opened.
    fs::remove_all(Physical("/pics"));
    RecordingResponse r = Upload("/pics/", {FilePart("photo.JPG", Jpeg(c.w, c.h)),
                                            {"simg", std::nullopt, "true"},
                                            {"Swidth", std::nullopt, c.swidth}});
    // The case-sensitive removal of ".jpg" leaves "photo.JPG" as the name.
    EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/pics/s_photo.JPG.jpg"));
    Image thumb = Image::OpenFile(Physical("/pics/s_photo.JPG.jpg").string(), 100'000'000);
    EXPECT_EQ(thumb.Width(), c.tw);
    EXPECT_EQ(thumb.Height(), c.th);
    Image full = Image::OpenFile(Physical("/pics/photo.JPG.jpg").string(), 100'000'000);
    EXPECT_EQ(full.Width(), c.w);
    EXPECT_EQ(full.Height(), c.h);
  }
}

// The refused second file still gets its own alert and Saved pair, and that Saved carries
// /up/a.jpg, the address of the last file stored.
TEST_F(UpFileTest, TwoFilesOneRefusedGiveTwoAnswers) {
  RecordingResponse r = Upload("/up", {FilePart("a.jpg", Jpeg(40, 30), "file1"),
                                       FilePart("b.exe", std::string(100, 'x'), "file2")});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/up/a.jpg") +
                          Alert("这种文件类型不允许上传！\\n\\n只允许上传这几种文件类型："
                                "gif|jpg|jpeg|png|bmp") +
                          Saved("/up/a.jpg"));
  EXPECT_TRUE(Exists("/up/a.jpg"));
  EXPECT_FALSE(Exists("/up/b.exe"));
}

TEST_F(UpFileTest, RefusedFilesAreNotStored) {
  // The allowed list is joined with '|' in the refusal message, so the empty entry between the two
  // commas shows up as "||".
  host().App().Set("AllowFileTypes", Variant("asp,txt,JPG,,aspx"));
  struct Case {
    std::string fileName, data, message;
  };
  const std::string types =
      "这种文件类型不允许上传！\\n\\n只允许上传这几种文件类型：asp|txt|JPG||aspx";
  // An empty name and a nine-byte file both get the "choose a file first" answer. test.asp is
  // refused even though asp is listed, photo.jpg is refused because the list says JPG, and names
  // without an extension are refused. A name that is only an extension, or that holds a NUL or a
  // control byte, gets the "bad file name" message.
  const std::vector<Case> cases = {
      {"", "", "请先选择你要上传的文件！"},
      {"tiny.txt", "123456789", "请先选择你要上传的文件！"},
      {"test.asp", "<% evil %> code", types},
      {"test.ASPX", "<% evil %> code", types},
      {"photo.jpg", Jpeg(20, 20), types},  // the list says JPG: compared exactly
      {"noext.", "some text here", types},
      {"README", "some text here", types},
      {".txt", "some text here", "文件名不正确，不能上传！"},
      {std::string("a\0b.txt", 7), "some text here", "文件名不正确，不能上传！"},
      {"a\x01.txt", "some text here", "文件名不正确，不能上传！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    RecordingResponse r = Upload("/files", {FilePart(c.fileName, c.data)}, "file");
    EXPECT_EQ(r.Body(), Alert(c.message) + Saved(""));
  }
  // The target folder was either never created or holds nothing, so none of the refused files left
  // a trace.
  EXPECT_TRUE(!fs::exists(Physical("/files")) || fs::is_empty(Physical("/files")));
}

// The directory part of the sent name is cut at either kind of slash, so every upload lands in /in
// as x.txt.
TEST_F(UpFileTest, APathInTheSentNameIsCutAway) {
  for (const std::string sent : {"../../data/x.txt", "..\\..\\data\\x.txt", "/etc/x.txt"}) {
    RecordingResponse r = Upload("/in", {FilePart(sent, "text of the upload")}, "file");
    EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/in/x.txt")) << sent;
  }
  EXPECT_FALSE(Exists("/data/x.txt"));
}

TEST_F(UpFileTest, NoBodyAndABodyOverTheLimitAreRefusedBeforeReading) {
  InProcessRequest empty;
  empty.Query("ImgPath", "/up");
  // With no body at all, the answer is the "choose a file" alert alone, with no Saved script.
  EXPECT_EQ(host().Call("UpFile.Action", std::move(empty)).Body(),
            Alert("请先选择你要上传的文件！"));

  // A limit of 2 kilobytes is 2048 bytes, and a 3000-byte file plus the part headers exceeds it.
  // The response is finished, and the file is not stored.
  host().App().Set("UploadLimit", Variant("2"));  // kilobytes
  RecordingResponse r = Upload("/up", {FilePart("big.jpg", std::string(3000, 'x'))});
  EXPECT_EQ(r.Body(), Alert("你上传的文件总大小超出了最大限制"));
  EXPECT_TRUE(r.Finished());
  EXPECT_FALSE(Exists("/up/big.jpg"));

  // The limit applies to the whole body, so no file inside an accepted body can exceed it.
  host().App().Set("UploadLimit", Variant("4"));
  // At 4 kilobytes (4096 bytes), the same 3000-byte file and its headers fit.
  r = Upload("/up", {FilePart("fits.jpg", std::string(3000, 'x'))});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/up/fits.jpg"));
}

TEST_F(UpFileTest, TheSiteUploadLimitIsAHostSetting) {
  EXPECT_EQ(Upload("/up", {FilePart("a.jpg", std::string(3000, 'x'))}).Body(),
            Alert("上传文件成功！") + Saved("/up/a.jpg"));
  // The limit is appended to the site's configuration file, and the application is started again
  // so that the new setting is read. The 3000-byte body that was accepted before is now refused.
  std::ofstream(SiteConfig::FilePath(site()), std::ios::app) << "uploadlimit=2\n";
  Site::StartApplication(site(), host().App());
  EXPECT_EQ(SiteConfig::Load(site()).uploadLimitKb, 2);
  EXPECT_EQ(Upload("/up", {FilePart("b.jpg", std::string(3000, 'x'))}).Body(),
            Alert("你上传的文件总大小超出了最大限制"));
  EXPECT_FALSE(Exists("/up/b.jpg"));
}

TEST_F(UpFileTest, RenamedUploadsGetDrawnNames) {
  RecordingResponse r =
      Upload("/r", {FilePart("photo.JPG", Jpeg(10, 10)), {"ReName", std::nullopt, "true"}});
  const std::string body = r.Body();
  const size_t start = body.find("UploadSaved('/r/");
  ASSERT_NE(start, std::string::npos) << body;
  // 16 is the length of "UploadSaved('/r/", so name runs from there to the closing quote.
  const std::string name = body.substr(start + 16, body.find("'", start + 16) - start - 16);
  // Year, month, day, hour, minute, second without leading zeros, then 100..999, ".jpg".
  ASSERT_GT(name.size(), 4u + 1 + 1 + 1 + 1 + 1 + 3 + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
  // The first non-digit is at the start of ".jpg", so everything before the extension is digits.
  // The upper-case .JPG was sent, but .jpg is stored.
  EXPECT_EQ(name.find_first_not_of("0123456789"), name.size() - 4) << name;
  EXPECT_EQ(name.substr(0, 2), "20");
  EXPECT_TRUE(Exists("/r/" + name));
}

TEST_F(UpFileTest, ThirtyRenamedUploadsInParallelGiveThirtyFiles) {
  // txt joins the picture list so that f.txt is accepted without type=file.
  host().App().Set("AllowImgTypes", Variant("txt"));
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(30);
  // The no-op deleters let every thread's host share the fixture's application and session without
  // taking ownership of them.
  auto app = std::shared_ptr<Application>(&host().App(), [](Application*) {});
  auto session = std::shared_ptr<Session>(&host().Sess(), [](Session*) {});
  for (int i = 0; i < 30; ++i) {
    threads.emplace_back([&, i] {
      InProcessHost h(site(), app, session);
      InProcessRequest request;
      request.Query("ImgPath", "/many");
      request.Body(Body({FilePart("f.txt", "upload number " + std::to_string(i)),
                         {"ReName", std::nullopt, "true"}}));
      bodies[i] = h.Call("UpFile.Action", std::move(request)).Body();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> contents;
  for (const auto& entry : fs::directory_iterator(Physical("/many"))) {
    contents.insert(Read("/many/" + entry.path().filename().string()));
  }
  // Each upload carries different content, so 30 distinct contents mean that no drawn name was
  // given to two uploads.
  EXPECT_EQ(contents.size(), 30u) << bodies[0];
  for (const auto& b : bodies) EXPECT_NE(b.find("上传文件成功！"), std::string::npos) << b;
}

// watermark "0" with the mark field draws text. The picture is white, so every non-white pixel
// belongs to the mark, and all of them must lie right of x 150 and below y 60.
TEST_F(UpFileTest, TextWatermarkChangesThePixelsWhereItIsDrawnOnly) {
  host().App().Set("watermarkTextColor", Variant("#0000FF"));
  host().App().Set("watermarkTextFont", Variant("Arial"));
  for (const std::string mark : {"Sample", "水印文字"}) {
    SCOPED_TRACE(mark);
    const std::string original = MakePicture(300, 120, 0xFFFFFF, PictureType::Png);
    RecordingResponse r = Upload("/wm", {FilePart("p.png", original),
                                         {"watermark", std::nullopt, "0"},
                                         {"markX", std::nullopt, "150"},
                                         {"markY", std::nullopt, "60"},
                                         {"mark", std::nullopt, mark}});
    EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/wm/p.png"));
    Image im = Image::OpenFile(Physical("/wm/p.png").string(), 1'000'000);
    int inside = 0, outside = 0, blue = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 300; ++x) {
        const uint32_t p = im.PixelRgb(x, y);
        if (p == 0xFFFFFF) continue;
        (x >= 150 && y >= 60 ? inside : outside)++;
        // PixelRgb is read as 0xRRGGBB: the low byte is blue and bits 16 to 23 are red. A pixel
        // counts as blue when its blue is above 200 and its red is below 60.
        if ((p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60) ++blue;
      }
    }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(blue, 10);
  }
}

// The red mark is blended at (10,10) on a white picture. At (15,15) red stays 255 and green is
// about 128, halfway between white's 255 and red's 0. (50,50) lies outside the 20×20 mark and
// stays white.
TEST_F(UpFileTest, PictureWatermarkIsBlendedOnThumbnailAndFullPicture) {
  Write("/images/mark.png", MakePicture(20, 20, 0xFF0000, PictureType::Png));
  host().App().Set("watermarkImagePath", Variant("/images/mark.png"));
  RecordingResponse r =
      Upload("/wm2", {FilePart("p.png", MakePicture(200, 100, 0xFFFFFF, PictureType::Png)),
                      {"simg", std::nullopt, "true"},
                      {"Swidth", std::nullopt, "100"},
                      {"watermark", std::nullopt, "1"},
                      {"markX", std::nullopt, "10"},
                      {"markY", std::nullopt, "10"}});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/wm2/s_p.png"));
  Image full = Image::OpenFile(Physical("/wm2/p.png").string(), 1'000'000);
  EXPECT_EQ(full.PixelRgb(15, 15) >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<int>((full.PixelRgb(15, 15) >> 8) & 0xFF), 128, 1);
  EXPECT_EQ(full.PixelRgb(50, 50), 0xFFFFFFu);
  Image thumb = Image::OpenFile(Physical("/wm2/s_p.png").string(), 1'000'000);
  // The thumbnail is 100 wide and also carries the mark near its corner, while (60,40) stays
  // white; the thumbnail's address is the one reported.
  EXPECT_EQ(thumb.Width(), 100);
  EXPECT_NE(thumb.PixelRgb(10, 10), 0xFFFFFFu);
  EXPECT_EQ(thumb.PixelRgb(60, 40), 0xFFFFFFu);

  // A watermark picture outside the site is never read.
  host().App().Set("watermarkImagePath", Variant("/../../../etc/passwd"));
  // The watermark path leads out of the site, so the mark is skipped, yet the upload itself still
  // succeeds.
  r = Upload("/wm3", {FilePart("q.png", MakePicture(50, 50, 0xFFFFFF, PictureType::Png)),
                      {"watermark", std::nullopt, "1"},
                      {"markX", std::nullopt, "0"},
                      {"markY", std::nullopt, "0"}});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/wm3/q.png"));
}

TEST_F(UpFileTest, APictureTooLargeToDecodeIsRefusedWithAClearMessage) {
  // The header claims 60000×60000 = 3.6 billion pixels, far above the 40000000 named in the
  // message. The picture is refused before anything is written.
  RecordingResponse r = Upload("/bomb", {FilePart("bomb.png", PngHeaderOnly(60000, 60000)),
                                         {"simg", std::nullopt, "true"},
                                         {"Swidth", std::nullopt, "100"}});
  EXPECT_EQ(r.Body(),
            Alert("图片尺寸太大，无法处理！最多只能处理40000000像素的图片。") + Saved(""));
  EXPECT_FALSE(Exists("/bomb/bomb.png"));
}

TEST_F(UpFileTest, AFailedSaveIsAnsweredAsAFailureWithoutAddress) {
  // A folder already holds the name a.txt, so the save fails, and the failure is answered with an
  // empty address.
  fs::create_directories(Physical("/busy/a.txt"));  // a folder holds the name
  RecordingResponse r = Upload("/busy", {FilePart("a.txt", "some text to store")}, "file");
  EXPECT_EQ(r.Body(), Alert("上传文件失败！") + Saved(""));

  // A thumbnail that is not a picture: no thumbnail address.
  r = Upload("/busy", {FilePart("fake.jpg", "this is not a picture at all"),
                       {"simg", std::nullopt, "true"},
                       {"Swidth", std::nullopt, "50"}});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/busy/fake.jpg"));
  EXPECT_FALSE(Exists("/busy/s_fake.jpg"));
}

TEST_F(UpFileTest, TargetsOutsideTheAllowedFoldersAreRefused) {
  const fs::path outside = fs::path(site()).parent_path() / "elsewhere";
  fs::create_directories(outside);
  // A folder link inside the site leads outside it; the cases include both the link and a path
  // through it.
  fs::create_directory_symlink(outside, Physical("/linked"));
  for (const std::string folder :
       {"/data", "/DATA/", "/data/../data", "/backup", "/cms/", "/templates", "/Templates/x", "../",
        "/../../tmp", "/linked", "/linked/sub"}) {
    SCOPED_TRACE(folder);
    RecordingResponse r = Upload(folder, {FilePart("site.db", "replaced database!!")}, "file");
    EXPECT_NE(ErrorBackOf(r.Body()), "<no error>") << r.Body();
  }
  // Nothing arrived through the link, and the database still answers.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(DatabaseIntact());
  fs::remove_all(outside);
}

TEST_F(UpFileTest, OnlyASignedInAdministratorUploads) {
  host().Sess().Clear();
  RecordingResponse r = Upload("/up", {FilePart("a.jpg", Jpeg(20, 20))});
  // A signed-out request is refused with the Session error, before even the target folder is
  // created.
  EXPECT_EQ(ErrorBackOf(r.Body()), "UpFile.Action()-Session | 上传文件-没有登入");
  EXPECT_FALSE(Exists("/up"));
}

// Only news (AF002) and sport (AF001) open their ImagePath folders. music's AF003 grants nothing,
// other has no right, and the root channel's "/" does not open the site.
TEST_F(UpFileTest, AnEditorUploadsOnlyIntoTheFoldersOfTheirChannels) {
  const int news = AddChannel(conn(), "news", "/news/", 0, {{"ImagePath", Variant("/up/news/")}});
  const int sport = AddChannel(conn(), "sport", "/sport/", 0, {{"ImagePath", Variant("/up/sp/")}});
  const int music = AddChannel(conn(), "music", "/music/", 0, {{"ImagePath", Variant("/up/mu/")}});
  AddChannel(conn(), "other", "/other/", 0, {{"ImagePath", Variant("/up/other/")}});
  const int editor = AddAdmin(conn(), "editor", "editor-pw1");
  GrantChannelRight(conn(), editor, news, "AF002");
  GrantChannelRight(conn(), editor, sport, "AF001");
  GrantChannelRight(conn(), editor, music, "AF003");  // no right the system knows
  // A channel whose upload folder is the site root does not open the whole site.
  const int root = AddChannel(conn(), "root", "/root/", 0, {{"ImagePath", Variant("/")}});
  GrantChannelRight(conn(), editor, root, "AF002");
  Write("/f.jpg", "the site's own picture");
  host().Sess().Clear();
  SignIn("editor", "editor-pw1");

  struct Case {
    std::string folder;
    bool allowed;
  };
  // Subfolders and the backslash relative form are allowed. Refused: the root, the parent /up,
  // /up/newsletter (which shares only a prefix with /up/news), traversal out of news, and the
  // channel folder /news itself, since only ImagePath counts.
  const std::vector<Case> cases = {
      {"/up/news", true},
      {"/up/news/a17/", true},
      {"up\\sp\\a3", true},
      {"/", false},
      {"", false},
      {"/up", false},
      {"/up/newsletter", false},
      {"/up/mu/a1", false},
      {"/up/other", false},
      {"/up/news/../other", false},
      {"/news", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string bytes = "replaced by an editor: " + c.folder;
    RecordingResponse r = Upload(c.folder, {FilePart("f.txt", bytes)}, "file");
    if (c.allowed) {
      EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
      // Normalises the folder to where the file is expected: backslashes become slashes, with a
      // leading and a trailing slash.
      std::string folder = c.folder;
      std::replace(folder.begin(), folder.end(), '\\', '/');
      if (folder.front() != '/') folder = "/" + folder;
      if (folder.back() != '/') folder += '/';
      EXPECT_EQ(Read(folder + "f.txt"), bytes);
    } else {
      EXPECT_EQ(ErrorBackOf(r.Body()), "UpFile.Action()-Purview | 上传文件-没有权限！");
    }
  }
  // No refused case wrote a file, not even into a folder that already existed.
  EXPECT_EQ(Read("/f.jpg"), "the site's own picture");
  EXPECT_FALSE(Exists("/f.txt"));
  EXPECT_FALSE(Exists("/up/other"));
  EXPECT_FALSE(Exists("/up/mu"));
  EXPECT_FALSE(Exists("/up/newsletter"));
  EXPECT_FALSE(Exists("/up/f.txt"));

  // The super administrator still uploads anywhere in the site.
  host().Sess().Clear();
  SignIn(TestDb::kAdminName, TestDb::kAdminPassword);
  // The super administrator's upload to the root overwrites f.jpg with a picture.
  RecordingResponse r = Upload("/", {FilePart("f.jpg", Jpeg(20, 20))});
  EXPECT_EQ(r.Body(), Alert("上传文件成功！") + Saved("/f.jpg"));
}

// ---- The parser ----

UpFileClass Parsed(const std::string& body) {
  // Parse receives the body as a shared constant string and throws CmsError for malformed bodies,
  // as the last test shows.
  UpFileClass up;
  up.Parse(std::make_shared<const std::string>(body));
  return up;
}

// Field names are found regardless of case: "mark" and "MARK" join as "a, b", and "Empty" finds
// the empty field. A file part with an empty name still counts as a file, with size 0.
TEST(UpFileClassTest, FieldsAndFilesByName) {
  UpFileClass up = Parsed(Body({{"mark", std::nullopt, "a"},
                                FilePart("C:\\dir.x\\photo.b.JPG", "12345678901234", "F"),
                                {"MARK", std::nullopt, "b"},
                                {"empty", std::nullopt, ""},
                                FilePart("", "", "none")}));
  EXPECT_EQ(up.FormText("mark"), "a, b");
  EXPECT_EQ(up.FormText("Empty"), "");
  EXPECT_TRUE(up.Form.Has("EMPTY"));
  ASSERT_EQ(up.File.Count(), 2u);
  const FileInfoClass* f = up.File.Find("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->formName, "F");
  // The client path is split at its last backslash, the path keeping the trailing one. The
  // extension is taken after the last dot, in its original case.
  EXPECT_EQ(f->FileName, "photo.b.JPG");
  EXPECT_EQ(f->filePath, "C:\\dir.x\\");
  EXPECT_EQ(f->fileExt, "JPG");
  EXPECT_EQ(f->FileType, "image/jpeg");
  EXPECT_EQ(f->FileSize, 14);
  EXPECT_EQ(f->FileData(), "12345678901234");
  const FileInfoClass* none = up.File.Find("none");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->FileSize, 0);
  EXPECT_EQ(none->FileName, "");
}

// Parameters may come in any order, quoted or bare, with names in any case. Semicolons and '='
// inside quotes belong to the value, a field named "filename" does not count as a filename
// parameter, and an absent parameter gives nullopt.
TEST(UpFileClassTest, PartHeadersAreParsedNotCounted) {
  struct Case {
    std::string disposition, name;
    std::optional<std::string> file;
  };
  const std::vector<Case> cases = {
      {"form-data; name=\"a\"; filename=\"x.jpg\"", "a", "x.jpg"},
      {"form-data; filename=\"x.jpg\"; name=\"a\"", "a", "x.jpg"},
      {"form-data;name=a;filename=x.jpg", "a", "x.jpg"},
      {"FORM-DATA; NAME=\"a;b\"; FILENAME=\"x;y=z.jpg\"", "a;b", "x;y=z.jpg"},
      {"form-data; name=\"ab\"", "ab", std::nullopt},
      {"form-data; name=\"filename\"", "filename", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    EXPECT_EQ(UploadParts::HeaderParam(c.disposition, "name"), c.name);
    EXPECT_EQ(UploadParts::HeaderParam(c.disposition, "filename"), c.file);
  }
  // A field of two characters with a file is a file.
  UpFileClass up = Parsed(Body({FilePart("a.txt", "0123456789", "f1")}));
  EXPECT_EQ(up.File.Count(), 1u);
}

TEST(UpFileClassTest, MalformedBodiesAndRepeatedFilesFail) {
  // Refused bodies: no boundary line, headers with no blank line after them, a value with no
  // closing boundary, and two files whose field names differ only in case, which makes them the
  // same name under case-insensitive lookup.
  for (const std::string& body :
       {std::string("no boundary line"), std::string("--b\r\nContent-Disposition: x"),
        std::string("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue without end"),
        Body({FilePart("a.txt", "0123456789", "f"), FilePart("b.txt", "0123456789", "F")})}) {
    EXPECT_THROW(Parsed(body), CmsError) << body;
  }
}

}  // namespace
}  // namespace tavro::test
