#pragma once
// One row of the Article table with the names of the administrators who added, last changed
// and published it.

#include <cstdint>
#include <string>

#include "host/Registry.h"

namespace tavro {

class Connection;

class D_Article final : public Component {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int32_t ArticleID() const { return articleID_; }
  void SetArticleID(int32_t v) { articleID_ = v; }
  int32_t ChannelID() const { return channelID_; }
  void SetChannelID(int32_t v) { channelID_ = v; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string v) { title_ = std::move(v); }
  const std::string& Source() const { return source_; }
  void SetSource(std::string v) { source_ = std::move(v); }
  const std::string& SourcePath() const { return sourcePath_; }
  void SetSourcePath(std::string v) { sourcePath_ = std::move(v); }
  const std::string& Author() const { return author_; }
  void SetAuthor(std::string v) { author_ = std::move(v); }
  const std::string& Keywords() const { return keywords_; }
  void SetKeywords(std::string v) { keywords_ = std::move(v); }
  const std::string& Summary() const { return summary_; }
  void SetSummary(std::string v) { summary_ = std::move(v); }
  const std::string& Content() const { return content_; }
  void SetContent(std::string v) { content_ = std::move(v); }
  const std::string& ImagePath() const { return imagePath_; }
  void SetImagePath(std::string v) { imagePath_ = std::move(v); }
  bool IsIndexShow() const { return isIndexShow_; }
  void SetIsIndexShow(bool v) { isIndexShow_ = v; }
  bool IsTop() const { return isTop_; }
  void SetIsTop(bool v) { isTop_ = v; }
  bool IsCommend() const { return isCommend_; }
  void SetIsCommend(bool v) { isCommend_ = v; }
  bool IsRelease() const { return isRelease_; }
  void SetIsRelease(bool v) { isRelease_ = v; }
  const std::string& ArticlePath() const { return articlePath_; }
  void SetArticlePath(std::string v) { articlePath_ = std::move(v); }
  const std::string& AddTime() const { return addTime_; }
  void SetAddTime(std::string v) { addTime_ = std::move(v); }
  int16_t Clicks() const { return clicks_; }
  void SetClicks(int16_t v) { clicks_ = v; }
  const std::string& PublicTime() const { return publicTime_; }
  void SetPublicTime(std::string v) { publicTime_ = std::move(v); }
  const std::string& UploadPath() const { return uploadPath_; }
  void SetUploadPath(std::string v) { uploadPath_ = std::move(v); }
  int16_t InsertManID() const { return insertManID_; }
  void SetInsertManID(int16_t v) { insertManID_ = v; }
  const std::string& InsertMan() const { return insertMan_; }
  void SetInsertMan(std::string v) { insertMan_ = std::move(v); }
  int16_t UpdateManID() const { return updateManID_; }
  void SetUpdateManID(int16_t v) { updateManID_ = v; }
  const std::string& UpdateMan() const { return updateMan_; }
  void SetUpdateMan(std::string v) { updateMan_ = std::move(v); }
  int16_t PublicManID() const { return publicManID_; }
  void SetPublicManID(int16_t v) { publicManID_ = v; }
  const std::string& PublicMan() const { return publicMan_; }
  void SetPublicMan(std::string v) { publicMan_ = std::move(v); }
  const std::string& CorrelationIDs() const { return correlationIDs_; }
  void SetCorrelationIDs(std::string v) { correlationIDs_ = std::move(v); }

  // Loads article id with the object's connection string, with the three administrator names
  // (empty when the administrator is gone); the ...ManID properties are not loaded. An id that
  // names no article fails with 3021.
  void Init(int32_t id);
  // Adds a row on conn and takes the new key as ArticleID; AddTime, IsRelease (false) and
  // Clicks (0) are the database's.
  void Insert(Connection& conn);
  // Writes the editable columns of row ArticleID; ChannelID and UploadPath stay.
  void Update(Connection& conn);

 private:
  std::string connectionString_;
  int32_t articleID_ = 0;
  int32_t channelID_ = 0;
  std::string title_, source_, sourcePath_, author_, keywords_, summary_, content_, imagePath_;
  bool isIndexShow_ = false;
  bool isTop_ = false;
  bool isCommend_ = false;
  bool isRelease_ = false;
  std::string articlePath_, addTime_;
  int16_t clicks_ = 0;
  std::string publicTime_, uploadPath_;
  int16_t insertManID_ = 0;
  std::string insertMan_;
  int16_t updateManID_ = 0;
  std::string updateMan_;
  int16_t publicManID_ = 0;
  std::string publicMan_;
  std::string correlationIDs_;
};

}  // namespace tavro
