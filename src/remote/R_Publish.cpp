/*
 * Mirrors a local folder tree to an FTP server. Callers set the connection fields and options,
 * call Init with the scripting context, then InitFTP to connect and walk into the remote path,
 * then UploadAll or UploadNew, then Dispose. Mirror lists each folder sorted and uploads its
 * files, in new-only runs just those changed after updateTime_. With list type 0 it also descends
 * into subfolders, creating remote folders; new-only runs defer that creation until a file below
 * needs it. Progress goes to the response as info lines, and FtpTest connects with a separate
 * client and only reports.
 */
#include "remote/R_Publish.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/FtpClient.h"
#include "site/SitePaths.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

using SystemCommon::InfoText;
using SystemCommon::WriteInfo;

DateTime LocalTime(const struct timespec& ts) {
  DateTime dt = DateTime::FromLocalTime(ts.tv_sec);
  // Nanoseconds become milliseconds by truncation: 123456789 ns gives 123.
  dt.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return dt;
}

struct Entries {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// The plain files and folders directly in a folder, by name; symbolic links and anything else
// are left out.
Entries ListFolder(const fs::path& folder) {
  Entries entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    // symlink_status does not follow links, so a link to a file or folder is neither and is
    // skipped.
    const fs::file_status status = e.symlink_status();
    if (fs::is_regular_file(status)) {
      entries.files.push_back(e.path().filename().string());
    } else if (fs::is_directory(status)) {
      entries.folders.push_back(e.path().filename().string());
    }
  }
  // Sorting gives a byte-wise name order that is the same on every run.
  std::sort(entries.files.begin(), entries.files.end());
  std::sort(entries.folders.begin(), entries.folders.end());
  return entries;
}

// Newer than `since`: the status-change time (a file moved or copied in keeps an old
// modification time) or the modification time lies after it.
bool ChangedAfter(const fs::path& file, const DateTime& since) {
  struct stat st {};
  // A file whose status cannot be read counts as changed and is uploaded.
  if (::lstat(file.c_str(), &st) != 0) return true;
  return LocalTime(st.st_ctim) > since || LocalTime(st.st_mtim) > since;
}

}  // namespace

R_Publish::R_Publish() = default;
R_Publish::~R_Publish() = default;

void R_Publish::SetHostName(std::string_view v) { hostName_ = Ascii::TrimSpaces(v); }
void R_Publish::SetUsername(std::string_view v) { username_ = Ascii::TrimSpaces(v); }
void R_Publish::SetPassword(std::string_view v) { password_ = Ascii::TrimSpaces(v); }

void R_Publish::SetFilterFolders(std::string_view v) {
  std::string text = Ascii::Lower(v);
  // The search resumes at the replaced spot, so runs of spaces collapse: "a,  b" becomes "a, b"
  // then "a,b"; "CMS,Data,BackUp" ends as ",cms,data,backup,".
  for (size_t p = text.find(", "); p != std::string::npos; p = text.find(", ", p)) {
    text.replace(p, 2, ",");
  }
  filterFolders_ = "," + text + ",";
}

bool R_Publish::IsFiltered(const std::string& name) const {
  // Wrapping in commas keeps "data" from matching inside a longer name such as "database"; "Data"
  // is lowered first, so the match is case-insensitive.
  return filterFolders_.find("," + Ascii::Lower(name) + ",") != std::string::npos;
}

void R_Publish::Init(ScriptingContext& objSC) {
  objSC_ = &objSC;
  response_ = &objSC.Resp();
  // The application value caps connection attempts; 0 or less means Connect never tries.
  ftpLostTimes_ = objSC.App().Get("FtpLostTimes").ToInt32();
}

std::unique_ptr<FtpClient> R_Publish::MakeClient() const {
  FtpClient::Options options;
  options.host = hostName_;
  options.port = port_;
  options.user = username_;
  options.password = password_;
  options.passive = isPassive_;
  return std::make_unique<FtpClient>(std::move(options));
}

bool R_Publish::Connect(FtpClient& client, const char* connectingLine) {
  WriteInfo(*response_, "主机名: " + InfoText(hostName_));
  WriteInfo(*response_, "用户名: " + InfoText(username_));
  WriteInfo(*response_, "密码  : *********");
  WriteInfo(*response_, "端口号: " + std::to_string(port_));
  WriteInfo(*response_, connectingLine);
  int n = 0;
  // Attempts stop at the first success or after ftpLostTimes_ tries; only the second and later
  // ones are announced.
  while (!client.IsConnected() && n < ftpLostTimes_) {
    ++n;
    if (n > 1) WriteInfo(*response_, "正在尝试第" + std::to_string(n) + "次连接...");
    client.Connect();
  }
  return client.IsConnected();
}

bool R_Publish::InitFTP() {
  if (!response_) Raise(ErrNo::InvalidArgument, "R_Publish.InitFTP()", "Init was not called");
  // An existing client is reused; after a failed connection it is dropped so the next call builds
  // a new one.
  if (!client_) client_ = MakeClient();
  if (!Connect(*client_, "FTP连接中")) {
    client_.reset();
    return false;
  }
  WriteInfo(*response_, "连接成功");
  size_t start = 0;
  // The path is split on '/' with empty segments skipped: "a/b" gives "a" then "b", and start
  // passes the size after the last segment, ending the loop; "/www//news/" enters only "www" and
  // "news".
  while (start <= remotePath_.size()) {
    size_t end = remotePath_.find('/', start);
    if (end == std::string::npos) end = remotePath_.size();
    const std::string segment = remotePath_.substr(start, end - start);
    if (!segment.empty()) {
      try {
        client_->CreateFolder(segment);
      } catch (const CmsError&) {
        // Usually the folder exists; entering it tells.
      }
      // Failure to enter a segment is not caught and ends InitFTP with the error.
      client_->ChangeFolder(segment);
    }
    start = end + 1;
  }
  return true;
}

void R_Publish::Mirror(const fs::path& path, bool isTopFolder, bool onlyNew,
                       std::vector<std::string>& pending) {
  if (!client_) Raise(ErrNo::InvalidArgument, "R_Publish", "not connected");
  if (!fs::is_directory(fs::symlink_status(path))) {
    Raise(76, "R_Publish", "找不到路径: " + path.string());
  }
  const Entries entries = ListFolder(path);
  for (const std::string& name : entries.files) {
    const fs::path file = path / name;
    if (onlyNew && !ChangedAfter(file, updateTime_)) continue;
    // Folders of a new-files run are made when the first file goes into them.
    for (const std::string& folder : pending) EnterFolder(folder);
    pending.clear();
    WriteInfo(*response_, "正在上传 [" + InfoText(SitePaths::Join(client_->CurrentFolder(), name)) +
                              "] 文件...");
    client_->Upload(file.string(), name);
    ++updateCount_;
  }
  // A non-zero list type sends only this folder's files and never descends.
  if (listType_ != 0) return;
  for (const std::string& name : entries.folders) {
    if (isTopFolder && IsFiltered(name)) continue;
    if (onlyNew) {
      pending.push_back(name);
    } else {
      EnterFolder(name);
    }
    Mirror(path / name, false, onlyNew, pending);
    // If the folder is still last in pending, no file below it was sent and it was never entered,
    // so it is popped instead of leaving with "..": pending [a,b] with nothing new pops b, then a.
    if (!pending.empty() && pending.back() == name) {
      pending.pop_back();  // never entered: nothing was new below it
    } else {
      client_->ChangeFolder("..");
    }
  }
}

void R_Publish::EnterFolder(const std::string& name) {
  bool made = true;
  try {
    client_->CreateFolder(name);
  } catch (const CmsError&) {
    made = false;  // usually an existing folder; entering it tells
  }
  // ChangeFolder is told whether creation failed.
  client_->ChangeFolder(name, !made);
}

void R_Publish::UploadNew(const fs::path& path, bool isTopFolder) {
  std::vector<std::string> pending;
  Mirror(path, isTopFolder, true, pending);
}

void R_Publish::UploadAll(const fs::path& path, bool isTopFolder) {
  std::vector<std::string> pending;
  Mirror(path, isTopFolder, false, pending);
}

void R_Publish::UploadSingle(const std::string& localFile, std::string_view remoteFileName) {
  if (!client_) Raise(ErrNo::InvalidArgument, "R_Publish", "not connected");
  WriteInfo(*response_, "正在上传 [" + InfoText(remoteFileName) + "] 文件");
  client_->Upload(localFile, remoteFileName);
}

void R_Publish::DeleteSingle(std::string_view remoteFileName) {
  // Without a connection this does nothing, unlike UploadSingle, which raises.
  if (!client_) return;
  WriteInfo(*response_, "正在删除 [" + InfoText(remoteFileName) + "] 文件");
  try {
    client_->Delete(remoteFileName);
  } catch (const CmsError&) {
    // Nothing to remove, or the server refuses: the run goes on.
  }
}

bool R_Publish::IsExist(std::string_view fileName) {
  if (!client_) Raise(ErrNo::InvalidArgument, "R_Publish", "not connected");
  // A file counts as present when listing its name returns anything.
  return !client_->List(fileName).empty();
}

void R_Publish::DealDatabase(std::string_view fileName) {
  // The bundled /data/Remote.mdb is uploaded under fileName only when the server has no such file.
  if (IsExist(fileName)) return;
  WriteInfo(*response_, "不存在 [" + InfoText(fileName) + "] 数据库文件");
  UploadSingle(objSC_->Srv().MapPath("/data/Remote.mdb"), fileName);
}

void R_Publish::FtpTest() {
  // Errors inside carry the procedure name through Chained.
  Chained("R_Publish.FtpTest()", [&] {
    if (!response_) Raise(ErrNo::InvalidArgument, "R_Publish", "Init was not called");
    std::unique_ptr<FtpClient> client = MakeClient();
    if (Connect(*client, "FTP连接中...")) {
      WriteInfo(*response_, "<span class='font_jingjie'>FTP站点连接测试成功！！</span>");
      client->Disconnect();
    } else {
      WriteInfo(*response_, "<span class='font_jingjie'>FTP站点连接测试不成功！！</span>");
    }
  });
}

void R_Publish::Dispose() {
  // Works with no client at all, so it can be called after a failed InitFTP or more than once.
  if (client_ && client_->IsConnected()) client_->Disconnect();
  client_.reset();
}

}  // namespace tavro
