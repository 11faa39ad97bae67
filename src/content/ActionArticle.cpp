/*
 * Carries out the article commands: Insert, Update, Delete and Transfer work on unpublished
 * articles, while Comment and Top have empty bodies. Each command reads the posted form or query
 * and checks the administrator's right on every channel it touches. It then validates the
 * article's upload folder against its channel's upload folder and writes the Article row and its
 * custom-field values inside a transaction. Progress lines go to the response as it runs. File
 * work (downloading remote pictures, creating folders, deleting stale files and folders) maps
 * every site path through MapField, and folder removal also needs IsArticleOwnFolder. Each command
 * catches its own errors, writes them as error info, and still ends with a script sending the
 * browser back.
 */
#include "content/ActionArticle.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/D_Article.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/ScriptText.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Regex.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

// Comment and Top are registered like the other commands, though their bodies below do nothing.
TAVRO_REGISTER_CLASS(ActionArticle);
TAVRO_REGISTER_COMMAND(ActionArticle, Insert);
TAVRO_REGISTER_COMMAND(ActionArticle, Update);
TAVRO_REGISTER_COMMAND(ActionArticle, Delete);
TAVRO_REGISTER_COMMAND(ActionArticle, Transfer);
TAVRO_REGISTER_COMMAND(ActionArticle, Comment);
TAVRO_REGISTER_COMMAND(ActionArticle, Top);

namespace {

using SystemCommon::EncodeXml;

// Joins the posted pages into one stored body: Content1, marker, Content2, marker, and so on.
constexpr std::string_view kPageBreak = "<!--Tavro:Split /-->";

// Custom field types whose values are site paths.
constexpr int64_t kPictureField = 2;
// Types 2 and 3 are the only values path-checked on save and rebased on transfer. Only type 2
// files are deleted when the new channel lacks the field.
constexpr int64_t kFileField = 3;

// Sends the administrator back to the channel's article list.
std::string ReturnScript(int32_t channelID) {
  // The id fills both query values, so channel 5 gives "arrBefore14=5&arrAfter14=5".
  const std::string id = std::to_string(channelID);
  return "setBackURL('/cms/xml/article/list.asp?arrBefore14=" + id + "&arrAfter14=" + id +
         "&xslPath=/CMS/Xsl/article/list.xsl')";
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern returns the text unchanged, since find("") would match at every position and
  // never end.
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
    text.replace(pos, from.size(), to);
    // Searching again after the inserted text keeps a replacement that contains the pattern from
    // being matched again; replacing "a" by "aa" in "a" gives "aa" and stops.
    pos += to.size();
  }
  return text;
}

int16_t GetFormShort(const Request& request, std::string_view name) {
  const int32_t value = SystemCommon::GetFormInt(request, name);
  // Values outside the 16-bit range raise Overflow naming the field instead of wrapping, so a
  // count of 40000 fails.
  if (value < INT16_MIN || value > INT16_MAX) Raise(ErrNo::Overflow, std::string(name), "溢出");
  return static_cast<int16_t>(value);
}

// "0" or empty (not sent) is false; "1" (and any other text but "false") is true.
bool FlagOf(const std::string& text) {
  // The comparison with "false" ignores case, so "False" is false, while "2" or "yes" count as
  // true.
  return !(text.empty() || text == "0" || Ascii::Lower(text) == "false");
}

// ---- Site paths ----

// The physical path of a site path taken from the form or a row; one that leads outside the
// web root is refused with 8000 naming the field.
std::string MapField(const Server& server, std::string_view field, const std::string& sitePath) {
  try {
    // Only a CmsError from MapPath is turned into an input error naming the field and path; other
    // exceptions pass through unchanged.
    return server.MapPath(sitePath);
  } catch (const CmsError&) {
    Raise(ErrNo::Input, std::string(field), "路径超出网站根目录：" + sitePath);
  }
}

// An upload folder that file work may empty or remove: a folder below the web root that is not
// one of the site's own folders and neither is nor holds the folder of a channel or the
// upload folder of a channel.
bool IsArticleOwnFolder(Connection& conn, const std::string& sitePath) {
  // The path is normalized first so that the root check and the channel comparisons all see one
  // form of it.
  const std::string folder = SitePaths::Normal(sitePath);
  if (folder == "/" || SitePaths::IsProtected(folder)) return false;
  // Every channel's ChannelPath and ImagePath is checked, not only the article's own channel.
  RecordSet rs = conn.Query("select ChannelPath, ImagePath from Channel");
  for (; !rs.Eof(); rs.MoveNext()) {
    for (int i = 0; i < 2; ++i) {
      const std::string text = rs.Text(i);
      // An unset channel path is skipped so it cannot match the candidate.
      if (text.empty()) continue;
      // A channel folder equal to or inside the candidate refuses it, so removing the candidate
      // would not take that channel folder with it.
      if (SitePaths::IsSameOrBelow(text, folder)) return false;
    }
  }
  return true;
}

// Every comma-separated path of a picture or file value must stay under the web root.
void CheckPathValue(const Server& server, std::string_view field, const std::string& value) {
  size_t start = 0;
  // Looping while start is at most the size visits the piece after the last comma. Empty pieces,
  // as in "a,,b", a trailing comma or an empty value, are skipped.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string piece = value.substr(start, comma - start);
    // The mapped path is discarded; the call is made only for its refusal of a path outside the
    // web root.
    if (!piece.empty()) MapField(server, field, piece);
    start = comma + 1;
  }
}

// ---- The article form ----

struct ArticleForm {
  // Flags stay as posted text until FillArticle turns them into booleans, and body holds the pages
  // already joined.
  int32_t channelID = 0;
  std::string uploadPath, title, source, sourcePath, author, keywords, summary, imagePath;
  std::string isIndexShow, isTop, isCommend, correlationIDs, isSaveImg;
  std::string body;
};

// Every field but ChannelID (and ArticleID); flags and body as stored.
void ReadArticleFields(const Request& rq, ArticleForm& f) {
  using namespace SystemCommon;
  f.uploadPath = GetForm(rq, "UploadPath");
  f.title = GetForm(rq, "Title");
  f.source = GetForm(rq, "Source");
  f.sourcePath = GetForm(rq, "SourcePath");
  f.author = GetForm(rq, "Author");
  f.keywords = GetForm(rq, "Keywords");
  f.summary = GetForm(rq, "Summary");
  f.imagePath = GetForm(rq, "ImagePath");
  f.isIndexShow = GetForm(rq, "IsIndexShow");
  f.isTop = GetForm(rq, "IsTop");
  f.isCommend = GetForm(rq, "IsCommend");
  f.correlationIDs = GetForm(rq, "CorrelationIDs");
  f.isSaveImg = GetForm(rq, "IsSaveImg");
  // A count of 0 leaves the body empty, and 3 gives Content1, marker, Content2, marker, Content3.
  // A negative count keeps only Content1, because the loop never runs.
  const int16_t count = GetFormShort(rq, "count");
  f.body.clear();
  if (count != 0) {
    f.body = GetForm(rq, "Content1");
    for (int i = 2; i <= count; ++i) {
      f.body += kPageBreak;
      f.body += GetForm(rq, "Content" + std::to_string(i));
    }
  }
  // Unsent flags are stored as "0"; FlagOf would read an empty flag as false either way.
  for (std::string* flag : {&f.isIndexShow, &f.isTop, &f.isCommend}) {
    if (flag->empty()) *flag = "0";
  }
}

// Sets only what the form supplies. ChannelID, UploadPath, ArticleID and the insert or update
// administrator are set by the caller.
void FillArticle(D_Article& a, const ArticleForm& f) {
  a.SetTitle(f.title);
  a.SetSource(f.source);
  a.SetSourcePath(f.sourcePath);
  a.SetAuthor(f.author);
  a.SetKeywords(f.keywords);
  a.SetSummary(f.summary);
  a.SetImagePath(f.imagePath);
  a.SetIsIndexShow(FlagOf(f.isIndexShow));
  a.SetIsTop(FlagOf(f.isTop));
  a.SetIsCommend(FlagOf(f.isCommend));
  a.SetContent(f.body);
  a.SetCorrelationIDs(f.correlationIDs);
}

// Stores the posted values of the channel's custom fields for the article and appends each to
// the kept-references text. Picture and file values must stay under the web root.
void SaveFieldValues(Connection& conn, const Request& rq, const Server& server, int32_t channelID,
                     int32_t articleID, std::string& keptReferences) {
  struct Field {
    int64_t id;
    std::string name;
    int64_t type;
  };
  // The field rows are copied out and the record set is released in its own block before any
  // FieldContent insert runs on the same connection.
  std::vector<Field> fields;
  {
    RecordSet rs = conn.Query(
        "select FieldID, ChannelID, FieldName, FieldType, Attribute, FieldViewName "
        "from CustomField where ChannelID = ? order by FieldID",
        {Variant(channelID)});
    for (; !rs.Eof(); rs.MoveNext()) {
      fields.push_back({rs.Int("FieldID"), rs.Text("FieldName"), rs.Int("FieldType")});
    }
  }
  for (const Field& field : fields) {
    // The form value is looked up by the field's stored FieldName. An empty value stores no row
    // and adds nothing to the kept references.
    std::string value = SystemCommon::GetForm(rq, field.name);
    if (value.empty()) continue;
    // "/u/a.jpg, /u/b.jpg" becomes "/u/a.jpg,/u/b.jpg" before it is checked and stored.
    value = ReplaceAll(std::move(value), ", ", ",");
    if (field.type == kPictureField || field.type == kFileField) {
      CheckPathValue(server, field.name, value);
    }
    conn.Insert("FieldContent", "PKid",
                {{"FieldID", Variant(field.id)},
                 {"Content", Variant(value)},
                 {"ArticleID", Variant(articleID)}});
    // Values are appended without a separator, which is enough because RemoveStaleFiles only
    // searches for substrings.
    keptReferences += value;
  }
}

// Deletes the files of the upload folder (not its sub-folders) that neither the body nor the
// kept-references text names; a picture stays when its s_ thumbnail is named.
void RemoveStaleFiles(Response& out, Connection& conn, const Server& server,
                      const std::string& uploadPath, const std::string& body,
                      const std::string& keptReferences) {
  // With no upload path there is nothing to clean. A folder that is missing or not the article's
  // own is left untouched.
  if (uploadPath.empty()) return;
  const std::string folder = MapField(server, "UploadPath", uploadPath);
  if (!Files::FolderExists(folder) || !IsArticleOwnFolder(conn, uploadPath)) return;
  // Matching ignores case: the file "A.JPG" is kept when the body contains "/uploads/x/a.jpg".
  const std::string lowerBody = Ascii::Lower(body);
  const std::string lowerKept = Ascii::Lower(keptReferences);
  for (const std::string& name : Files::ListFiles(folder)) {
    const std::string lower = Ascii::Lower(name);
    const bool kept = lowerBody.find("/" + lower) != std::string::npos ||
                      lowerKept.find("/" + lower) != std::string::npos ||
                      lowerKept.find("/s_" + lower) != std::string::npos;
    if (kept) continue;
    SystemCommon::WriteInfo(
        out, "<span class='font_jingjie'>删除垃圾文件：" + EncodeXml(name) + "</span>");
    Files::DeleteFile(Files::Join(folder, name));
  }
}

// The unpublished article's channel, or nothing.
std::optional<int32_t> UnpublishedArticleChannel(Connection& conn, int32_t articleID) {
  // The IsRelease = 0 condition makes a published article and a missing one look the same: both
  // give nothing.
  RecordSet rs = conn.Query("select ChannelID from Article where ArticleID = ? and IsRelease = 0",
                            {Variant(articleID)});
  if (rs.Eof()) return std::nullopt;
  return static_cast<int32_t>(rs.Int(0));
}

std::string Placeholders(size_t n) {
  std::string p;
  // For n = 3 this gives "?, ?, ?", and for 0 an empty string; Delete only builds its query from a
  // non-empty list.
  for (size_t i = 0; i < n; ++i) p += i ? ", ?" : "?";
  return p;
}

Params IdParams(const std::vector<int32_t>& ids) {
  Params params;
  // Parameters follow the ids in order, matching the placeholders Placeholders builds for the same
  // list.
  for (int32_t id : ids) params.emplace_back(id);
  return params;
}

}  // namespace

// ---- File procedures ----

std::string ActionArticle::tavro_ReplaceRemoteUrl(std::string body, std::string folder,
                                                  std::string extensions) {
  return ChainedOp("ActionArticle.tavro_ReplaceRemoteUrl()", "替换远程路径", [&]() -> std::string {
    // An empty folder or extension list falls back to the defaults here. Insert and Update always
    // pass an empty extension list.
    if (folder.empty()) folder = "/uploadfiles";
    if (extensions.empty()) extensions = "jpg|gif|bmp|png";
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();

    // The extension list becomes an alternation inside the pattern. Matches are absolute http,
    // https, ftp, rtsp or mms addresses whose host ends in one of the listed suffixes or a 1 to 3
    // digit number and whose path ends in a listed extension, ignoring case.
    const Regex pattern(
        R"(((http|https|ftp|rtsp|mms):(\/\/|\\\\){1}([\w-]+[.]){1,}(net|com|cn|org|cc|tv|[0-9]{1,3})(\S*\/)((\S)+[.]{1}()" +
            extensions + ")))",
        Regex::Options{.ignoreCase = true});
    const std::vector<RegexMatch> matches = pattern.FindAll(body);
    const std::string adminId = std::to_string(SystemCommon::SessionAdminId(*Session_));
    for (const RegexMatch& match : matches) {
      const std::string& address = match.value;
      const std::string extension = address.substr(address.rfind('.') + 1);
      // With admin id 7 and folder "/up/a" this gives "/up/a/TavroCMS_7" followed by the time
      // stamp, four random characters, "." and the extension.
      const std::string localPath = folder + "/TavroCMS_" + adminId + SystemCommon::TimeStamp() +
                                    SystemCommon::RandomString(4) + "." + extension;
      SystemCommon::WriteInfo(*Response_,
                              "正在下载" + EncodeXml(address) + "到" + EncodeXml(localPath));
      tavro_SaveRemoteFile(localPath, address);
      // Every occurrence of the address in the body is replaced, not only the matched one.
      body = ReplaceAll(std::move(body), address, localPath);
      SystemCommon::WriteInfo(*Response_, "下载结束");
    }
    return body;
  });
}

void ActionArticle::tavro_SaveRemoteFile(const std::string& localPath, const std::string& address) {
  ChainedOp("ActionArticle.tavro_SaveRemoteFile()", "保存远程路径", [&] {
    // Mapped before fetching, so a local path outside the web root fails before anything is
    // downloaded.
    const std::string physical = MapField(*Server_, "UploadPath", localPath);
    // Only a successful answer is a picture; anything else fails the download.
    const std::string bytes = HttpClient().Fetch(address);
    Files::WriteBytes(physical, bytes);
  });
}

// The caller's string is changed in place: backslashes become slashes.
void ActionArticle::CreateImgPath(std::string& path) {
  ChainedOp("ActionArticle.CreateImgPath()", "创建文件夹", [&] {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string built;
    size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string piece = path.substr(start, slash - start);
      // "/up/a/b" splits into "", "up", "a", "b", building "", "/up", "/up/a", "/up/a/b". The
      // leading empty piece keeps each prefix absolute.
      built = first ? piece : built + "/" + piece;
      first = false;
      // Empty pieces (the leading one, or doubled slashes) create nothing; each other prefix gets
      // its missing folder created in turn.
      if (!piece.empty()) {
        const std::string physical = MapField(*Server_, "UploadPath", built);
        if (!Files::FolderExists(physical)) Files::CreateFolders(physical);
      }
      start = slash + 1;
    }
  });
}

void ActionArticle::DeleteFile(const std::string& path, std::string_view kind) {
  ChainedOp("ActionArticle.DeleteFile()", "删除文件夹", [&] {
    // The kind is compared ignoring case. Any kind but "file" or "folder" does nothing.
    const std::string k = Ascii::Lower(kind);
    if (k == "file") {
      const std::string physical = MapField(*Server_, "UploadPath", path);
      if (Files::FileExists(physical)) Files::DeleteFile(physical);
    } else if (k == "folder") {
      const std::string physical = MapField(*Server_, "UploadPath", path);
      // A missing folder returns quietly. An existing one is removed only if it passes
      // IsArticleOwnFolder, otherwise an input error is raised.
      if (!Files::FolderExists(physical)) return;
      // Opens a connection of its own, since the method gets none from its caller.
      auto conn = Site::Connect(*Application_);
      if (!IsArticleOwnFolder(*conn, path)) {
        Raise(ErrNo::Input, "UploadPath", "上传路径不是文章自己的目录：" + path);
      }
      Files::DeleteFolder(physical);
    }
  });
}

// ---- Commands ----

void ActionArticle::DiscardUploadFolder(Response& out, const std::string& uploadPath) {
  using namespace SystemCommon;
  // A failure here is written out and not rethrown, so Insert's catch block still goes on to write
  // the return script.
  try {
    DeleteFile(uploadPath, "folder");
    WriteInfo(out, "删除文件...");
  } catch (...) {
    CmsError error = CurrentError();
    // Reported under Insert's names, as Insert is the caller here.
    WriteErrorInfo(out, error, "ActionArticle.Insert()", "新增文章");
  }
}

void ActionArticle::Insert() {
  using namespace SystemCommon;
  Response& out = *Response_;
  const Request& rq = *Request_;
  int32_t channelID = 0;
  std::string uploadPath;
  bool folderIsOwn = false;  // the posted upload folder passed its checks
  bool saved = false;        // the article row is committed

  try {
    WriteInfo(out, "接收页面数据...");
    ArticleForm f;
    // Kept outside the try so the catch block can still build the return script.
    f.channelID = channelID = GetFormInt(rq, "ChannelID");
    ReadArticleFields(rq, f);
    uploadPath = f.uploadPath;
    // The right is checked before the zero check, so a ChannelID of 0 is first checked as a
    // channel right.
    CheckPurview("AF002", *Session_, channelID);

    WriteInfo(out, "验证数据有效性...");
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号，参数出错！");
    if (uploadPath.empty()) Raise(8001, "UploadPath", "上传路径，参数出错！");

    auto conn = Site::Connect(*Application_);
    std::string channelImagePath;
    {
      RecordSet rs =
          conn->Query("select ImagePath from Channel where ChannelID = ?", {Variant(channelID)});
      // An unknown channel is refused with the same error as channel 0.
      if (rs.Eof()) Raise(8000, "ChannelID", "频道编号，参数出错！");
      channelImagePath = rs.Text(0);
    }
    // The upload folder is a new folder of the article's own inside the channel's upload folder.
    MapField(*Server_, "UploadPath", uploadPath);
    const std::string folder = SitePaths::Normal(uploadPath);
    // Strictly below means the channel's own folder cannot be chosen. With ImagePath "/up/news",
    // "/up/news/a1" passes and "/up/news" fails.
    if (!SitePaths::IsStrictlyBelow(folder, SitePaths::Normal(channelImagePath)) ||
        !IsArticleOwnFolder(*conn, uploadPath)) {
      Raise(8000, "UploadPath", "上传路径必须是频道上传目录下文章自己的目录！");
    }
    // Both the bare and the slash-ended form are counted, so "/up/news/a1/" stored by another
    // article also blocks "/up/news/a1".
    if (conn->Scalar("select count(*) from Article where UploadPath = ? or UploadPath = ?",
                     {Variant(folder), Variant(folder + "/")})
            .ToInt64() > 0) {
      Raise(8000, "UploadPath", "上传路径已属于另一篇文章！");
    }
    CheckPathValue(*Server_, "ImagePath", f.imagePath);
    // Set only after every folder check, so a failure before this never deletes a folder the
    // administrator named.
    folderIsOwn = true;

    WriteInfo(out, "处理详细内容分页情况...");
    WriteInfo(out, "处理内容中的图片...");
    // Any non-empty IsSaveImg value turns on the download. The folder is created first so the
    // downloads have somewhere to go.
    if (!f.isSaveImg.empty()) {
      if (!Files::FolderExists(MapField(*Server_, "UploadPath", uploadPath))) {
        std::string path = uploadPath;
        CreateImgPath(path);
      }
      f.body = tavro_ReplaceRemoteUrl(f.body, uploadPath, "");
    }

    D_Article article;
    article.SetChannelID(channelID);
    article.SetUploadPath(uploadPath);
    FillArticle(article, f);
    article.SetInsertManID(SessionAdminId(*Session_));
    WriteInfo(out, "基本信息内容处理...");

    // The kept references start with the list picture so cleanup does not delete it.
    std::string keptReferences = f.imagePath;
    {
      // The article row and its field values commit together. The insert yields the ArticleID that
      // the field values need.
      Transaction tx(*conn);
      article.Insert(*conn);
      WriteInfo(out, "自定义字段处理...");
      SaveFieldValues(*conn, rq, *Server_, channelID, article.ArticleID(), keptReferences);
      tx.Commit();
    }
    // From here on a failure keeps the upload folder, since the row already points at it.
    saved = true;
    const int32_t id = article.ArticleID();

    WriteInfo(out, "文章内容处理结束...");
    WriteInfo(out, "垃圾文件处理...");
    // Runs after the commit, on the body as it was saved, including replaced download paths.
    RemoveStaleFiles(out, *conn, *Server_, uploadPath, f.body, keptReferences);

    const int64_t state =
        conn->Scalar("select StateAfterAdd from Channel where ChannelID = ?", {Variant(channelID)})
            .ToInt64();
    PublishAfterInsert(id, channelID, state, *conn);

    WriteLog(*conn, SessionAdminId(*Session_), "新增文章",
             "编号：" + std::to_string(id) + ";标题：" + f.title);
    WriteInfo(out, "<span class='font_jingjie'>内容信息添加成功，请按确定返回！！</span>");
    WriteScript(out, ReturnScript(channelID));
  } catch (...) {
    CmsError error = CurrentError();
    WriteErrorInfo(out, error, "ActionArticle.Insert()", "新增文章");
    // Files uploaded for an article that was not saved are discarded; a saved article keeps
    // its folder even when a later step failed.
    if (!uploadPath.empty() && folderIsOwn && !saved) {
      WriteInfo(out, "开始删除无用的文件");
      WriteInfo(out, "<span class='font_jingjie'>路径：" + EncodeXml(uploadPath) + "</span>");
      DiscardUploadFolder(out, uploadPath);
    }
    WriteScript(out, ReturnScript(channelID));
  }
}

void ActionArticle::Update() {
  using namespace SystemCommon;
  Response& out = *Response_;
  const Request& rq = *Request_;
  std::string comeUrl;
  int32_t channelID = 0;

  try {
    WriteInfo(out, "接收页面数据...");
    // Read first so the chosen back URL is used even when a later step fails.
    comeUrl = GetRequest(rq, "comeUrl");
    channelID = GetFormInt(rq, "ChannelID");
    CheckPurview("AF002", *Session_, channelID);
    const int32_t articleID = GetFormInt(rq, "ArticleID");

    auto conn = Site::Connect(*Application_);
    const std::optional<int32_t> ownChannel = UnpublishedArticleChannel(*conn, articleID);
    if (!ownChannel) Raise(8000, "Public", "不能修改已经发布的文章");
    // The right must cover the article's own channel too.
    if (*ownChannel != channelID) CheckPurview("AF002", *Session_, *ownChannel);
    const std::string storedUploadPath =
        conn->Scalar("select UploadPath from Article where ArticleID = ?", {Variant(articleID)})
            .ToText();

    ArticleForm f;
    f.channelID = channelID;
    ReadArticleFields(rq, f);
    WriteInfo(out, "验证数据有效性...");
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号，参数出错！");
    if (f.uploadPath.empty()) Raise(8000, "UploadPath", "上传路径为空，参数出错！");
    MapField(*Server_, "UploadPath", f.uploadPath);
    // The article keeps the upload folder it has; one without gets a folder as a new one does.
    bool folderOk;
    // An article that already has a folder must post the same folder after normalization.
    if (!storedUploadPath.empty()) {
      folderOk = SitePaths::Normal(storedUploadPath) == SitePaths::Normal(f.uploadPath);
    } else {
      // A folder for an article that has none is measured against its own channel's upload folder,
      // not the posted channel's.
      const std::string imagePath =
          conn->Scalar("select ImagePath from Channel where ChannelID = ?", {Variant(*ownChannel)})
              .ToText();
      folderOk =
          SitePaths::IsStrictlyBelow(SitePaths::Normal(f.uploadPath), SitePaths::Normal(imagePath));
    }
    if (!folderOk || !IsArticleOwnFolder(*conn, f.uploadPath)) {
      Raise(8000, "UploadPath", "上传路径与文章的上传目录不符！");
    }
    CheckPathValue(*Server_, "ImagePath", f.imagePath);

    WriteInfo(out, "处理详细内容分页情况...");
    WriteInfo(out, "处理内容中的图片...");
    if (!f.isSaveImg.empty()) {
      if (!Files::FolderExists(MapField(*Server_, "UploadPath", f.uploadPath))) {
        std::string path = f.uploadPath;
        CreateImgPath(path);
      }
      f.body = tavro_ReplaceRemoteUrl(f.body, f.uploadPath, "");
    }

    D_Article article;
    article.SetArticleID(articleID);
    FillArticle(article, f);
    article.SetUpdateManID(SessionAdminId(*Session_));
    WriteInfo(out, "基本内容信息修改...");

    std::string keptReferences = f.imagePath;
    {
      Transaction tx(*conn);
      article.Update(*conn);
      WriteInfo(out, "自定义字段内容信息修改...");
      // All stored values are dropped and the posted ones inserted inside the same transaction. A
      // field posted empty ends with no row.
      conn->Execute("delete from FieldContent where ArticleID = ?", {Variant(articleID)});
      // Field definitions come from the posted ChannelID.
      SaveFieldValues(*conn, rq, *Server_, channelID, articleID, keptReferences);
      tx.Commit();
    }

    WriteInfo(out, "文章信息内容修改结束...");
    WriteInfo(out, "垃圾文件处理...");
    RemoveStaleFiles(out, *conn, *Server_, f.uploadPath, f.body, keptReferences);

    WriteLog(*conn, SessionAdminId(*Session_), "修改文章",
             "编号：" + std::to_string(articleID) + ";标题：" + f.title);
    WriteInfo(out, "<span class='font_jingjie'>内容信息修改成功，请按确定返回！！</span>");
  } catch (...) {
    CmsError error = CurrentError();
    WriteErrorInfo(out, error, "ActionArticle.Update()", "修改文章");
  }
  if (!comeUrl.empty()) {
    std::string url = comeUrl;
    // CR and LF are stripped, and the rest is escaped as a script literal before it goes into the
    // script. An empty comeUrl falls back to the channel list.
    url.erase(std::remove_if(url.begin(), url.end(), [](char c) { return c == '\n' || c == '\r'; }),
              url.end());
    WriteScript(out, "setBackURL('" + ScriptText::JsLiteral(url) + "')");
  } else {
    WriteScript(out, ReturnScript(channelID));
  }
}

void ActionArticle::Delete() {
  using namespace SystemCommon;
  Response& out = *Response_;
  int32_t channelID = 0;

  try {
    // The channel comes from the query string and is used for the right check, the channel scope
    // and the return script.
    channelID = GetQueryInt(*Request_, "ChannelID");
    CheckPurview("AF001", *Session_, channelID);
    const std::string delType = GetQueryString(*Request_, "DelType");
    // Empty entries in the comma list are skipped rather than refused.
    const std::vector<int32_t> listed =
        ParseIdList(GetRequest(*Request_, "article"), "article", EmptyEntries::Skip);

    auto conn = Site::Connect(*Application_);
    std::vector<int32_t> unpublished;
    std::set<int32_t> theirChannels;
    // Only the listed articles that are unpublished are kept, along with the channels they belong
    // to.
    if (!listed.empty()) {
      RecordSet rs = conn->Query(
          "select ArticleID, ChannelID from Article where IsRelease = 0 "
          "and ArticleID in (" +
              Placeholders(listed.size()) + ") order by ArticleID",
          IdParams(listed));
      for (; !rs.Eof(); rs.MoveNext()) {
        unpublished.push_back(static_cast<int32_t>(rs.Int(0)));
        theirChannels.insert(static_cast<int32_t>(rs.Int(1)));
      }
    }
    // With nothing listed, or only published articles listed, even a whole-channel delete stops
    // here. It also stops before DelType is checked.
    if (unpublished.empty()) {
      WriteInfo(out,
                "<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，不允许删除</div>");
      WriteScript(out, ReturnScript(channelID));
      return;
    }

    WriteInfo(out, "验证数据有效性...");
    if (delType.empty()) Raise(8000, "DelType", "类型不能为空，参数出错！");
    // "sel" in any case deletes the listed unpublished articles; any other non-empty value deletes
    // by channel.
    const bool selected = Ascii::Lower(delType) == "sel";
    // Listed articles of other channels need the right on their own channel.
    if (selected) {
      // Only selected deletes check the other channels, because the channel scope stays within
      // ChannelID.
      for (int32_t other : theirChannels) {
        if (other != channelID) CheckPurview("AF001", *Session_, other);
      }
    }
    const std::string scope =
        selected ? "ArticleID in (" + Placeholders(unpublished.size()) + ")" : "ChannelID = ?";
    const Params scopeParams = selected ? IdParams(unpublished) : Params{Variant(channelID)};

    {
      Transaction tx(*conn);
      WriteInfo(out, "删除相关文件...");
      std::vector<std::pair<std::string, std::string>> files;
      {
        RecordSet rs =
            conn->Query("select ArticlePath, UploadPath from Article where " + scope, scopeParams);
        // No matching row raises the error and rolls back.
        if (rs.Eof()) Raise(8000, "rs", "没有文章关联文件！");
        for (; !rs.Eof(); rs.MoveNext()) files.emplace_back(rs.Text(0), rs.Text(1));
      }
      for (const auto& [articlePath, articleUpload] : files) {
        if (!articlePath.empty()) {
          const std::string page = MapField(*Server_, "ArticlePath", articlePath);
          if (Files::FileExists(page)) Files::DeleteFile(page);
        }
        if (!articleUpload.empty()) {
          const std::string folder = MapField(*Server_, "UploadPath", articleUpload);
          if (Files::FolderExists(folder) && IsArticleOwnFolder(*conn, articleUpload)) {
            Files::DeleteFolder(folder);
          }
        }
      }

      WriteInfo(out, "删除数据处理中...");
      // FieldContent goes first because its subquery needs the Article rows still present.
      conn->Execute(
          "delete from FieldContent where ArticleID in (select ArticleID from Article "
          "where " +
              scope + ")",
          scopeParams);
      conn->Execute("delete from Article where " + scope, scopeParams);
      tx.Commit();
    }

    // Runs after the commit, with the channel from the query.
    PublishAfterDelete(channelID, *conn);
    WriteLog(*conn, SessionAdminId(*Session_), "删除文章",
             "所属频道编号：" + std::to_string(channelID));
  } catch (...) {
    CmsError error = CurrentError();
    WriteErrorInfo(out, error, "ActionArticle.Delete()", "删除文章");
  }
  WriteScript(out, ReturnScript(channelID));
}

void ActionArticle::Transfer() {
  using namespace SystemCommon;
  Response& out = *Response_;
  int32_t oldChannelID = 0;

  try {
    WriteInfo(out, "提取数据");
    // Both ids come from the request.
    const int32_t newChannelID = GetRequestInt(*Request_, "NewChannelID");
    const int32_t articleID = GetRequestInt(*Request_, "ArticleID");

    auto conn = Site::Connect(*Application_);
    if (!UnpublishedArticleChannel(*conn, articleID)) {
      Raise(8000, "Public", "不能转移已经发布的文章");
    }
    if (newChannelID == 0) Raise(8000, "NewChannelID", "转移频道不能为空，参数出错！");
    std::string newImagePath;
    {
      RecordSet rs = conn->Query("select ChannelPath, ImagePath from Channel where ChannelID = ?",
                                 {Variant(newChannelID)});
      if (rs.Eof()) Raise(8000, "rs", "提取新频道的上传路径和频道路径出错！");
      newImagePath = rs.Text("ImagePath");
    }
    std::string imagePath, uploadPath, content, articlePath;
    {
      RecordSet rs = conn->Query(
          "select ImagePath, UploadPath, Content, ArticlePath, ChannelID from Article "
          "where ArticleID = ?",
          {Variant(articleID)});
      if (rs.Eof()) Raise(8000, "rs", "提取现有的上传路径、内容！");
      imagePath = rs.Text("ImagePath");
      uploadPath = rs.Text("UploadPath");
      content = rs.Text("Content");
      articlePath = rs.Text("ArticlePath");
      oldChannelID = static_cast<int32_t>(rs.Int("ChannelID"));
    }
    // The right is needed on both the channel the article leaves and the one it joins.
    CheckPurview("AF001", *Session_, oldChannelID);
    CheckPurview("AF001", *Session_, newChannelID);

    // The upload folder is the old channel's upload folder (old base) + the article's folder.
    std::string trimmed = uploadPath;
    // For "/up/news/a1/" trimming gives "/up/news/a1", so oldBase is "/up/news/" and folderName is
    // "a1". A path with no slash gives an empty oldBase and no move.
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) {
      trimmed.pop_back();
    }
    const size_t slash = trimmed.rfind('/');
    const std::string oldBase = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    const std::string folderName = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    // "/up/sport" becomes "/up/sport/" so that it lines up with the slash-ended oldBase.
    if (!newImagePath.empty() && newImagePath.back() != '/') newImagePath += '/';
    const bool moveFolder = !oldBase.empty() && !folderName.empty();
    // Both ends are checked before anything moves: the source must map and be the article's own
    // folder, and the target must map.
    if (moveFolder) {
      MapField(*Server_, "UploadPath", uploadPath);
      MapField(*Server_, "ImagePath", newImagePath + folderName);
      if (!IsArticleOwnFolder(*conn, uploadPath)) {
        Raise(8000, "UploadPath", "上传路径不是文章自己的目录：" + uploadPath);
      }
    }
    const auto rebase = [&](const std::string& text) {
      // Every occurrence of oldBase is replaced, so "/up/news/a1/x.jpg" in the body becomes
      // "/up/sport/a1/x.jpg". An empty oldBase changes nothing.
      return oldBase.empty() ? text : ReplaceAll(text, oldBase, newImagePath);
    };

    WriteInfo(out, "替换数据");
    content = rebase(content);
    imagePath = rebase(imagePath);
    uploadPath = rebase(uploadPath);

    WriteInfo(out, "删除发布的文件");
    // The published page is removed; the update below also clears ArticlePath.
    if (!articlePath.empty()) {
      const std::string page = MapField(*Server_, "ArticlePath", articlePath);
      if (Files::FileExists(page)) Files::DeleteFile(page);
    }

    WriteInfo(out, "转移上传文件路径");
    {
      // The new channel's folder chain is created even when no folder moves.
      std::string path = newImagePath;
      CreateImgPath(path);
    }
    if (moveFolder) {
      const std::string from = MapField(*Server_, "UploadPath", oldBase + folderName);
      const std::string to = MapField(*Server_, "ImagePath", newImagePath + folderName);
      // The move is skipped when the source is missing or both paths normalize to the same folder,
      // as when the two channels share an upload folder.
      if (Files::FolderExists(from) &&
          SitePaths::Normal(oldBase + folderName) != SitePaths::Normal(newImagePath + folderName)) {
        Files::MoveFolder(from, to);
      }
    }

    WriteInfo(out, "操作数据库");
    // Only the database steps below are inside the transaction; the file work above is done before
    // it starts.
    Transaction tx(*conn);
    // The article becomes unpublished in its new channel with no page path and no publish time.
    conn->Execute(
        "update Article set ChannelID = ?, IsRelease = 0, UploadPath = ?, ImagePath = ?, "
        "Content = ?, ArticlePath = '', PublicTime = null where ArticleID = ?",
        {Variant(newChannelID), Variant(uploadPath), Variant(imagePath), Variant(content),
         Variant(articleID)});

    WriteInfo(out, "转移自定义字段");
    struct Value {
      int64_t pkid;
      std::string content;
      int64_t type;
      std::string name;
    };
    // The values are read out before any update so the record set is not open while rows change.
    std::vector<Value> values;
    {
      RecordSet rs = conn->Query(
          "select fc.PKid, fc.Content, cf.FieldType, cf.FieldName from FieldContent fc "
          "inner join CustomField cf on fc.FieldID = cf.FieldID where fc.ArticleID = ? "
          "order by fc.PKid",
          {Variant(articleID)});
      for (; !rs.Eof(); rs.MoveNext()) {
        values.push_back({rs.Int(0), rs.Text(1), rs.Int(2), rs.Text(3)});
      }
    }
    for (const Value& v : values) {
      // Fields are matched by name ignoring case. When several match, the lowest FieldID is taken.
      const Variant found = conn->Scalar(
          "select FieldID from CustomField where ChannelID = ? and lower(FieldName) = lower(?) "
          "order by FieldID",
          {Variant(newChannelID), Variant(v.name)});
      // A value whose field exists in the new channel is repointed; only picture and file values
      // get their paths rebased.
      if (!found.IsEmpty() && !found.IsNull()) {
        if (v.type == kPictureField || v.type == kFileField) {
          conn->Execute("update FieldContent set FieldID = ?, Content = ? where PKid = ?",
                        {found, Variant(rebase(v.content)), Variant(v.pkid)});
        } else {
          conn->Execute("update FieldContent set FieldID = ? where PKid = ?",
                        {found, Variant(v.pkid)});
        }
        continue;
      }
      // Without a matching field a picture is deleted together with its full-size file:
      // "/up/sport/a1/s_p.jpg" also removes "/up/sport/a1/p.jpg". A file-type value loses only its
      // row.
      if (v.type == kPictureField) {
        const std::string picture = rebase(v.content);
        std::vector<std::string> victims = {picture};
        if (picture.find("/s_") != std::string::npos) {
          victims.push_back(ReplaceAll(picture, "/s_", "/"));
        }
        for (const std::string& victim : victims) {
          if (victim.empty()) continue;
          // The field name serves as the error name if the path leaves the web root.
          const std::string physical = MapField(*Server_, v.name, victim);
          if (Files::FileExists(physical)) Files::DeleteFile(physical);
        }
      }
      conn->Execute("delete from FieldContent where PKid = ?", {Variant(v.pkid)});
    }

    WriteLog(*conn, SessionAdminId(*Session_), "转移文章",
             "所属频道编号：" + std::to_string(oldChannelID));
    // The log row is written inside the transaction and commits with the move.
    tx.Commit();
  } catch (...) {
    CmsError error = CurrentError();
    WriteErrorInfo(out, error, "ActionArticle.Transfer()", "转移文章");
  }
  WriteScript(out, ReturnScript(oldChannelID));
}

// Registered as a command but does nothing; Top below is the same.
void ActionArticle::Comment() {}

void ActionArticle::Top() {}

}  // namespace tavro
