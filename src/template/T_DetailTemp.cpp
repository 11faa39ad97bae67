#include "template/T_DetailTemp.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/DetailRecords.h"
#include "template/T_Correlation.h"
#include "template/T_CustomField.h"
#include "template/T_PageCount.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {

namespace {

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

std::string FourDigits(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

std::string SecondText(const DateTime& when) {
  return FourDigits(when.year) + TwoDigits(when.month) + TwoDigits(when.day) +
         TwoDigits(when.hour) + TwoDigits(when.minute) + TwoDigits(when.second);
}

// The numbers 100 to 999 still free for the stems of one database, folder, extension and
// second. An
// entry starts from the numbers that no article's ArticlePath holds yet (one query per folder
// and second, not one per draw), and every number this process hands out is taken off, so a
// burst of articles generated in one second never draws the same stem twice. Each drawn path
// is still checked against the files of the folder.
class StemNumbers {
 public:
  static StemNumbers& Instance() {
    static StemNumbers instance;
    return instance;
  }

  // Nothing when every number of that second is gone. `taken` lists the numbers other articles
  // hold; it is called once per key, outside the lock.
  std::optional<int> Draw(const std::string& key, int64_t second,
                          const std::function<std::vector<int>()>& taken) {
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) return Take(it->second);
    }
    const std::vector<int> held = taken();
    std::lock_guard lock(mutex_);
    if (entries_.size() > 4096) {
      for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.second < second - 10 ? entries_.erase(it) : std::next(it);
      }
    }
    auto [it, added] = entries_.try_emplace(key);
    Entry& entry = it->second;
    if (added) {
      entry.second = second;
      std::vector<bool> used(1000, false);
      for (int n : held) {
        if (n >= 100 && n <= 999) used[n] = true;
      }
      entry.free.reserve(900);
      for (int n = 100; n <= 999; ++n) {
        if (!used[n]) entry.free.push_back(n);
      }
    } else {
      // Another thread made the entry meanwhile; what the database holds goes too.
      std::erase_if(entry.free,
                    [&](int n) { return std::find(held.begin(), held.end(), n) != held.end(); });
    }
    return Take(entry);
  }

 private:
  struct Entry {
    int64_t second = 0;
    std::vector<int> free;
  };

  static std::optional<int> Take(Entry& entry) {
    if (entry.free.empty()) return std::nullopt;
    std::uniform_int_distribution<size_t> pick(0, entry.free.size() - 1);
    const size_t index = pick(Generator());
    const int number = entry.free[index];
    entry.free[index] = entry.free.back();
    entry.free.pop_back();
    return number;
  }

  // Reseeded from the clock and the system's random source when the process starts.
  static std::mt19937& Generator() {
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::random_device{}() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    return generator;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The advisory lock under which the server database's addresses are chosen.
constexpr int64_t kAddressLock = 0x7461'7672'6f01;

std::vector<std::string_view> SplitPages(std::string_view body, std::string_view marker) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t p = body.find(marker); p != std::string_view::npos; p = body.find(marker, start)) {
    parts.push_back(body.substr(start, p - start));
    start = p + marker.size();
  }
  parts.push_back(body.substr(start));
  return parts;
}

}  // namespace

std::string T_DetailTemp::DateFolder(int32_t namedRule, const DateTime& when) {
  const std::string y = FourDigits(when.year), m = TwoDigits(when.month), d = TwoDigits(when.day);
  switch (namedRule) {
    case 1:
      return y + "/" + m + "/" + d;
    case 2:
      return y + "-" + m + "-" + d;
    case 3:
      return y + "/" + m;
    case 4:
      return y + "-" + m;
    case 5:
      return y;
    default:
      return {};
  }
}

std::string T_DetailTemp::PageExtension(std::string_view fileExpend) {
  const std::string_view trimmed = Ascii::TrimSpaces(fileExpend);
  if (trimmed.empty() || trimmed.front() == '.') return std::string(trimmed);
  return "." + std::string(trimmed);
}

void T_DetailTemp::SplitAddress(std::string_view articlePath, std::string_view extension,
                                std::string& folder, std::string& stem) {
  const size_t slash = articlePath.rfind('/');
  folder = slash == std::string_view::npos ? std::string() : articlePath.substr(0, slash + 1);
  const std::string_view file =
      slash == std::string_view::npos ? articlePath : articlePath.substr(slash + 1);
  stem = file.substr(0, file.find('.'));
  const std::string_view name = extension.empty() ? extension : extension.substr(1);
  if (stem.size() == file.size() && !name.empty() && stem.size() > name.size() &&
      Ascii::EndsWithNoCase(stem, name)) {
    stem.resize(stem.size() - name.size());
  }
}

std::string T_DetailTemp::KeptAddress(std::string_view articlePath, std::string_view fileExpend) {
  const std::string extension = PageExtension(fileExpend);
  std::string folder, stem;
  SplitAddress(articlePath, extension, folder, stem);
  return folder + stem + extension;
}

std::string T_DetailTemp::StemText(const DateTime& when, int number) {
  return SecondText(when) + "_" + std::to_string(number);
}

std::vector<int> T_DetailTemp::NumbersInUse(const std::string& folder, const std::string& second) {
  // The numbers of stems folder + second + "_NNN" + extension that articles hold. The file
  // database compares text byte by byte, so there the paths from the prefix up to the prefix
  // with its last "_" raised to "`" are exactly those that start with it, a range its index
  // finds. The server database's order depends on its collation, so there the 900 possible
  // paths are looked up one by one in its index, in one statement (a pattern would read the
  // whole table).
  const std::string prefix = folder + second + "_";
  std::vector<int> numbers;
  RecordSet rs = [&] {
    if (Conn().Kind() == DbKind::Sqlite) {
      return Conn().Query(
          "select ArticlePath from Article where ArticlePath >= ? and ArticlePath < ?",
          {Variant(prefix), Variant(prefix.substr(0, prefix.size() - 1) + "`")});
    }
    std::string marks;
    Params params;
    params.reserve(900);
    for (int n = 100; n <= 999; ++n) {
      marks += n == 100 ? "?" : ",?";
      params.emplace_back(prefix + std::to_string(n) + extension_);
    }
    return Conn().Query("select ArticlePath from Article where ArticlePath in (" + marks + ")",
                        params);
  }();
  for (; !rs.Eof(); rs.MoveNext()) {
    const std::string path = rs.Text(0);
    if (path.size() != prefix.size() + 3 + extension_.size() ||
        path.compare(0, prefix.size(), prefix) != 0 ||
        path.compare(prefix.size() + 3, std::string::npos, extension_) != 0) {
      continue;
    }
    int n = 0;
    bool digits = true;
    for (size_t i = prefix.size(); i < prefix.size() + 3; ++i) {
      digits = digits && path[i] >= '0' && path[i] <= '9';
      n = n * 10 + (path[i] - '0');
    }
    if (digits) numbers.push_back(n);
  }
  return numbers;
}

std::string T_DetailTemp::NewStem(const DateTime& now) {
  std::string channelFolder = channelPath_;
  if (channelFolder.empty() || channelFolder.back() != '/') channelFolder += '/';
  DateTime when = now;
  when.millisecond = 0;
  for (;;) {
    const std::string dateFolder = DateFolder(namedRule_, when);
    folder_ = dateFolder.empty() ? channelFolder : channelFolder + dateFolder + "/";
    const std::string second = SecondText(when);
    const std::optional<int> number = StemNumbers::Instance().Draw(
        ConnectionString() + '\n' + MapPath(folder_) + '\n' + extension_ + '\n' + second,
        when.EpochSeconds(), [&] { return NumbersInUse(folder_, second); });
    if (!number) {
      // Every number of this second is taken: the stem moves on to the next second.
      when = when.AddSeconds(1);
      continue;
    }
    std::string stem = StemText(when, *number);
    if (TemplateCommon::FileExist(MapPath(folder_ + stem + extension_))) continue;
    return stem;
  }
}

void T_DetailTemp::LockAddresses(Connection& conn) {
  if (conn.Kind() == DbKind::Postgres) {
    conn.Scalar("select cast(pg_advisory_xact_lock(?) as text)", {Variant(kAddressLock)});
  }
}

std::string T_DetailTemp::ClaimAddress() {
  // Two runs (of two processes on one database) may give one article its address at once, or
  // draw one stem for two articles. So the address is chosen under a lock of the database, read
  // again under it (unless the caller did both), and a drawn address that another article holds
  // is drawn again.
  Connection& conn = Conn();
  if (addressLockHeld_ && addressWrites_) {
    stem_ = NewStem(DateTime::Now());
    std::string path = folder_ + stem_ + extension_;
    addressWrites_->emplace_back(articleId_, path);
    claimed_ = true;
    return path;
  }
  const auto draw = [&] {
    std::string path;
    do {
      stem_ = NewStem(DateTime::Now());
      path = folder_ + stem_ + extension_;
    } while (conn.Scalar("select count(*) from Article where ArticlePath = ?", {Variant(path)})
                 .ToInt64() != 0);
    return path;
  };
  std::unique_ptr<Transaction> own;
  if (!conn.InTransaction()) own = std::make_unique<Transaction>(conn);
  LockAddresses(conn);
  std::string path =
      conn.Scalar("select ArticlePath from Article where ArticleID = ?", {Variant(articleId_)})
          .ToText();
  if (path.empty()) {
    path = draw();
    conn.Execute("update Article set ArticlePath = ? where ArticleID = ?",
                 {Variant(path), Variant(articleId_)});
  }
  if (own) own->Commit();
  return path;
}

void T_DetailTemp::Init(ScriptingContext& objSC) {
  InitContext(objSC);
  Connection& conn = Conn();
  std::string articlePath;
  records_ = DetailRecords::Current(conn);
  record_ = records_ ? records_->Find(articleId_) : nullptr;
  if (record_) {
    channelId_ = record_->channelId;
    articlePath = record_->articlePath;
    templatePath_ = MapPath(record_->detailTemplate);
    channelPath_ = record_->channelPath;
    namedRule_ = record_->namedRule;
    extension_ = PageExtension(record_->extension);
  } else {
    // No row (no such article, or its channel is gone) fails with 3021 on the first read.
    RecordSet rs = conn.Query(
        "select Article.ChannelID, Article.ArticlePath, Channel.DetailTemplate, "
        "Channel.ChannelPath, Channel.NamedRule, Channel.FileExpend from Article inner join "
        "Channel on Channel.ChannelID = Article.ChannelID where Article.ArticleID = ?",
        {Variant(articleId_)});
    channelId_ = static_cast<int32_t>(rs.Int(0));
    articlePath = rs.Text(1);
    templatePath_ = MapPath(rs.Text(2));
    channelPath_ = rs.Text(3);
    namedRule_ = static_cast<int32_t>(rs.Int(4));
    extension_ = PageExtension(rs.Text(5));
  }

  if (!previewFolder_.empty()) {
    if (articlePath.empty()) {
      std::string channelFolder = channelPath_;
      if (channelFolder.empty() || channelFolder.back() != '/') channelFolder += '/';
      const std::string dateFolder = DateFolder(namedRule_, DateTime::Now());
      articlePath = (dateFolder.empty() ? channelFolder : channelFolder + dateFolder + "/") +
                    "preview" + extension_;
    }
    SplitAddress(articlePath, extension_, folder_, stem_);
    physicalFolder_ = previewFolder_;
    return;
  }
  if (articlePath.empty()) articlePath = ClaimAddress();
  SplitAddress(articlePath, extension_, folder_, stem_);
  // A page that stays where it is gets replaced whole when it is written again.
  if (articlePath != folder_ + stem_ + extension_) {
    TemplateCommon::DeleteFileIfExists(MapPath(articlePath));
  }
  physicalFolder_ = MapPath(folder_);
  const std::string newPath = folder_ + stem_ + extension_;
  if (newPath != articlePath) {
    if (addressWrites_) {
      addressWrites_->emplace_back(articleId_, newPath);
    } else {
      conn.Execute("update Article set ArticlePath = ? where ArticleID = ?",
                   {Variant(newPath), Variant(articleId_)});
    }
  }
}

std::string T_DetailTemp::ParseTag(std::string_view tag, const ArticleRow& row) {
  return Chained("T_DetailTemp.ParseTag()", [&]() -> std::string {
    const std::string name = TemplateCommon::TagName(tag);
    if (name == ":contentfield") {
      // "name" is also found inside FieldName='content'.
      if (TemplateCommon::GetAttribute("name", tag) == "content") {
        contentTag_.assign(tag);
        hasContent_ = true;
        return contentTag_;
      }
      T_ContentField field;
      Prepare(field);
      field.Init(tag);
      return TemplateCommon::NeutralDirectives(field.Parse(row));
    }
    if (name == ":customfield") {
      T_CustomField field;
      Prepare(field);
      field.SetArticleID(articleId_);
      field.Init(tag);
      return TemplateCommon::NeutralDirectives(field.Parse());
    }
    if (name == ":pagecount") {
      pageCountTag_.assign(tag);
      hasPageCount_ = true;
      return pageCountTag_;
    }
    if (name == ":correlation") {
      T_Correlation list;
      Prepare(list);
      list.SetArticleID(articleId_);
      if (record_ && record_->hasRow) {
        list.SetArticle(record_->channelId, record_->correlationIds, record_->keywords, records_);
      }
      list.Init(tag);
      return TemplateCommon::NeutralDirectives(list.Parse());
    }
    if (name == ":position") return RenderArticlePosition(tag, articleId_, record_);
    if (name == ":channelfield") return RenderChannelField(tag, channelId_);
    if (name == ":additive") return RenderAdditive(tag, channelId_);
    return "在详细页中不支持[" + name + "]标签！！！";
  });
}

bool T_DetailTemp::Parse() {
  return Chained("T_DetailTemp.Parse()", [&] {
    using TemplateCommon::OutputFile;
    using TemplateCommon::ReplaceAll;
    // The page's reads; committed before any file is written.
    StatementBatch batch(Conn());
    ArticleRow row;
    if (record_ && record_->hasRow) {
      row = record_->row;
      const std::string path = folder_ + stem_ + extension_;
      if (record_->articlePath != path) row[14] = Variant(path);
    } else {
      RecordSet rs = Conn().Query(
          "select " + T_ContentField::RowColumns(true) + " from Article where ArticleID = ?",
          {Variant(articleId_)});
      if (rs.Eof()) return false;
      row = T_ContentField::ReadRow(rs);
    }
    hasContent_ = hasPageCount_ = false;
    contentTag_.clear();
    pageCountTag_.clear();

    const auto limit = LimitPage(templatePath_);
    auto page = LoadPage(templatePath_);
    const std::vector<std::string>& tags = page->TagTexts();
    const std::string base = page->replacer.Replace(
        [&](size_t i) { return ParseTag(tags[i], row); }, TagReplacer::Mode::First);
    batch.Commit();

    const std::string firstFile = stem_ + extension_;
    if (!hasContent_) {
      OutputFile(base, JoinFile(physicalFolder_, firstFile));
      return true;
    }

    T_ContentField content;
    Prepare(content);
    content.Init(contentTag_);
    const std::string body = TemplateCommon::NeutralDirectives(content.Parse(row)) + "  ";
    const std::vector<std::string_view> parts = SplitPages(body, kSplitMarker);

    T_PageCount bar;
    bar.SetTotalPages(static_cast<int16_t>(std::min<size_t>(parts.size(), INT16_MAX)));
    bar.SetBasePath(folder_);
    bar.SetBaseFileName(firstFile);
    bar.Init(hasPageCount_ ? pageCountTag_ : std::string());

    for (size_t k = 0; k < parts.size(); ++k) {
      std::string text = ReplaceAll(base, contentTag_, parts[k]);
      if (hasPageCount_) {
        std::string barText;
        if (parts.size() == 1) {
          barText = "<span class=\"" + bar.CurPageCss() + "\">1</span>";
        } else {
          bar.SetCurrentPage(static_cast<int16_t>(k + 1));
          barText = bar.Parse();
        }
        text = ReplaceAll(text, pageCountTag_, barText);
      }
      const std::string name =
          k == 0 ? firstFile : stem_ + "_" + std::to_string(k + 1) + extension_;
      OutputFile(text, JoinFile(physicalFolder_, name));
    }
    return true;
  });
}

TAVRO_REGISTER_CLASS(T_DetailTemp);

}  // namespace tavro
