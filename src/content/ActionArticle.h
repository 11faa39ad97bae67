#pragma once
// Page class ActionArticle: the article editing commands (add, change, delete, move to another
// channel) in src/content/ActionArticle.cpp; the publishing commands of the class are defined in
// src/publish.

#include <string>
#include <string_view>

#include "host/Registry.h"

namespace tavro {

class Connection;

class ActionArticle : public PageObject {
 public:
  // ---- Editing (src/content/ActionArticle.cpp) ----
  // Adds an article to ChannelID (AF002) with its pages, flags and custom field values; may
  // save remote pictures, removes unused files of the upload folder, and generates (and
  // publishes) it as the channel's StateAfterAdd says. Progress lines.
  void Insert();
  // Changes an unpublished article (AF002). Progress lines.
  void Update();
  // Deletes the selected unpublished articles (DelType "sel") or every article of ChannelID,
  // with their first page files and upload folders (AF001). Progress lines.
  void Delete();
  // Moves one unpublished article to NewChannelID with its upload folder (AF001 on both).
  void Transfer();
  // Kept for the pages that call them; they do nothing.
  void Comment();
  void Top();

  // ---- Publishing (src/publish) ----
  // Generates the pages of the selected unpublished articles without publishing them (AF002).
  void Create();
  // Publishes the selected unpublished articles: marks them, generates their pages, the
  // channel's index chain and the site index (AF001).
  void Public_();
  // Withdraws the selected published articles (PubType "sel") or every article of ChannelID;
  // their pages stay (AF001).
  void UnPublic_();

 private:
  // The publishing steps after a save, by the channel's StateAfterAdd (1: generate the pages,
  // 2: also publish the article, the channel indexes and the site index, with its journal entry);
  // and after a deletion (the channel indexes and the site index). Defined with the publishing
  // commands.
  void PublishAfterInsert(int32_t articleID, int32_t channelID, int64_t state, Connection& conn);
  void PublishAfterDelete(int32_t channelID, Connection& conn);
  // Replaces the remote picture addresses of body by local copies saved under folder (empty:
  // "/uploadfiles"); extensions "jpg|gif|bmp|png" when empty.
  std::string tavro_ReplaceRemoteUrl(std::string body, std::string folder, std::string extensions);
  // Fetches address and saves its body at the site path localPath.
  void tavro_SaveRemoteFile(const std::string& localPath, const std::string& address);
  // Creates every missing folder of the site path; "\" becomes "/" in path.
  void CreateImgPath(std::string& path);
  // Deletes the file (kind "file") or the folder with its content (kind "folder") at the site
  // path when it exists.
  void DeleteFile(const std::string& path, std::string_view kind);
  // Deletes the upload folder of an article that was not saved; a failure is reported on out.
  void DiscardUploadFolder(Response& out, const std::string& uploadPath);
};

}  // namespace tavro
