#pragma once
// An article's pages. The first generation chooses where they live and stores it in
// Article.ArticlePath: the channel folder, a date folder by the channel's NamedRule, and a stem
// from the generation time (20060512140509_537); later generations keep folder and stem. A body
// with the page-break marker <!--Tavro:Split /--> is written as stem.ext, stem_2.ext, ...
//
//   T_DetailTemp page;
//   page.SetArticleID(id);
//   page.Init(objSC);   // chooses and stores ArticlePath
//   page.Parse();       // false when the article is gone

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "template/PageTemplate.h"
#include "template/T_ContentField.h"

namespace tavro {

struct DetailRecord;
class DetailRecords;

class T_DetailTemp final : public PageTemplate {
 public:
  static constexpr std::string_view kSplitMarker = "<!--Tavro:Split /-->";

  int32_t ArticleID() const { return articleId_; }
  void SetArticleID(int32_t id) { articleId_ = id; }
  // Accepted; has no effect.
  bool IsRelease() const { return isRelease_; }
  void SetIsRelease(bool isRelease) { isRelease_ = isRelease; }

  // Reads the article and its channel (from the DetailRecords in scope for the page's
  // connection when they hold it), decides the pages' folder and stem and stores ArticlePath.
  // A missing article or channel fails with 3021.
  void Init(ScriptingContext& objSC);
  // Init then adds a new address to `writes` instead of storing it; the caller stores them.
  void SetAddressWrites(std::vector<std::pair<int32_t, std::string>>* writes) {
    addressWrites_ = writes;
  }
  // The caller holds the address lock (LockAddresses in its transaction) and read the article
  // under it: Init then adds a new address to the writes without locking and reading again,
  // drawn among the numbers this process knows to be free; the caller checks the drawn ones
  // against the database (Claimed()) before it stores them.
  void SetAddressLockHeld(bool held) { addressLockHeld_ = held; }
  // A preview: Init stores nothing and deletes nothing (an article without an address gets the
  // stem "preview" in its channel's folder) and Parse writes the pages into this physical
  // folder instead of the site's.
  void SetPreviewFolder(std::string physicalFolder) { previewFolder_ = std::move(physicalFolder); }
  // Whether Init drew a new address into the writes.
  bool Claimed() const { return claimed_; }
  // Takes the lock that serialises the choice of addresses until conn's transaction ends (on
  // the file database the transaction's write lock is that lock).
  static void LockAddresses(Connection& conn);
  // Writes the pages; false when the article no longer exists.
  bool Parse();

  // Virtual folder (ends in "/"), its physical path, the stem and the extension.
  const std::string& Folder() const { return folder_; }
  const std::string& PhysicalFolder() const { return physicalFolder_; }
  const std::string& Stem() const { return stem_; }
  const std::string& Extension() const { return extension_; }
  const std::string& TemplatePath() const { return templatePath_; }

  // The date folder of a naming rule ("2006/05/12" for 1, "2006-05-12" for 2, "2006/05" for 3,
  // "2006-05" for 4, "2006" for 5, empty otherwise).
  static std::string DateFolder(int32_t namedRule, const DateTime& when);
  // yyyymmddhhmmss_NNN.
  static std::string StemText(const DateTime& when, int number);
  // The extension pages get from a channel's FileExpend: trimmed, with the leading dot an old
  // channel row may lack ("html" gives ".html").
  static std::string PageExtension(std::string_view fileExpend);
  // The address a regeneration gives an article stored at articlePath: the same folder and
  // stem with the channel's current extension (FileExpend as stored).
  static std::string KeptAddress(std::string_view articlePath, std::string_view fileExpend);

 private:
  // folder (up to the last "/", kept) and stem (the file name up to its first "."). A file
  // name without "." that ends in the extension's letters got them appended without a dot by
  // an old generation: they are not part of the stem.
  static void SplitAddress(std::string_view articlePath, std::string_view extension,
                           std::string& folder, std::string& stem);
  // The address of an article that has none: chosen, stored and answered; or the one another
  // run stored meanwhile.
  std::string ClaimAddress();
  std::string NewStem(const DateTime& now);
  std::vector<int> NumbersInUse(const std::string& folder, const std::string& second);
  std::string ParseTag(std::string_view tag, const ArticleRow& row);

  int32_t articleId_ = 0;
  bool isRelease_ = false;
  std::vector<std::pair<int32_t, std::string>>* addressWrites_ = nullptr;
  bool addressLockHeld_ = false;
  bool claimed_ = false;
  std::string previewFolder_;
  // The records in scope at Init, and this article's among them.
  DetailRecords* records_ = nullptr;
  const DetailRecord* record_ = nullptr;
  int32_t channelId_ = 0;
  std::string templatePath_;
  std::string channelPath_;
  int32_t namedRule_ = 0;
  std::string folder_;
  std::string physicalFolder_;
  std::string stem_;
  std::string extension_;
  // Met while parsing (the last of each kind).
  std::string contentTag_;
  std::string pageCountTag_;
  bool hasContent_ = false;
  bool hasPageCount_ = false;
};

}  // namespace tavro
