/*
 * Reads archive files in three ways. ArchiveViewContentHandler collects one page of records for
 * display. ArchiveInputContentHandler picks records by ID and rewraps them as a Records document,
 * which ArchiveImport::InputArticle later loads and imports. ArchiveImportAll imports each record
 * as the parser reaches it. Both importers go through ArchiveImporter::ImportRecord, which inserts
 * each record in its own transaction and rewrites the archive's channel path to the target
 * channel's. Init must run first, since it checks the archive location and reads the target
 * channel's paths.
 */
#include "archive/ArchiveImport.h"

#include <filesystem>
#include <system_error>

#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Xml.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ArchiveImport);
TAVRO_REGISTER_CLASS(ArchiveImportAll);

namespace fs = std::filesystem;
using SystemCommon::EncodeXml;

namespace {

// Returns the first attribute of that name, or null when there is none.
const std::string* Find(const Xml::AttributeList& values, std::string_view name) {
  for (const auto& [n, v] : values) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace

// ---- Browse ----

void ArchiveViewContentHandler::StartElement(const std::string& name,
                                             const Xml::AttributeList& attributes) {
  if (name != "Record") return;
  ++position_;
  // position_ counts every record, shown or not, so page bounds follow the archive's own order. A
  // number_ of zero or less shows nothing.
  if (position_ < startIndex_ || number_ <= 0 || shown_ >= number_) return;
  if (!keywords_.empty()) {
    const std::string* title = Find(attributes, "Title");
    // The keyword match is a plain substring test on the stored Title, with letter case as
    // written.
    if (!title || title->find(keywords_) == std::string::npos) return;
  }
  xmlRecords_ += "<Record>";
  for (const auto& [n, v] : attributes) {
    if (n == "ID" || n == "Title" || n == "Source" || n == "Author" || n == "AddTime" ||
        n == "SourcePath") {
      xmlRecords_ += "<" + n + ">" + EncodeXml(Xml::RestoreForbidden(v)) + "</" + n + ">";
    }
  }
  xmlRecords_ += "</Record>";
  ++shown_;
  // endIndex_ ends at the position of the last record shown, so a following page can start right
  // after it.
  endIndex_ = position_;
}

// ---- Picking records ----

void ArchiveInputContentHandler::SetArticleList(const std::string& list) {
  // Builds ",3,7,12," from "3, 7,,12". Blanks and empty items are dropped and every id is framed
  // by commas, so a lookup for ",7," cannot match 17.
  articleList_ = ",";
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string_view id =
        Ascii::TrimBlanks(std::string_view(list).substr(start, comma - start));
    if (!id.empty()) {
      articleList_ += id;
      articleList_ += ',';
    }
    start = comma + 1;
  }
}

void ArchiveInputContentHandler::StartElement(const std::string& name,
                                              const Xml::AttributeList& attributes) {
  if (name != "Record") return;
  ++position_;
  // An endIndex_ of -1 sets no upper bound.
  if (position_ < startIndex_ || (endIndex_ != -1 && position_ > endIndex_)) return;
  const std::string* id = Find(attributes, "ID");
  if (!id || articleList_.find("," + *id + ",") == std::string::npos) return;
  records_ += "<Record>";
  // Xml::EscapeText: EncodeXml's references, and a carriage return kept as &#13;.
  for (const auto& [n, v] : attributes) {
    // Values stay in the archive's escaped form. RestoreForbidden is applied once, in
    // ImportRecord, after InputArticle reads this document back.
    records_ += "<" + n + ">" + Xml::EscapeText(v) + "</" + n + ">";
  }
  records_ += "</Record>";
  ++picked_;
}

void ArchiveInputContentHandler::Characters(const std::string& name, const std::string& text) {
  // Only the exact text "True" counts here, whereas ArchiveImportAll accepts any letter case.
  if (name == "TextOnly") textOnly_ = Ascii::TrimBlanks(text) == "True";
  if (name == "ChannelPath") {
    channelPath_ = std::string(Ascii::TrimBlanks(Xml::RestoreForbidden(text)));
  }
}

std::string ArchiveInputContentHandler::XmlRecords() const {
  const std::string codePage = Site::CodePage();
  // Encoded in the site code page, the same one InputArticle names when it loads these bytes.
  return Xml::Encode("<?xml version=\"1.0\" encoding=\"" + Ascii::Lower(codePage) +
                         "\" ?><Records>" + records_ + "</Records>",
                     codePage);
}

// ---- Importing ----

std::string ArchiveImporter::Proc(std::string_view method) const {
  const std::string name = Name();
  // For ArchiveImport, all steps except two report under ActionInput. Proc("GetChannelInfo") gives
  // "ActionInput.GetChannelInfo()", while Proc("InsertBaseInfo") gives
  // "ArchiveImport.InsertBaseInfo()".
  if (name == "ArchiveImport" && method != "InsertBaseInfo" && method != "ProcessCustomField") {
    return "ActionInput." + std::string(method) + "()";
  }
  return name + "." + std::string(method) + "()";
}

void ArchiveImporter::Init(ScriptingContext& objSC, Connection& conn) {
  objSC_ = &objSC;
  conn_ = &conn;
  location_ = ArchiveCommon::ArchiveAt(objSC.Srv().WebRoot(), xmlPath_, "XmlPath");
  Chained(Proc("GetChannelInfo"), [&] {
    RecordSet rs = conn.Query("select ChannelPath, ImagePath from Channel where ChannelID = ?",
                              {Variant(channelID_)});
    if (rs.Eof()) Raise(ErrNo::Template, "Recordset", "找不到制定频道");
    newChannelPath_ = rs.Text("ChannelPath");
    imagePath_ = rs.Text("ImagePath");
  });
}

int64_t ArchiveImporter::ImportRecord(const Xml::AttributeList& written) {
  Xml::AttributeList values;
  bool replaced = false;
  for (const auto& [n, v] : written) {
    values.emplace_back(n, Xml::RestoreForbidden(v));
    // Notes whether any restored value holds U+FFFD. A warning is written only when the parser
    // also met invalid bytes, so a file that merely contains that character gives no warning.
    replaced = replaced || values.back().second.find("\xEF\xBF\xBD") != std::string::npos;
  }
  const std::string* id = Find(values, "ID");
  const std::string which = "记录 ID " + EncodeXml(id ? *id : "?");
  if (replaced && invalidBytesSeen_) {
    const std::string* title = Find(values, "Title");
    SystemCommon::WriteInfo(objSC_->Resp(),
                            "<span class='font_jingjie'>" + which + "（" +
                                EncodeXml(title ? *title : "") +
                                "）含有在归档文件的编码中无效的字节，已读作 \xEF\xBF\xBD</span>");
  }
  try {
    // One transaction per record, so the article row and its custom values are committed together.
    // Records committed before a later failure stay imported.
    Transaction tx(*conn_);
    const int64_t articleID = InsertBaseInfo(values);
    if (isImportCustomField_) ProcessCustomField(articleID, values);
    const std::string* folder = Find(values, "ImageFolderName");
    if (!textOnly_ && folder && !folder->empty()) ProcessImageFolder(*folder);
    tx.Commit();
    ++imported_;
    return articleID;
  } catch (CmsError& e) {
    // Which record stopped the run; the ones before it stay imported.
    e.SetDescription(e.Description() + "（" + which + "，此前已导入 " + std::to_string(imported_) +
                     " 条）");
    throw;
  }
}

int64_t ArchiveImporter::InsertBaseInfo(const Xml::AttributeList& values) {
  return Chained(Proc("InsertBaseInfo"), [&] {
    std::vector<std::pair<std::string, Variant>> columns;
    columns.emplace_back("ChannelID", Variant(channelID_));
    for (const char* name : {"Title", "Author", "Keywords", "Source", "SourcePath", "Summary"}) {
      if (const std::string* v = Find(values, name)) columns.emplace_back(name, Variant(*v));
    }
    for (const char* name : {"ImagePath", "Content", "UploadPath"}) {
      if (const std::string* v = Find(values, name)) {
        // Moves paths from the archive's channel folder to the target channel's. With old "/news"
        // and new "/sport", "/news/img/a.jpg" becomes "/sport/img/a.jpg". When oldChannelPath_ is
        // empty or "/", the text is kept as it is.
        const std::string moved = Chained(Proc("GetChannelInfo"), [&] {
          return ArchiveCommon::RewriteChannelPath(*v, oldChannelPath_, newChannelPath_);
        });
        columns.emplace_back(name, Variant(moved));
      }
    }
    // A blank AddTime leaves the column out of the insert; text that is not a date fails the
    // record.
    if (const std::string* v = Find(values, "AddTime"); v && !Ascii::TrimBlanks(*v).empty()) {
      std::optional<DateTime> when = DateTime::Parse(*v);
      if (!when) Raise(ErrNo::TypeMismatch, "AddTime", "类型不匹配");
      columns.emplace_back("AddTime", Variant(*when));
    }
    const int64_t id = conn_->Insert("Article", "ArticleID", columns);
    if (id <= 0) Raise(ErrNo::Template, "Recordset", "导入基本信息失败");
    return id;
  });
}

void ArchiveImporter::ProcessCustomField(int64_t articleID, const Xml::AttributeList& values) {
  Chained(Proc("ProcessCustomField"), [&] {
    for (const auto& [name, value] : values) {
      if (ArchiveCommon::IsFixedAttribute(name)) continue;
      // fieldIds_ caches every name looked up, including names the channel lacks (stored as
      // nullopt). Each name therefore costs at most one query per importer.
      auto cached = fieldIds_.find(name);
      if (cached == fieldIds_.end()) {
        std::optional<int64_t> fieldID = Chained(Proc("ValidCustomField"), [&] {
          Variant id =
              conn_->Scalar("select FieldID from CustomField where ChannelID = ? and FieldName = ?",
                            {Variant(channelID_), Variant(name)});
          return id.IsEmpty() || id.IsNull() ? std::nullopt : std::optional<int64_t>(id.ToInt64());
        });
        cached = fieldIds_.emplace(name, fieldID).first;
      }
      if (!cached->second) continue;  // the target channel has no such field
      Chained(Proc("InsertCustomInfo"), [&] {
        conn_->Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, ?, ?)",
                       {Variant(*cached->second), Variant(articleID), Variant(value)});
      });
    }
  });
}

void ArchiveImporter::ProcessImageFolder(const std::string& folderName) {
  Chained(Proc("ProcessImageFolder"), [&] {
    Response& out = objSC_->Resp();
    const std::string webRoot = objSC_->Srv().WebRoot();
    // The name comes from the file: one plain folder name, reached without a link.
    if (!SitePaths::IsPlainName(folderName) ||
        SitePaths::RefusalOf(webRoot, SitePaths::Join(location_.folderSitePath, folderName),
                             {.allowed = {ArchiveCommon::kArchiveRoot}})) {
      SystemCommon::WriteInfo(out, "<span class='font_jingjie'>图片目录名不合法，未复制：" +
                                       EncodeXml(folderName) + "</span>");
      return;
    }
    const fs::path source = location_.folder / folderName;
    std::error_code ec;
    if (fs::symlink_status(source, ec).type() != fs::file_type::directory) return;
    const fs::path target = SitePaths::ForChange(
        webRoot, SitePaths::Join(imagePath_.empty() ? "/" : imagePath_, folderName));
    // An existing folder of that name is never overwritten; the record is imported without the
    // copy.
    if (fs::exists(fs::symlink_status(target, ec))) return;
    ArchiveCommon::CopyFolderWithoutLinks(source, target);
  });
}

void ArchiveImport::InputArticle() {
  Chained("ActionInput.InputArticle", [&] {
    const Xml::Document doc =
        Xml::Document::LoadBytes(xmlString_, {.encoding = Site::CodePage()}, "Records");
    for (Xml::Node record = doc.Root().FirstChild(); record; record = record.NextSibling()) {
      Xml::AttributeList values;
      for (Xml::Node child = record.FirstChild(); child; child = child.NextSibling()) {
        values.emplace_back(child.Name(), child.Text());
      }
      ImportRecord(values);
    }
  });
}

void ArchiveImportAll::StartElement(const std::string& name, const Xml::AttributeList& attributes) {
  if (name != "Record") return;
  // Passes the parser's invalid-byte flag, current as of this start tag, to the warning check in
  // ImportRecord.
  SetInvalidBytesSeen(InvalidBytesSeen());
  ImportRecord(attributes);
}

void ArchiveImportAll::Characters(const std::string& name, const std::string& text) {
  // Can only set textOnly_ to true, never back to false.
  if (name == "TextOnly" && Ascii::Lower(Ascii::TrimBlanks(text)) == "true") textOnly_ = true;
  if (name == "ChannelPath") {
    // The Infomation block comes before Records in the file, so the old channel path is known
    // before the first record is imported.
    oldChannelPath_ = std::string(Ascii::TrimBlanks(Xml::RestoreForbidden(text)));
  }
}

}  // namespace tavro
