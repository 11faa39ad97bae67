/*
 * Export runs in a fixed order. It selects the channel's article ids, creates the archive file and
 * folder, then reads the articles in chunks. It buffers their Record elements and writes a line
 * each time 50 are pending, and it copies each upload folder into the archive folder. While
 * writing it keeps a digest of each record's attributes. When deletion is requested, CheckReadBack
 * parses the closed file and compares the digests. Only then does DelRecord delete the rows in one
 * transaction, and RemoveCopiedFolders remove the copied folders nothing else uses. P_Archive
 * reuses all of this with the legacy layout and a channel path set by its caller.
 */
#include "archive/ArchiveExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "content/DBCommon.h"
#include "frame/IdList.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Xml.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ArchiveExport);
TAVRO_REGISTER_CLASS(P_Archive);

namespace fs = std::filesystem;

namespace {

// Compared with pendingCount in Export: each time this many records are pending, a line is written
// and the buffer is cleared.
constexpr size_t kRecordsPerLine = 50;
// Articles read from the database at a time.
constexpr size_t kRowsPerQuery = 500;

// The archive file, created empty and appended to line by line. Opened without following a
// link planted at its name.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  void Create(const fs::path& path) {
    path_ = path.string();
    // O_TRUNC empties an existing archive of the same name. O_NOFOLLOW makes the open fail rather
    // than write through a link at the path.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail();
  }

  // Appends the text, in the code page, and a line break.
  void AppendLine(std::string_view utf8, std::string_view codePage) {
    std::string bytes = Xml::Encode(utf8, codePage);
    bytes += "\r\n";
    size_t done = 0;
    // write may take only part of the bytes or be interrupted. The loop resends the rest and
    // retries on EINTR, so a line is either written whole or the call fails.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail();
      }
      done += static_cast<size_t>(n);
    }
  }

  void Close() {
    if (fd_ >= 0 && ::close(fd_) != 0) {
      // fd_ is cleared before failing so that the destructor does not close the descriptor a
      // second time.
      fd_ = -1;
      Fail();
    }
    fd_ = -1;
  }

 private:
  [[noreturn]] void Fail() {
    Raise(75, "File", "路径/文件访问错误：" + path_ + " (" + std::strerror(errno) + ")");
  }
  int fd_ = -1;
  std::string path_;
};

std::string DateText(const Variant& value) {
  // An empty or null date gives an empty attribute; a value that is not a date is written as its
  // own text.
  if (value.IsEmpty() || value.IsNull()) return {};
  if (value.IsDate()) return value.ToDate().FormatGeneral();
  return value.ToText();
}

// A bound typed by people: the day it names (13 when it is no date).
DateTime DayOf(std::string_view text, std::string_view source) {
  std::optional<DateTime> when = DateTime::Parse(Ascii::TrimBlanks(text));
  if (!when) Raise(ErrNo::TypeMismatch, std::string(source), "类型不匹配");
  return when->Date();
}

// Digest of a record's attribute names and values, as written and as read back.
class RecordDigest {
 public:
  void Add(std::string_view name, std::string_view value) {
    Mix(name);
    Mix(value);
  }
  uint64_t Value() const { return hash_; }

 private:
  void Mix(std::string_view text) {
    // 64-bit FNV-1a: each byte is xored in, then the hash is multiplied by the prime.
    for (unsigned char c : text) hash_ = (hash_ ^ c) * 1099511628211ULL;
    hash_ = (hash_ ^ 0xFF) * 1099511628211ULL;  // a separator no UTF-8 byte equals
  }
  uint64_t hash_ = 14695981039346656037ULL;
};

// Reads the records of a written archive and compares them with the digests kept.
class ReadBackCheck final : public ArchiveCommon::ContentHandler {
 public:
  explicit ReadBackCheck(const std::vector<uint64_t>& digests) : digests_(digests) {}
  void StartElement(const std::string& name, const Xml::AttributeList& attributes) override {
    // Once a difference is found, later records are neither hashed nor counted.
    if (name != "Record" || failedAt_ >= 0) return;
    RecordDigest digest;
    // Values are passed through Xml::RestoreForbidden, which undoes the KeepForbidden applied when
    // writing, so equal records give equal digests. Attributes are hashed in file order, which
    // matches the order piece() wrote them.
    for (const auto& [n, v] : attributes) digest.Add(n, Xml::RestoreForbidden(v));
    // A record beyond the kept digests also counts as a difference.
    if (count_ >= digests_.size() || digest.Value() != digests_[count_]) {
      failedAt_ = static_cast<int64_t>(count_);
    }
    ++count_;
  }
  bool Done() const override { return failedAt_ >= 0; }
  // The position of the first record that differs (the count when one is missing); -1 when all
  // came back.
  int64_t FailedAt() const {
    if (failedAt_ >= 0) return failedAt_;
    return count_ == digests_.size() ? -1 : static_cast<int64_t>(count_);
  }

 private:
  const std::vector<uint64_t>& digests_;
  size_t count_ = 0;
  int64_t failedAt_ = -1;
};

}  // namespace

// The state of one export run.
struct ArchiveExport::Run {
  ArchiveFile file;
  std::string codePage;
  std::string pending;  // records of the current line
  size_t pendingCount = 0;
  std::set<std::string> reportedFields;
};

void ArchiveExport::Init(ScriptingContext& objSC, Connection& conn) {
  // ArchiveAt runs before the channel lookup, so a bad OutputPath fails even when the channel
  // exists.
  Chained("Archive.Init()", [&] {
    objSC_ = &objSC;
    conn_ = &conn;
    location_ = ArchiveCommon::ArchiveAt(objSC.Srv().WebRoot(), outputPath_, "OutputPath");
    if (legacy_) return;  // the caller gives the channel path
    Chained(procedurePrefix_ + ".GetChannelInfo()", [&] {
      RecordSet rs =
          conn.Query("select ChannelPath from Channel where ChannelID = ?", {Variant(channelID_)});
      if (rs.Eof()) Raise(ErrNo::Template, "Recordset", "提取频道路径出错");
      channelPath_ = rs.Text(0);
    });
  });
}

void P_Archive::Init(ScriptingContext& objSC, Connection& conn) {
  ArchiveExport::Init(objSC, conn);
  // Replaces whatever the base Init left in channelPath_. With legacy_ set, the base Init skips
  // the channel query, so nothing was read.
  channelPath_ = presetChannelPath_;
}

std::string ArchiveExport::HeaderLine(int64_t count) const {
  auto element = [](std::string_view name, std::string_view text) {
    return "<" + std::string(name) + ">" + Xml::EscapeText(Xml::KeepForbidden(text)) + "</" +
           std::string(name) + ">";
  };
  const std::string textOnly = textOnly_ ? "True" : "False";
  const std::string archiveTime = DateTime::Now().FormatGeneral();
  std::string line = "<?xml version=\"1.0\" encoding=\"" + Ascii::Lower(Site::CodePage()) +
                     "\"?><Articles><Infomation>";
  // The two layouts differ in fields and order: the legacy block has no StartTime or EndtTime and
  // puts ArchiveTime second. The importers read TextOnly and ChannelPath from either layout.
  if (legacy_) {
    line += element("TextOnly", textOnly) + element("ArchiveTime", archiveTime) +
            element("ChannelID", std::to_string(channelID_)) +
            element("Count", std::to_string(count)) + element("ChannelPath", channelPath_);
  } else {
    line += element("TextOnly", textOnly) + element("ChannelID", std::to_string(channelID_)) +
            element("ChannelPath", channelPath_) + element("StartTime", startTime_) +
            element("EndtTime", endTime_) + element("Count", std::to_string(count)) +
            element("ArchiveTime", archiveTime);
  }
  return line + "</Infomation><Records>";
}

void ArchiveExport::Export() {
  const std::string run = procedurePrefix_ + ".Run()";
  Chained(run, [&] {
    Connection& conn = *conn_;
    const std::string webRoot = objSC_->Srv().WebRoot();
    Response& out = objSC_->Resp();
    Run state;
    state.codePage = Site::CodePage();
    exported_.clear();
    digests_.clear();
    copied_.clear();

    // The articles of the channel and the time span, in the order of their ids.
    std::vector<int32_t> ids = Chained(procedurePrefix_ + ".GetArchiveRS()", [&] {
      std::string sql = "select ArticleID from Article where ChannelID = ?";
      Params params{Variant(channelID_)};
      if (!Ascii::TrimBlanks(startTime_).empty()) {
        sql += " and AddTime >= ?";
        // DayOf drops the time of day, so a start of "2006-01-01 15:00" still includes the whole
        // day.
        params.emplace_back(DayOf(startTime_, "StartTime"));
      }
      if (!Ascii::TrimBlanks(endTime_).empty()) {
        // Up to the end of that day: before the next one begins.
        sql += " and AddTime < ?";
        // An end of "2006-12-31" becomes AddTime < 2007-01-01 00:00, which includes every time on
        // the 31st.
        params.emplace_back(DayOf(endTime_, "EndTime").AddDays(1));
      }
      sql += " order by ArticleID";
      std::vector<int32_t> found;
      for (RecordSet rs = conn.Query(sql, params); !rs.Eof(); rs.MoveNext()) {
        found.push_back(static_cast<int32_t>(rs.Int(0)));
      }
      return found;
    });

    // Made once the selection stands, so that a bound that is no date leaves no file behind.
    Chained(procedurePrefix_ + ".CreateFile()", [&] {
      Files::CreateFolders(location_.file.parent_path().string());
      state.file.Create(location_.file);
      if (!Files::FolderExists(location_.folder.string())) {
        Files::CreateFolders(location_.folder.string());
      }
    });

    auto appendLine = [&](const std::string& text) {
      Chained("Archive.WriteToArchiveFile()", [&] { state.file.AppendLine(text, state.codePage); });
    };
    // The header's count is the number of ids selected, written before any article row is read.
    appendLine(HeaderLine(static_cast<int64_t>(ids.size())));

    for (const IdChunk& chunk : IdChunks(ids, kRowsPerQuery)) {
      // Custom-field values of these articles: name and content in the order they were stored.
      std::map<int64_t, std::vector<std::pair<std::string, std::string>>> custom;
      // Legacy archives carry no custom fields, so this query is skipped for them whatever
      // isExportCustomField_ says.
      if (isExportCustomField_ && !legacy_) {
        RecordSet rs = conn.Query(
            "select FieldContent.ArticleID, CustomField.FieldName, FieldContent.Content "
            "from FieldContent inner join CustomField on CustomField.FieldID = "
            "FieldContent.FieldID where FieldContent.ArticleID in (" +
                chunk.placeholders + ") order by FieldContent.PKid",
            chunk.params);
        // Articles with no custom values get no entry here; custom[articleID] below creates an
        // empty list for them.
        for (; !rs.Eof(); rs.MoveNext()) custom[rs.Int(0)].emplace_back(rs.Text(1), rs.Text(2));
      }

      RecordSet rs = conn.Query(
          "select ArticleID, Title, Source, SourcePath, Author, Keywords, Summary, Content, "
          "ImagePath, AddTime, UploadPath from Article where ArticleID in (" +
              chunk.placeholders + ") order by ArticleID",
          chunk.params);
      for (; !rs.Eof(); rs.MoveNext()) {
        const int32_t articleID = static_cast<int32_t>(rs.Int("ArticleID"));
        const std::string uploadPath = rs.Text("UploadPath");
        const std::string folderName = ArchiveCommon::UploadFolderName(uploadPath);

        Chained(procedurePrefix_ + ".XmlRecord()", [&] {
          std::string& rec = state.pending;
          RecordDigest digest;
          auto piece = [&rec, &digest](std::string_view name, std::string_view value) {
            rec += ' ';
            rec += name;
            rec += "=\"";
            rec += Xml::EscapeAttribute(Xml::KeepForbidden(value));
            rec += "\" ";
            digest.Add(
                name, Codepage::IsValidUtf8(value) ? std::string(value) : Codepage::FixUtf8(value));
          };
          rec += "<Record ";
          piece("ID", std::to_string(articleID));
          for (const char* column : {"Title", "Source", "SourcePath", "Author", "Keywords",
                                     "Summary", "Content", "ImagePath"}) {
            piece(column, rs.Text(column));
          }
          piece("AddTime", DateText(rs.Field("AddTime")));
          if (!legacy_) {
            piece("ImageFolderName", folderName);
            std::set<std::string> written;
            for (const auto& [name, value] : custom[articleID]) {
              // A name that cannot be an XML attribute, or that would clash with a fixed
              // attribute, is left out. reportedFields makes the warning appear once per run
              // rather than once per article.
              if (!Xml::IsName(name) || ArchiveCommon::IsFixedAttribute(name)) {
                if (state.reportedFields.insert(name).second) {
                  SystemCommon::WriteInfo(out, "<span class='font_jingjie'>自定义字段“" +
                                                   SystemCommon::EncodeXml(name) +
                                                   "”的名称不能作为 XML 属性名，未导出</span>");
                }
                continue;
              }
              // A repeated field name keeps only its first value, since an element cannot carry
              // the same attribute twice.
              if (written.insert(name).second) piece(name, value);
            }
          }
          rec += " />";
          // digests_ and exported_ grow together, one entry per record, in file order.
          digests_.push_back(digest.Value());
        });
        exported_.push_back(articleID);

        // The upload folder goes into the archive folder under its own name.
        if (!textOnly_ && !folderName.empty()) {
          Chained(procedurePrefix_ + ".MoveFolder()", [&] {
            // A path that SitePaths refuses is reported, and the article is still exported, only
            // without its folder.
            if (auto refusal = SitePaths::RefusalOf(webRoot, uploadPath)) {
              SystemCommon::WriteInfo(out, "<span class='font_jingjie'>上传目录未导出：" +
                                               SystemCommon::EncodeXml(uploadPath) + "（" +
                                               SystemCommon::InfoText(*refusal) + "）</span>");
              return;
            }
            const std::string normal = SitePaths::Normal(uploadPath);
            const fs::path source = SitePaths::Map(webRoot, normal);
            std::error_code ec;
            // A missing folder, or a link at the upload path, is skipped without a message.
            if (fs::symlink_status(source, ec).type() != fs::file_type::directory) return;
            const fs::path target = location_.folder / folderName;
            // When two articles share a folder name, the first copy stays. The later folder is
            // neither copied nor added to copied_, so it is not removed after deletion either.
            if (fs::exists(fs::symlink_status(target, ec))) return;
            ArchiveCommon::CopyFolderWithoutLinks(source, target);
            copied_.push_back(normal);
          });
        }

        if (++state.pendingCount == kRecordsPerLine) {
          appendLine(state.pending);
          state.pending.clear();
          state.pendingCount = 0;
        }
      }
    }
    // Writes the records left over; with an exact multiple of 50 this writes an empty line.
    appendLine(state.pending);
    appendLine("</Records></Articles>");
    // Closed before the read-back, so a close error stops the run before any deletion.
    Chained("Archive.WriteToArchiveFile()", [&] { state.file.Close(); });

    if (isDelRecord_) {
      // The order matters. Rows are deleted only after the file reads back as written, and folders
      // only after the deletion committed, because RemoveCopiedFolders reads the remaining
      // articles' UploadPath.
      CheckReadBack();
      DelRecord();
      RemoveCopiedFolders();
    }
  });
}

void ArchiveExport::CheckReadBack() const {
  Chained(procedurePrefix_ + ".DelRecord()", [&] {
    ReadBackCheck check(digests_);
    ArchiveCommon::Parse(location_.file, check);
    const int64_t at = check.FailedAt();
    if (at < 0) return;
    // at equals the number of records read when one is missing, or points past exported_ for an
    // extra record; in those cases no id can be named.
    const std::string id =
        at < static_cast<int64_t>(exported_.size()) ? std::to_string(exported_[at]) : "?";
    Raise(ErrNo::Template, "Archive.ReadBack",
          "归档文件读回的内容与数据库不同（记录 ID " + id + "），未删除任何记录");
  });
}

void ArchiveExport::DelRecord() {
  Chained(procedurePrefix_ + ".DelRecord()", [&] {
    if (exported_.empty()) return;
    // Commit runs only after the deletes of every chunk have succeeded.
    Transaction tx(*conn_);
    for (const IdChunk& chunk : IdChunks(exported_)) {
      // FieldContent rows go before the Article rows they belong to.
      conn_->Execute("delete from FieldContent where ArticleID in (" + chunk.placeholders + ")",
                     chunk.params);
      conn_->Execute("delete from Article where ArticleID in (" + chunk.placeholders + ")",
                     chunk.params);
    }
    tx.Commit();
  });
}

// The copied upload folders that belong to nobody else now: not a folder the site's records use
// (a channel's folder or picture folder, templates, the index page) nor holding one, not the
// upload folder of an article still in the database.
void ArchiveExport::RemoveCopiedFolders() {
  Chained(procedurePrefix_ + ".MoveFolder()", [&] {
    if (copied_.empty()) return;
    const std::string webRoot = objSC_->Srv().WebRoot();
    // Adds the upload paths of the articles still present to the folders the site's records use,
    // so a folder shared with a surviving article is kept.
    std::vector<std::string> inUse = DBCommon::SitePathsInUse(*conn_, true, true);
    for (RecordSet rs =
             conn_->Query("select distinct UploadPath from Article where UploadPath is not null");
         !rs.Eof(); rs.MoveNext()) {
      inUse.push_back(rs.Text(0));
    }
    const std::vector<fs::path> keep = SitePaths::KeepList(webRoot, inUse);
    for (const std::string& folder : copied_) {
      // Only a folder that OwnFolder returns against the keep list is deleted.
      if (auto own = SitePaths::OwnFolder(webRoot, folder, keep)) {
        Files::DeleteFolder(own->string());
      }
    }
  });
}

}  // namespace tavro
