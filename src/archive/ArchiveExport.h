#pragma once
// Writes the articles of one channel from a time span into an archive file, with their upload
// folders copied into the archive folder beside it; optionally deletes the exported articles
// afterwards (then their own upload folders are removed once the deletion is committed).
//
// The file, in the site code page, in lines ended by CR LF:
//   <?xml version="1.0" encoding="gb2312"?><Articles><Infomation>...</Infomation><Records>
//   50 <Record  ID="1"  Title="..."  ... /> elements per line, then the rest (maybe none)
//   </Records></Articles>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveCommon.h"
#include "host/Registry.h"

namespace tavro {

class Connection;

class ArchiveExport : public Component {
 public:
  // The archive's site path (FilePath + FileName of the form), below /backup.
  void SetOutputPath(std::string sitePath) { outputPath_ = std::move(sitePath); }
  void SetChannelID(int32_t channelID) { channelID_ = channelID; }
  void SetStartTime(std::string startTime) { startTime_ = std::move(startTime); }
  void SetEndTime(std::string endTime) { endTime_ = std::move(endTime); }
  void SetTextOnly(bool textOnly) { textOnly_ = textOnly; }
  void SetIsDelRecord(bool isDelRecord) { isDelRecord_ = isDelRecord; }
  void SetIsExportCustomField(bool isExportCustomField) {
    isExportCustomField_ = isExportCustomField;
  }

  // Takes the host objects and the command's connection; checks where the archive goes and
  // reads the channel's path (9000 "Recordset" when the channel does not exist).
  void Init(ScriptingContext& objSC, Connection& conn);
  // Writes the archive, copies the folders, and with IsDelRecord deletes the exported rows and
  // then their own upload folders.
  void Export();

  // After Export: the exported ArticleIDs in file order.
  const std::vector<int32_t>& ExportedIDs() const { return exported_; }

 protected:
  // The older writer's layout (P_Archive): another information block, no ImageFolderName and
  // no custom fields.
  bool legacy_ = false;
  std::string channelPath_;
  std::string procedurePrefix_ = "ArchiveExport";

 private:
  struct Run;
  std::string HeaderLine(int64_t count) const;
  // Reads the written file back and fails unless every record holds what was written.
  void CheckReadBack() const;
  void DelRecord();
  void RemoveCopiedFolders();

  ScriptingContext* objSC_ = nullptr;
  Connection* conn_ = nullptr;
  std::string outputPath_;
  int32_t channelID_ = 0;
  std::string startTime_, endTime_;
  bool textOnly_ = false;
  bool isDelRecord_ = false;
  bool isExportCustomField_ = false;
  ArchiveCommon::Location location_;
  std::vector<int32_t> exported_;
  std::vector<uint64_t> digests_;  // of each exported record's attributes, in file order
  // Upload folders copied by this export (site paths), removed after a deletion.
  std::vector<std::string> copied_;
};

// The older archive writer, kept for the pages that create it: the caller sets the channel path.
class P_Archive : public ArchiveExport {
 public:
  P_Archive() {
    legacy_ = true;
    procedurePrefix_ = "Archive";
  }
  void SetChannelPath(std::string channelPath) { presetChannelPath_ = std::move(channelPath); }
  void Init(ScriptingContext& objSC, Connection& conn);
  void Run() { Export(); }

 private:
  std::string presetChannelPath_;
};

}  // namespace tavro
