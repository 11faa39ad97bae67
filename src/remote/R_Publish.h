#pragma once
// The FTP uploader: one per list of a run. Connects with a bounded number of attempts, enters
// the list's remote folder, mirrors a local folder tree (all files or those changed since the
// list was last sent), sends or deletes single files, and tests a login. Every step is a
// progress line; the password never is.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace tavro {

class FtpClient;
class Response;
class ScriptingContext;

class R_Publish final {
 public:
  R_Publish();
  ~R_Publish();
  R_Publish(const R_Publish&) = delete;
  R_Publish& operator=(const R_Publish&) = delete;

  // Leading and trailing spaces are removed on assignment.
  void SetHostName(std::string_view v);
  void SetUsername(std::string_view v);
  void SetPassword(std::string_view v);
  void SetPort(int32_t v) { port_ = v; }
  void SetIsPassive(int v) { isPassive_ = v != 0; }
  void SetLocalPath(std::string v) { localPath_ = std::move(v); }
  void SetRemotePath(std::string v) { remotePath_ = std::move(v); }
  void SetUpdateTime(const DateTime& v) { updateTime_ = v; }
  int32_t UpdateCount() const { return updateCount_; }
  void SetListType(int32_t v) { listType_ = v; }
  // Lower-cased, ", " read as ",", kept with a "," at both ends.
  void SetFilterFolders(std::string_view v);
  const std::string& FilterFolders() const { return filterFolders_; }

  // Binds the request's objects and reads FtpLostTimes.
  void Init(ScriptingContext& objSC);
  // Connected and positioned in RemotePath. A failed folder creation is ignored (the folder
  // may exist); a folder that cannot be entered fails.
  bool InitFTP();
  // Mirrors the physical folder: every file (UploadAll) or those created or changed after
  // UpdateTime (UploadNew); sub-folders unless ListType is not 0, the filtered ones skipped at
  // the top level. Symbolic links are never followed. A failed upload or folder change fails.
  // UploadNew makes and enters a remote folder only when a file goes into it.
  void UploadNew(const std::filesystem::path& path, bool isTopFolder);
  void UploadAll(const std::filesystem::path& path, bool isTopFolder);
  void UploadSingle(const std::string& localFile, std::string_view remoteFileName);
  // A failure is ignored.
  void DeleteSingle(std::string_view remoteFileName);
  bool IsExist(std::string_view fileName);
  // Uploads the template database (/data/Remote.mdb of the site) when fileName is missing.
  void DealDatabase(std::string_view fileName);
  // Tests the login with a client of its own; the outcome is written as progress lines.
  void FtpTest();
  void Dispose();

 private:
  void Mirror(const std::filesystem::path& path, bool isTopFolder, bool onlyNew,
              std::vector<std::string>& pending);
  void EnterFolder(const std::string& name);
  bool Connect(FtpClient& client, const char* connectingLine);
  std::unique_ptr<FtpClient> MakeClient() const;
  bool IsFiltered(const std::string& name) const;

  std::string hostName_;
  std::string username_;
  std::string password_;
  int32_t port_ = 21;
  bool isPassive_ = true;
  std::string localPath_;
  std::string remotePath_;
  DateTime updateTime_{1900, 1, 1};
  int32_t updateCount_ = 0;
  int32_t listType_ = 0;
  std::string filterFolders_ = ",,";

  ScriptingContext* objSC_ = nullptr;
  Response* response_ = nullptr;
  int32_t ftpLostTimes_ = 0;
  std::unique_ptr<FtpClient> client_;
};

}  // namespace tavro
