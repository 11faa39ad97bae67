#pragma once
// Reading archives back: browsing a page of records, picking records by id, and bringing
// articles into a channel (the picked ones, or every record while the file is read).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveCommon.h"
#include "host/Registry.h"

namespace tavro {

class Connection;

// One page of records for the browse list.
class ArchiveViewContentHandler : public ArchiveCommon::ContentHandler {
 public:
  void SetStartIndex(int32_t startIndex) { startIndex_ = startIndex; }
  void SetNumber(int32_t number) { number_ = number; }
  void SetKeywords(std::string keywords) { keywords_ = std::move(keywords); }
  // After the read: the records shown, the position of the last one shown (0 when none).
  int32_t Number() const { return number_; }
  int32_t EndIndex() const { return endIndex_; }
  const std::string& XmlRecords() const { return xmlRecords_; }
  int32_t Shown() const { return shown_; }

  void StartElement(const std::string& name, const Xml::AttributeList& attributes) override;
  void EndDocument() override { number_ = shown_; }
  // The page is full: the rest of the file does not change it.
  bool Done() const override { return number_ > 0 && shown_ >= number_; }

 private:
  int32_t startIndex_ = 1;
  int32_t number_ = 0;
  std::string keywords_;
  int32_t endIndex_ = 0;
  int32_t position_ = 0;
  int32_t shown_ = 0;
  std::string xmlRecords_;
};

// The records chosen by id within a range of positions, with the archive's information.
class ArchiveInputContentHandler : public ArchiveCommon::ContentHandler {
 public:
  void SetStartIndex(int32_t startIndex) { startIndex_ = startIndex; }
  // -1: no upper bound.
  void SetEndIndex(int32_t endIndex) { endIndex_ = endIndex; }
  // The chosen ID values, comma-separated ("3, 7").
  void SetArticleList(const std::string& list);

  // <?xml ...?><Records><Record><ID>..</ID>...</Record>...</Records> in the site code page.
  std::string XmlRecords() const;
  bool TextOnly() const { return textOnly_; }
  const std::string& ChannelPath() const { return channelPath_; }
  size_t Picked() const { return picked_; }

  void StartElement(const std::string& name, const Xml::AttributeList& attributes) override;
  void Characters(const std::string& name, const std::string& text) override;

 private:
  int32_t startIndex_ = 1;
  int32_t endIndex_ = -1;
  std::string articleList_ = ",";
  int32_t position_ = 0;
  size_t picked_ = 0;
  bool textOnly_ = false;
  std::string channelPath_;
  std::string records_;  // UTF-8
};

// Brings articles into a channel: the record insert, the custom-field values, the picture folder
// copy. Shared by both importers.
class ArchiveImporter {
 public:
  virtual ~ArchiveImporter() = default;

  void SetChannelID(int32_t channelID) { channelID_ = channelID; }
  // The archive's site path (below /backup).
  void SetXmlPath(std::string sitePath) { xmlPath_ = std::move(sitePath); }
  void SetTextOnly(bool textOnly) { textOnly_ = textOnly; }
  void SetIsImportCustomField(bool on) { isImportCustomField_ = on; }
  void SetOldChannelPath(std::string path) { oldChannelPath_ = std::move(path); }
  // The archive held bytes invalid in its code page (read as U+FFFD): records holding U+FFFD
  // are then named in the progress lines.
  void SetInvalidBytesSeen(bool seen) { invalidBytesSeen_ = seen; }

  // Takes the host objects and the command's connection, checks where the archive lies and
  // reads the target channel (9000 "Recordset" "找不到制定频道" when it does not exist).
  void Init(ScriptingContext& objSC, Connection& conn);

  // Imported articles so far.
  int64_t Imported() const { return imported_; }
  const ArchiveCommon::Location& Archive() const { return location_; }

 protected:
  // One record, in its own transaction: the new ArticleID.
  int64_t ImportRecord(const Xml::AttributeList& values);
  virtual std::string Name() const = 0;
  // The procedure name errors are chained under.
  std::string Proc(std::string_view method) const;

  ScriptingContext* objSC_ = nullptr;
  Connection* conn_ = nullptr;
  int32_t channelID_ = 0;
  std::string xmlPath_;
  bool textOnly_ = false;
  bool isImportCustomField_ = false;
  std::string oldChannelPath_;

 private:
  int64_t InsertBaseInfo(const Xml::AttributeList& values);
  void ProcessCustomField(int64_t articleID, const Xml::AttributeList& values);
  void ProcessImageFolder(const std::string& folderName);

  ArchiveCommon::Location location_;
  std::string newChannelPath_;
  std::string imagePath_;
  // FieldID of the target channel's field of that name, nothing when it has none.
  std::map<std::string, std::optional<int64_t>> fieldIds_;
  int64_t imported_ = 0;
  bool invalidBytesSeen_ = false;
};

// Imports the picked records (ArchiveInputContentHandler's text).
class ArchiveImport : public ArchiveImporter, public Component {
 public:
  void SetXmlString(std::string xmlString) { xmlString_ = std::move(xmlString); }
  void InputArticle();

 protected:
  std::string Name() const override { return "ArchiveImport"; }

 private:
  std::string xmlString_;
};

// Imports every record while the archive is read: the old channel path and the archive's
// TextOnly come first in the file, before the records.
class ArchiveImportAll : public ArchiveImporter,
                         public ArchiveCommon::ContentHandler,
                         public Component {
 public:
  void StartElement(const std::string& name, const Xml::AttributeList& attributes) override;
  void Characters(const std::string& name, const std::string& text) override;

 protected:
  std::string Name() const override { return "ArchiveImportAll"; }
};

}  // namespace tavro
