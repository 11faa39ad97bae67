#pragma once
// Page class FileManage: the changes the administration file browser asks for (create a
// folder, rename a file or folder, delete files or folders), each answered with a redirect back
// to the browser page or a script that shows why it was refused and returns there.

#include <string>
#include <string_view>

#include "host/Registry.h"

namespace tavro {

class FileManage : public PageObject {
 public:
  // Reads `action` ("createFolder", "ReNameFile", "ReNameFolder", "DelFile", "DelFolder",
  // exact) and runs the matching change; any other action does nothing. Super administrator.
  void FileProcess();

  // The browser page's address, the start of every address the answers send the browser to.
  // When unset, the page that posted the request (its Referer, a path of this site) is used.
  void GetPageName(std::string page) { pageName_ = std::move(page); }

  void CreateFolder(const std::string& folderName, const std::string& folderPath);
  void ReNameFile(const std::string& filePath, const std::string& newFileName,
                  const std::string& oldFileName);
  void ReNameFolder(const std::string& filePath, const std::string& newFolderName,
                    const std::string& oldFolderName);
  void DelFile(const std::string& filePath);
  void DelFolder(const std::string& folderName);

  // The address of the calling page as a path of this site: the Referer's path when it names
  // this host (or is a bare path), else the administration home page.
  static std::string PageOf(const Request& request);

 private:
  void Rename(const std::string& folder, const std::string& newName, const std::string& oldName,
              bool folders);
  void Delete(const std::string& list, bool folders);
  // alert(message), then back to address; ends the response.
  void Refuse(std::string_view message, const std::string& address);
  std::string Page() const;
  // Page + "?NoPaths=..&rootPath=..&path=" + path + "&page=..".
  std::string StateAddress(const std::string& path) const;
  // Page + "?path=" + path + "&page=..".
  std::string RefusalAddress(const std::string& path) const;
  // Page + "?" + PreUrl.
  std::string PreUrlAddress() const;
  std::string Field(std::string_view name) const;

  std::string pageName_;
};

}  // namespace tavro
