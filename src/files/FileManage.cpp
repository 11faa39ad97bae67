/*
 * Carries out the file browser's changes under the site root. FileProcess checks the Admin
 * purview, picks the change from the action field, and hands the request fields to CreateFolder,
 * the two rename methods or the two delete methods. Each change resolves its site paths through
 * SitePaths::ForChange, acts on the file system directly, and answers with a redirect or with
 * Refuse's alert script. Every return address starts with Page(): the name set by GetPageName, or
 * else the Referer path vetted by PageOf. The other helpers append request fields re-encoded in
 * the site code page.
 */
#include "files/FileManage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "frame/Purview.h"
#include "frame/ScriptText.h"
#include "frame/SystemCommon.h"
#include "host/HttpHost.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "site/Site.h"
#include "site/SitePaths.h"

namespace tavro {

TAVRO_REGISTER_CLASS(FileManage);
TAVRO_REGISTER_COMMAND(FileManage, FileProcess);

namespace fs = std::filesystem;
using namespace SystemCommon;

namespace {

// Fallback address whenever the Referer cannot be used as the browser page.
constexpr const char* kHomePage = "/cms/web/index.asp";

// A value placed into an address: percent-encoded in the site code page, as the host reads
// query strings back.
std::string UrlValue(std::string_view value) {
  return PercentEncode(Codepage::FromUtf8(value, Site::CodePage()));
}

// A query string handed back as it came, with only the bytes that cannot stand in an address
// (blanks, quotes, angle brackets, controls, non-ASCII) percent-encoded.
std::string QueryText(std::string_view query) {
  // For example, a PreUrl of "path=/a b&page=2" keeps its '=' and '&' and becomes
  // "path=/a%20b&page=2". Backslash, backtick and '#' are escaped too, and each non-ASCII byte
  // left after code page conversion becomes two upper-case hex digits.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : Codepage::FromUtf8(query, Site::CodePage())) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' &&
        c != '`' && c != '#') {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// One path segment, or a refusal (8001).
void RequirePlainName(const std::string& name, const char* field) {
  if (!SitePaths::IsPlainName(name)) {
    Raise(ErrNo::Input + 1, field, "名称不正确，只能是一个文件或文件夹名：" + name);
  }
}

// A name given to a new file or folder: also without ",", which separates the entries of the
// lists the pages send.
void RequireNewName(const std::string& name, const char* field) {
  RequirePlainName(name, field);
  if (name.find(',') != std::string::npos) {
    Raise(ErrNo::Input + 1, field, "名称不能包含逗号（,）：" + name);
  }
}

enum class Kind { None, File, Folder, Link, Other };

// symlink_status reports a link as Link rather than as its target's kind; any status error counts
// as None.
Kind KindOf(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return Kind::None;
  switch (status.type()) {
    case fs::file_type::regular:
      return Kind::File;
    case fs::file_type::directory:
      return Kind::Folder;
    case fs::file_type::symlink:
      return Kind::Link;
    default:
      return Kind::Other;
  }
}

[[noreturn]] void RaiseErrno(int err, const std::string& source, const std::string& what) {
  // The number raised depends on errno: ENOENT gives 53, EEXIST gives 58 and anything else 75,
  // with the system message appended.
  Raise(err == ENOENT ? 53 : err == EEXIST ? 58 : 75, source, what + "：" + std::strerror(err));
}

// The browser page sends its selections as site paths joined by ",". A "," starts a new entry
// only where a new site path ("/...") follows it, so that a name holding a comma ("a,b") is
// always one entry, never "a" and "b".
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // For example, "/a,b.txt,/c" has ",/" only at index 8, giving "/a,b.txt" and "/c". An empty list
  // still yields one empty entry, which ForChange then judges.
  for (size_t at = list.find(",/"); at != std::string::npos; at = list.find(",/", at + 1)) {
    out.push_back(list.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(list.substr(start));
  return out;
}

}  // namespace

std::string FileManage::PageOf(const Request& request) {
  std::string referer = request.ServerVariable("HTTP_REFERER");
  std::string path;
  // A bare path must start with a single '/', because "//" would name another host. An http or
  // https Referer counts only when its host part equals HTTP_HOST ignoring case, and a Referer
  // with a host but no path gives "/".
  if (referer.rfind("/", 0) == 0 && referer.rfind("//", 0) != 0) {
    path = referer;
  } else {
    for (const char* scheme : {"http://", "https://"}) {
      if (!Ascii::StartsWithNoCase(referer, scheme)) continue;
      const std::string rest = referer.substr(std::strlen(scheme));
      const size_t slash = rest.find('/');
      const std::string host = rest.substr(0, slash);
      const std::string ownHost = request.ServerVariable("HTTP_HOST");
      if (!ownHost.empty() && Ascii::EqualsNoCase(host, ownHost)) {
        path = slash == std::string::npos ? "/" : rest.substr(slash);
      }
    }
  }
  // Query and fragment are cut off. An empty path, or one holding blanks, controls, DEL, a
  // backslash, quotes or angle brackets, falls back to the home page, as does any path Normal
  // refuses; otherwise the path is returned as it came, not Normal's form.
  path = path.substr(0, path.find_first_of("?#"));
  bool clean = !path.empty();
  for (char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x21 || u == 0x7f || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>') {
      clean = false;
    }
  }
  if (!clean) return kHomePage;
  try {
    SitePaths::Normal(path);  // refuses a path that climbs above the root
  } catch (const CmsError&) {
    return kHomePage;
  }
  return path;
}

std::string FileManage::Field(std::string_view name) const { return GetRequest(*Request_, name); }

std::string FileManage::Page() const { return pageName_.empty() ? PageOf(*Request_) : pageName_; }

std::string FileManage::StateAddress(const std::string& path) const {
  return Page() + "?NoPaths=" + UrlValue(Field("NoPaths")) +
         "&rootPath=" + UrlValue(Field("rootPath")) + "&path=" + UrlValue(path) +
         "&page=" + UrlValue(Field("Page"));
}

std::string FileManage::RefusalAddress(const std::string& path) const {
  return Page() + "?path=" + UrlValue(path) + "&page=" + UrlValue(Field("Page"));
}

// For example, page "/cms/a.asp" with PreUrl "path=/x" gives "/cms/a.asp?path=/x".
std::string FileManage::PreUrlAddress() const { return Page() + "?" + QueryText(Field("PreUrl")); }

void FileManage::Refuse(std::string_view message, const std::string& address) {
  // Message and address both pass through JsLiteral before going into single-quoted script
  // strings. End stops the response, so callers return straight after Refuse.
  Response_->Write("<script>alert('" + ScriptText::JsLiteral(message) + "');window.location='" +
                   ScriptText::JsLiteral(address) + "';</script>");
  Response_->End();
}

void FileManage::FileProcess() {
  RunCommand(*Response_, "FileManage.FileProcess()", "文件管理", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string action = Field("action");
    if (action == "createFolder") {
      CreateFolder(Field("folderName"), Field("folderPath"));
    } else if (action == "ReNameFile") {
      ReNameFile(Field("filePath"), Field("newFileName"), Field("oldFileName"));
    } else if (action == "ReNameFolder") {
      ReNameFolder(Field("filePath"), Field("newFolderName"), Field("oldFolderName"));
    } else if (action == "DelFile") {
      DelFile(Field("filePath"));
    } else if (action == "DelFolder") {
      DelFolder(Field("folderName"));
    }
  });
}

void FileManage::CreateFolder(const std::string& folderName, const std::string& folderPath) {
  Chained("FileManage.CreateFolder()", [&] {
    RequireNewName(folderName, "folderName");
    const std::string sitePath = SitePaths::Join(folderPath, folderName);
    const fs::path physical = SitePaths::ForChange(Server_->WebRoot(), sitePath);
    // mkdir, rather than create_directory, lets EEXIST be told apart: an entry of any kind under
    // the name is refused with an alert, and other errors are raised through RaiseErrno.
    if (::mkdir(physical.c_str(), 0777) != 0) {
      if (errno == EEXIST) return Refuse("创建失败，该文件夹已存在！", PreUrlAddress());
      RaiseErrno(errno, "FolderPath", "创建文件夹失败：" + sitePath);
    }
    Response_->Redirect(PreUrlAddress());
  });
}

void FileManage::Rename(const std::string& folder, const std::string& newName,
                        const std::string& oldName, bool folders) {
  // The old name needs only to be one segment, so an entry whose name holds a comma can still be
  // renamed away; the new name may not hold one.
  RequirePlainName(oldName, folders ? "oldFolderName" : "oldFileName");
  RequireNewName(newName, folders ? "newFolderName" : "newFileName");
  const std::string& root = Server_->WebRoot();
  const fs::path from = SitePaths::ForChange(root, SitePaths::Join(folder, oldName));
  const fs::path to = SitePaths::ForChange(root, SitePaths::Join(folder, newName));
  // The source must be exactly the expected kind, so a link is never renamed here; a missing or
  // wrong source raises 76 for folders and 53 for files.
  const Kind kind = KindOf(from);
  if (kind != (folders ? Kind::Folder : Kind::File)) {
    Raise(folders ? 76 : 53, folders ? "oldFolderName" : "oldFileName",
          std::string(folders ? "文件夹" : "文件") + "不存在：" + SitePaths::Join(folder, oldName));
  }
  // The new name is taken only when nothing has it: never replaces a file or folder.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // A taken name answers with an alert that returns to the folder; every other rename error is
    // raised.
    if (errno == EEXIST) {
      return Refuse(folders ? "该文件夹名已存在，更名失败！" : "该文件名已存在，更名失败！",
                    RefusalAddress(folder));
    }
    RaiseErrno(errno, "filePath", "更名失败：" + SitePaths::Join(folder, oldName));
  }
  // On success the browser returns to the same folder with its NoPaths, rootPath and page state.
  Response_->Redirect(StateAddress(folder));
}

void FileManage::ReNameFile(const std::string& filePath, const std::string& newFileName,
                            const std::string& oldFileName) {
  Chained("FileManage.ReNameFile()", [&] { Rename(filePath, newFileName, oldFileName, false); });
}

void FileManage::ReNameFolder(const std::string& filePath, const std::string& newFolderName,
                              const std::string& oldFolderName) {
  Chained("FileManage.ReNameFolder()",
          [&] { Rename(filePath, newFolderName, oldFolderName, true); });
}

void FileManage::Delete(const std::string& list, bool folders) {
  const std::string& root = Server_->WebRoot();
  SitePaths::Rules rules;
  rules.lastMayBeLink = true;  // a link is removed itself, its target left alone
  // Every entry is checked before the first one is deleted.
  std::vector<std::pair<std::string, fs::path>> entries;
  for (const std::string& sitePath : SplitList(list)) {
    entries.emplace_back(sitePath, SitePaths::ForChange(root, sitePath, rules));
  }
  // Kind and presence are tested entry by entry inside this loop, so a missing later entry is
  // refused after the earlier entries have been removed.
  for (const auto& [sitePath, physical] : entries) {
    const Kind kind = KindOf(physical);
    // A link counts as present for both file and folder deletes and goes through remove, which
    // takes away the link and leaves its target alone.
    const bool present = kind == Kind::Link || kind == (folders ? Kind::Folder : Kind::File);
    if (!present) {
      return Refuse(std::string(folders ? "文件夹" : "文件") + sitePath + "不存在，删除失败！",
                    RefusalAddress(Field("path")));
    }
    std::error_code ec;
    if (kind == Kind::Folder) {
      fs::remove_all(physical, ec);  // links inside are removed, never followed
    } else {
      fs::remove(physical, ec);
    }
    if (ec) {
      // Any removal error raises 75 with the site path of the entry that failed.
      Raise(75, folders ? "folderName" : "filePath", "删除失败：" + sitePath + "：" + ec.message());
    }
  }
  Response_->Redirect(StateAddress(Field("path")));
}

void FileManage::DelFile(const std::string& filePath) {
  Chained("FileManage.DelFile()", [&] { Delete(filePath, false); });
}

void FileManage::DelFolder(const std::string& folderName) {
  Chained("FileManage.DelFolder()", [&] { Delete(folderName, true); });
}

}  // namespace tavro
