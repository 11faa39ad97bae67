/*
 * Runs a stored collection rule, and steps through the rule test for a rule posted from a form.
 * P_Pick::Run loads the rule by PickID and reads the list page and its article addresses. For each
 * address it cuts the fields, skips empty or already stored articles and appends the pages after
 * the first through PickMorePages. ProcessContent then cleans the body, resolves its addresses and
 * optionally saves its pictures before the Article row is inserted. P_PickTest::Test reads more of
 * the form at each step: the index area at step 1, the item links at step 2 and whole articles at
 * step 3. Both classes need Init before use, because they read the scripting context through
 * objSC_.
 */
#include "collect/P_Pick.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "collect/P_NewsPick.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Regex.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(P_Pick);
TAVRO_REGISTER_CLASS(P_PickTest);

namespace {

using SystemCommon::EncodeXml;
using SystemCommon::WriteInfo;

constexpr const char* kNoContent = "没有相应的内容";

// Absolute picture addresses ending in one of the picture extensions; group 8 is the extension.
// An address stops at white space, quotes and angle brackets.
const Regex& PicturePattern() {
  static const Regex pattern(
      R"((http|https|ftp|rtsp|mms):(\/\/|\\\\){1}([\w-]+[.]){1,}(net|com|cn|org|cc|tv|[0-9]{1,3})([^\s"'<>]*\/)(([^\s"'<>])+[.]{1}(jpg|gif|bmp|png)))",
      Regex::Options{.ignoreCase = true, .global = true});
  return pattern;
}

// Foreign markup shown to the administrator loses what could run in the administration pages:
// script, frame and plug-in elements, event-handler attributes, and javascript: addresses.
std::string WithoutScripts(std::string_view html) {
  // The alternation removes whole script blocks, lone opening tags of script, iframe, frame,
  // object and embed, and on-prefixed attributes with their values.
  std::string text = PickCommon::RemoveByPattern(
      html, R"(<script\b[\s\S]*?</script\s*>|<(script|iframe|frame|object|embed)\b[^>]*>|)"
            R"(\s+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))");
  static const Regex javascriptUrl(R"(((href|src|action)\s*=\s*["']?)\s*javascript:)",
                                   Regex::Options{.ignoreCase = true, .global = true});
  // $1 keeps the attribute and its quote, and only the scheme is replaced. For example,
  // href="javascript:f()" becomes href="#blocked:f()".
  return javascriptUrl.Replace(text, "$1#blocked:");
}

// The whole trimmed text must be consumed by strtod. "12" and "1e3" pass, while "12a" and empty or
// blank text fail.
bool IsNumericText(std::string_view text) {
  const std::string t(Ascii::TrimBlanks(text));
  if (t.empty()) return false;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

bool ArticleExists(Connection& conn, const std::string& title, const std::string& address) {
  // True when any Article row matches the title or the address.
  return conn.Scalar("select count(*) from Article where Title = ? or SourcePath = ?",
                     {Variant(title), Variant(address)})
             .ToInt64() > 0;
}

}  // namespace

// Accepts "true" or "false" in any letter case, or a number, where any nonzero value is true: "2"
// is true and "0.0" is false. Any other text raises a type mismatch that names the field.
bool PickFlag(std::string_view text, std::string_view field) {
  const std::string t(Ascii::TrimBlanks(text));
  if (Ascii::EqualsNoCase(t, "true")) return true;
  if (Ascii::EqualsNoCase(t, "false")) return false;
  if (IsNumericText(t)) return std::strtod(t.c_str(), nullptr) != 0;
  Raise(ErrNo::TypeMismatch, std::string(field), "类型不匹配");
}

// Joins the enabled pieces with "|". With span and font on, the result is
// "</?span(\s[^>]*)?>|</?font(\s[^>]*)?>". With every flag off, the result is empty, and
// ProcessContent then skips removal. Span, font, anchor and div lose only their tags; style
// removes whole style blocks and style attributes.
std::string CleaningPattern(bool span, bool font, bool clazz, bool anchor, bool div, bool style,
                            bool image) {
  const std::pair<bool, const char*> pieces[] = {
      {span, R"(</?span(\s[^>]*)?>)"},
      {font, R"(</?font(\s[^>]*)?>)"},
      {clazz, R"(\s+class\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))"},
      {anchor, R"(</?a(\s[^>]*)?>)"},
      {div, R"(</?div(\s[^>]*)?>)"},
      {style, R"(<style(\s[^>]*)?>[\s\S]*?</style\s*>|\s+style\s*=\s*("[^"]*"|'[^']*'))"},
      {image, R"(<img(\s[^>]*)?>)"},
  };
  std::string pattern;
  for (const auto& [on, piece] : pieces) {
    if (!on) continue;
    if (!pattern.empty()) pattern += "|";
    pattern += piece;
  }
  return pattern;
}

// Follows next-page links, fetching at most kPickMaxMorePages pages. Each page's links are
// resolved to absolute form before cutting. Every non-empty body is added after kPickPageBreak. A
// page with an empty body still yields its next link.
std::string PickMorePages(const P_NewsPick& rule, std::string_view firstUrl, std::string nextUrl,
                          const PickCommon::FetchOptions& options) {
  // The first address starts the visited list, so a link back to the first page ends the loop.
  std::vector<std::string> visited{std::string(firstUrl)};
  std::string result;
  int fetched = 0;
  while (!nextUrl.empty() && fetched < kPickMaxMorePages) {
    const std::string page =
        PickCommon::ResolveRelativeUrls(PickCommon::GetHttpPage(nextUrl, options), nextUrl);
    ++fetched;
    const std::string body = rule.PickContent(page);
    if (!body.empty()) {
      result += kPickPageBreak;
      result += body;
    }
    visited.push_back(nextUrl);
    std::string following = rule.PickNextUrl(page);
    // A next address that was already fetched is cleared, which ends the loop on cycles. An empty
    // PickNextUrl result ends it the same way.
    if (std::find(visited.begin(), visited.end(), following) != visited.end()) following.clear();
    nextUrl = std::move(following);
  }
  return result;
}

// ---- P_Pick ----

void P_Pick::Init(ScriptingContext& objSC) {
  objSC_ = &objSC;
  // Fetch options come from the application once per object and are used by every fetch in Run and
  // in picture saving.
  fetch_ = PickCommon::FetchOptionsOf(objSC.App());
}

void P_Pick::Run(Connection& conn) {
  Chained("Pick.Run()", [&] {
    Response& out = objSC_->Resp();
    const int16_t adminId = SystemCommon::SessionAdminId(objSC_->Sess());

    P_NewsPick rule;
    int state = 0;
    {
      RecordSet rs = conn.Query("select * from PickList where PickID = ?", {Variant(PickID)});
      // An unknown PickID aborts the run before any output.
      if (rs.Eof()) Raise(ErrNo::Template, "PickID", "采集记录不存在！！");
      rule.LoadFrom(rs);
      // The after-collection state is read once and passed to PublishAfterPick for every stored
      // article.
      state = static_cast<int>(rs.Int("StateAfterPick"));
    }
    // A rule whose channel is gone stores nothing.
    std::string pictureFolder;
    {
      RecordSet rs = conn.Query("select ImagePath from Channel where ChannelID = ?",
                                {Variant(rule.ChannelID)});
      if (rs.Eof()) Raise(ErrNo::Input, "ChannelRS", "频道记录集为空！！");
      pictureFolder = rs.Text(0);
    }
    // Makes folder names append directly: "/uploads" becomes "/uploads/", and an empty path
    // becomes "/".
    if (pictureFolder.empty() || pictureFolder.back() != '/') pictureFolder += "/";

    CmsError failure(0, "", "");
    const std::string listPage = PickCommon::GetHttpPage(rule.PickUrl, fetch_, &failure);
    // Why nothing was found: the list page could not be read (a refused address included).
    if (failure.Number() != 0) {
      WriteInfo(out, "<span class='font_error'>列表页读取失败：" +
                         EncodeXml(failure.Description()) + "</span>");
    }
    // When no item matches, the run reports this and returns without the start and end banners.
    const auto items = rule.PickItems(rule.PickIndex(listPage));
    if (!items) {
      WriteInfo(out, "被采集连接已经更改");
      return;
    }
    const std::string siteName = EncodeXml(rule.SiteName);
    WriteInfo(out, "<div class='font_jingjie'>-------------[" + siteName +
                       "]--开始采集-------------</div>");

    int n = 0;
    for (const std::string& item : *items) {
      // n counts examined items, skipped ones included. With PickNum 3 and five items, only items
      // 1 to 3 are looked at, even if two of them are duplicates.
      if (++n > PickNum) break;
      // Item addresses are resolved against the list page address.
      const std::string address = PickCommon::ResolveUrl(rule.PickUrl, item);
      const std::string page = PickCommon::GetHttpPage(address, fetch_);
      const std::string title = rule.PickTitle(page);
      const std::string time = rule.PickTime(page);
      const std::string source = rule.PickSource(page);
      const std::string author = rule.PickAuthor(page);
      std::string body = rule.PickContent(page);

      WriteInfo(out, "<div class='font_jingjie'>第" + std::to_string(n) + "条</div>");
      // Both checks run, so an article can report both an empty body and being a duplicate.
      bool store = true;
      if (body.empty()) {
        WriteInfo(out, "<div class='font_jingjie'>采集失败,目标内容不正确或已改变！！</div>");
        store = false;
      }
      // Stored titles and addresses are cut to their column widths: compare those forms.
      const std::string storedTitle = Codepage::Left(title, 50);
      const std::string storedAddress = Codepage::Left(address, 255);
      if (ArticleExists(conn, storedTitle, storedAddress)) {
        WriteInfo(out,
                  "<a href=\"" + EncodeXml(address) +
                      "\" target=\"_Blank\">标题:" + EncodeXml(title) +
                      "</a>----<span  class='font_jingjie'>该新闻已经存在,不予采集</span><br />");
        store = false;
      }
      if (!store) continue;

      WriteInfo(out, "<div><a href=\"" + EncodeXml(address) +
                         "\" target=\"_Blank\">标题:" + EncodeXml(title) + "</a></div>");
      WriteInfo(out, "时间:" + EncodeXml(time));

      // The next link is cut from the page with absolute links. The body stays unresolved until
      // ProcessContent.
      const std::string next = rule.PickNextUrl(PickCommon::ResolveRelativeUrls(page, address));
      if (!next.empty()) body += PickMorePages(rule, address, next, fetch_);

      WriteInfo(out, "<div class='font_jingjie'>正在处理,并向数据库添加数据</div>");
      const std::string webRoot = objSC_->Srv().WebRoot();
      const std::string uploadFolder =
          pictureFolder + PickCommon::GetUniqueName([&](const std::string& name) {
            const std::string folder = pictureFolder + name;
            return Files::FolderExists(SitePaths::Map(webRoot, folder)) ||
                   conn.Scalar("select count(*) from Article where UploadPath = ?",
                               {Variant(folder)})
                           .ToInt64() > 0;
          });
      body = ProcessContent(std::move(body), address, uploadFolder);

      // Insert returns the new ArticleID. Title, author, source and the paths are cut to 50 or 255
      // characters by Codepage::Left.
      const int64_t articleId =
          conn.Insert("Article", "ArticleID",
                      {{"ChannelID", Variant(rule.ChannelID)},
                       {"Title", Variant(storedTitle)},
                       {"Author", Variant(Codepage::Left(author, 50))},
                       {"Source", Variant(Codepage::Left(source, 50))},
                       {"SourcePath", Variant(storedAddress)},
                       {"Content", Variant(body)},
                       {"UploadPath", Variant(Codepage::Left(uploadFolder, 255))},
                       {"PublicManID", Variant(static_cast<int>(adminId))}});
      // The new ArticleID is narrowed to 32 bits for PublishAfterPick.
      PublishAfterPick(static_cast<int32_t>(articleId), rule.ChannelID, state, conn);
      WriteInfo(out, "<div class='font_jingjie'>成功加入数据库</div>");
    }
    WriteInfo(out, "<div class='font_jingjie'>-------------[" + siteName +
                       "]--采集完毕-------------</div>");
  });
}

std::string P_Pick::ProcessContent(std::string body, const std::string& address,
                                   const std::string& uploadFolder) {
  const std::string cleaning =
      CleaningPattern(IsClearSpan, IsClearFont, IsClearClass, IsClearAnchor, IsClearDiv,
                      IsClearStyle, IsClearImage);
  // Cleaning comes before address resolution, and resolution comes before picture saving, because
  // PicturePattern finds only absolute addresses.
  if (!cleaning.empty()) body = PickCommon::RemoveByPattern(body, cleaning);
  body = PickCommon::ResolveRelativeUrls(body, address);
  // Without IsSaveImage the body keeps its remote picture addresses.
  if (!IsSaveImage) return body;
  try {
    PickCommon::CreateFolderPath(
        SitePaths::ForChange(objSC_->Srv().WebRoot(), uploadFolder).string());
  } catch (...) {
    // The body keeps its remote pictures.
    const CmsError error = CurrentError();
    WriteInfo(objSC_->Resp(), "<span class='font_jingjie'>无法创建上传目录,图片未保存：" +
                                  EncodeXml(uploadFolder) + " (" + EncodeXml(error.Description()) +
                                  ")</span>");
    return body;
  }
  return SaveRemoteImages(body, uploadFolder);
}

// Builds the result by copying the text between replaced matches. saved remembers every remote
// address, failures too as "", so a repeated address is downloaded or tried only once. In "A U B
// U", a single download of U replaces both matches. A failed match is never copied over, so its
// original text stays in place.
std::string P_Pick::SaveRemoteImages(const std::string& body, const std::string& uploadFolder) {
  const std::string webRoot = objSC_->Srv().WebRoot();
  std::map<std::string, std::string> saved;  // remote address -> local site path ("" failed)
  std::string out;
  size_t done = 0;
  for (const RegexMatch& m : PicturePattern().FindAll(body)) {
    const std::string& remote = m.value;
    auto it = saved.find(remote);
    if (it == saved.end()) {
      std::string local;
      try {
        std::string physical;
        const std::string name = PickCommon::GetUniqueName([&](const std::string& candidate) {
          // With uploadFolder "/up/ab12", candidate "x7" and extension "jpg", this gives
          // "/up/ab12/Tavrox7.jpg". After GetUniqueName, local and physical hold the last
          // candidate the callback saw.
          local = uploadFolder + "/Tavro" + candidate + "." + m.groups[7];
          physical = SitePaths::ForChange(webRoot, local).string();
          return Files::FileExists(physical);
        });
        PickCommon::DownloadFile(physical, remote, fetch_);
      } catch (...) {
        const CmsError error = CurrentError();
        WriteInfo(objSC_->Resp(), "<span class='font_jingjie'>图片保存失败,保留远程地址：" +
                                      EncodeXml(remote) + " (" + EncodeXml(error.Description()) +
                                      ")</span>");
        // Clearing local caches the address as failed, so each later match of it keeps its remote
        // text.
        local.clear();
      }
      it = saved.emplace(remote, local).first;
    }
    if (it->second.empty()) continue;
    // Copies the text before this match, then puts the local path in place of the remote address.
    out.append(body, done, m.position - done);
    out += it->second;
    done = m.position + remote.size();
  }
  // Copies the rest after the last replaced match, or the whole body when nothing was replaced.
  out.append(body, done, std::string::npos);
  return out;
}

// ---- P_PickTest ----

void P_PickTest::Init(ScriptingContext& objSC) { objSC_ = &objSC; }

// Step comes from the query string and defaults to 1 when it is not numeric. A number outside the
// 16-bit range raises an overflow.
void P_PickTest::Test() {
  using namespace SystemCommon;
  const Request& rq = objSC_->Req();
  Response& out = objSC_->Resp();
  const PickCommon::FetchOptions fetch = PickCommon::FetchOptionsOf(objSC_->App());

  const std::string stepText = GetQueryString(rq, "Step");
  int step = 1;
  if (IsNumericText(stepText)) {
    const int32_t value = TextToInt(stepText, "Step");
    if (value < INT16_MIN || value > INT16_MAX) Raise(ErrNo::Overflow, "Step", "溢出");
    step = value;
  }

  P_NewsPick rule;
  rule.SiteName = GetForm(rq, "SiteName");
  rule.SiteUrl = GetForm(rq, "SiteUrl");
  rule.PickUrl = GetForm(rq, "PickUrl");
  rule.ChannelID = TextToInt(GetForm(rq, "ChannelID"), "ChannelID");
  // The AF002 right is checked on the posted channel before any page is fetched.
  CheckPurview("AF002", objSC_->Sess(), rule.ChannelID);
  rule.IndexStart = GetForm(rq, "IndexStart");
  rule.IndexStartIsRegExp = PickFlag(GetForm(rq, "IndexStartIsRegExp"), "IndexStartIsRegExp");
  rule.IndexEnd = GetForm(rq, "IndexEnd");
  rule.IndexEndIsRegExp = PickFlag(GetForm(rq, "IndexEndIsRegExp"), "IndexEndIsRegExp");

  CmsError failure(0, "", "");
  const std::string page = PickCommon::GetHttpPage(rule.PickUrl, fetch, &failure);
  // A failed list fetch writes the error number and description, then ends the response.
  if (failure.Number() != 0) {
    WriteOut(out, std::to_string(failure.Number()) + "采集索引URL不正确（" +
                      EncodeXml(failure.Description()) + "）");
    out.End();
    return;
  }
  const std::string area = rule.PickIndex(page);
  if (step == 1) {
    if (!Ascii::TrimBlanks(area).empty()) {
      // The area's links are resolved against PickUrl, and script parts are stripped before the
      // area is shown.
      WriteInfo(out, rule.IndexStart +
                         WithoutScripts(PickCommon::ResolveRelativeUrls(area, rule.PickUrl)) +
                         rule.IndexEnd);
    } else {
      WriteInfo(out, kNoContent);
    }
    return;
  }

  rule.ItemStart = GetForm(rq, "ItemStart");
  rule.ItemStartIsRegExp = PickFlag(GetForm(rq, "ItemStartIsRegExp"), "ItemStartIsRegExp");
  rule.ItemEnd = GetForm(rq, "ItemEnd");
  rule.ItemEndIsRegExp = PickFlag(GetForm(rq, "ItemEndIsRegExp"), "ItemEndIsRegExp");
  rule.ItemUrlFront = GetForm(rq, "ItemUrlFront");
  rule.ItemUrlBack = GetForm(rq, "ItemUrlBack");
  std::optional<std::vector<std::string>> items = rule.PickItems(area);
  if (items) {
    // Items are resolved in place, so the step 2 links and the step 3 fetches use absolute
    // addresses.
    for (std::string& item : *items) item = PickCommon::ResolveUrl(rule.PickUrl, item);
  }
  if (step == 2) {
    if (!items) {
      WriteInfo(out, kNoContent);
      return;
    }
    for (const std::string& item : *items) {
      WriteInfo(out, "<a href=\"" + EncodeXml(item) + "\">" + EncodeXml(item) + "</a>");
    }
    return;
  }

  rule.TitleStart = GetForm(rq, "TitleStart");
  rule.TitleStartIsRegExp = PickFlag(GetForm(rq, "TitleStartIsRegExp"), "TitleStartIsRegExp");
  rule.TitleEnd = GetForm(rq, "TitleEnd");
  rule.TitleEndIsRegExp = PickFlag(GetForm(rq, "TitleEndIsRegExp"), "TitleEndIsRegExp");
  rule.TimeStart = GetForm(rq, "TimeStart");
  rule.TimeStartIsRegExp = PickFlag(GetForm(rq, "TimeStartIsRegExp"), "TimeStartIsRegExp");
  rule.TimeEnd = GetForm(rq, "TimeEnd");
  rule.TimeEndIsRegExp = PickFlag(GetForm(rq, "TimeEndIsRegExp"), "TimeEndIsRegExp");
  rule.ContentStart = GetForm(rq, "ContentStart");
  rule.ContentStartIsRegExp = PickFlag(GetForm(rq, "ContentStartIsRegExp"), "ContentStartIsRegExp");
  rule.ContentEnd = GetForm(rq, "ContentEnd");
  rule.ContentEndIsRegExp = PickFlag(GetForm(rq, "ContentEndIsRegExp"), "ContentEndIsRegExp");
  rule.NextUrlStart = GetForm(rq, "NextUrlStart");
  // The next-page flags go through GetRequestBool, not PickFlag.
  rule.NextUrlStartIsRegExp = GetRequestBool(rq, "NextUrlStartIsRegExp");
  rule.NextUrlEnd = GetForm(rq, "NextUrlEnd");
  rule.NextUrlEndIsRegExp = GetRequestBool(rq, "NextUrlEndIsRegExp");
  rule.OldContent = GetForm(rq, "OldContent");
  rule.OldContentIsRegExp = PickFlag(GetForm(rq, "OldContentIsRegExp"), "OldContentIsRegExp");
  rule.NewContent = GetForm(rq, "NewContent");
  // Only step 3 gets past this line. Any step other than 1, 2 or 3 reads the form and writes
  // nothing.
  if (step != 3) return;

  if (!items) {
    WriteOut(out, kNoContent);
    return;
  }
  int n = 0;
  for (const std::string& address : *items) {
    // At most TestNum articles are fetched.
    if (++n > TestNum) break;
    WriteInfo(out, "<h1 class='font_jingjie'>第" + std::to_string(n) + "条</h1><br/>");
    const std::string articlePage =
        PickCommon::ResolveRelativeUrls(PickCommon::GetHttpPage(address, fetch), address);
    WriteInfo(out, "标题：" + EncodeXml(rule.PickTitle(articlePage)) + "<br />");
    rule.PickTime(articlePage);
    std::string body = rule.PickContent(articlePage);
    // articlePage already has absolute links, so the next address is absolute.
    const std::string next = rule.PickNextUrl(articlePage);
    if (!next.empty()) body += PickMorePages(rule, address, next, fetch);
    const std::string shown = WithoutScripts(PickCommon::ResolveRelativeUrls(body, address));
    WriteInfo(out, "内容：" + shown + "<br />");
    // The pictures a run would save with the article (IsSaveImage).
    std::string pictures;
    // Pictures are listed from the shown text with the same pattern that SaveRemoteImages uses.
    for (const RegexMatch& m : PicturePattern().FindAll(shown)) {
      pictures += "<a href=\"" + EncodeXml(m.value) + "\" target=\"_blank\">" + EncodeXml(m.value) +
                  "</a> ";
    }
    WriteInfo(out, "图片：" + (pictures.empty() ? std::string("无") : pictures) + "<br />");
  }
}

}  // namespace tavro
