#pragma once
// One row of the Channel table: the properties of one channel, loaded by Init, written by Insert
// and Update on the caller's connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/Registry.h"

namespace tavro {

class Connection;

class D_Channel final : public Component {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int32_t ChannelID() const { return channelID_; }
  void SetChannelID(int32_t v) { channelID_ = v; }
  const std::string& ChannelName() const { return channelName_; }
  void SetChannelName(std::string v) { channelName_ = std::move(v); }
  int32_t ParentID() const { return parentID_; }
  void SetParentID(int32_t v) { parentID_ = v; }
  int16_t Order() const { return order_; }
  void SetOrder(int16_t v) { order_ = v; }
  const std::string& ChannelPath() const { return channelPath_; }
  void SetChannelPath(std::string v) { channelPath_ = std::move(v); }
  const std::string& ImagePath() const { return imagePath_; }
  void SetImagePath(std::string v) { imagePath_ = std::move(v); }
  // Held as a number, read and written as its decimal text; text that is no number fails with 13.
  std::string NamedRule() const { return std::to_string(namedRule_); }
  void SetNamedRule(std::string_view v);
  int32_t NamedRuleValue() const { return namedRule_; }
  const std::string& FileExpend() const { return fileExpend_; }
  void SetFileExpend(std::string v) { fileExpend_ = std::move(v); }
  int16_t TitleListNum() const { return titleListNum_; }
  void SetTitleListNum(int16_t v) { titleListNum_ = v; }
  const std::string& IndexPage() const { return indexPage_; }
  void SetIndexPage(std::string v) { indexPage_ = std::move(v); }
  const std::string& IndexTemplate() const { return indexTemplate_; }
  void SetIndexTemplate(std::string v) { indexTemplate_ = std::move(v); }
  const std::string& DetailTemplate() const { return detailTemplate_; }
  void SetDetailTemplate(std::string v) { detailTemplate_ = std::move(v); }
  bool IsClose() const { return isClose_; }
  void SetIsClose(bool v) { isClose_ = v; }
  const std::string& HideFields() const { return hideFields_; }
  void SetHideFields(std::string v) { hideFields_ = std::move(v); }
  int16_t ArchiveDay() const { return archiveDay_; }
  void SetArchiveDay(int16_t v) { archiveDay_ = v; }
  int16_t ArchiveNum() const { return archiveNum_; }
  void SetArchiveNum(int16_t v) { archiveNum_ = v; }
  bool hasChild() const { return hasChild_; }
  void SethasChild(bool v) { hasChild_ = v; }
  const std::string& AncestorIDs() const { return ancestorIDs_; }
  void SetAncestorIDs(std::string v) { ancestorIDs_ = std::move(v); }
  int16_t StateAfterAdd() const { return stateAfterAdd_; }
  void SetStateAfterAdd(int16_t v) { stateAfterAdd_ = v; }
  int16_t IndexCount() const { return indexCount_; }
  void SetIndexCount(int16_t v) { indexCount_ = v; }
  bool IsPublicBy() const { return isPublicBy_; }
  void SetIsPublicBy(bool v) { isPublicBy_ = v; }

  // Loads channel id with the object's connection string; no matching row leaves the
  // properties as they were.
  void Init(int32_t id);
  // <Channel>...</Channel> with one element per column, texts escaped, no declaration.
  std::string GetXML() const;
  // Adds a row on conn and takes the key the database assigned as ChannelID.
  void Insert(Connection& conn);
  // Writes the editable columns of row ChannelID on conn.
  void Update(Connection& conn);

 private:
  std::string connectionString_;
  int32_t channelID_ = 0;
  std::string channelName_;
  int32_t parentID_ = 0;
  int16_t order_ = 0;
  std::string channelPath_;
  std::string imagePath_;
  int32_t namedRule_ = 0;
  std::string fileExpend_;
  int16_t titleListNum_ = 0;
  std::string indexPage_;
  std::string indexTemplate_;
  std::string detailTemplate_;
  bool isClose_ = false;
  std::string hideFields_;
  int16_t archiveDay_ = 0;
  int16_t archiveNum_ = 0;
  bool hasChild_ = false;
  std::string ancestorIDs_;
  int16_t stateAfterAdd_ = 0;
  int16_t indexCount_ = 0;
  bool isPublicBy_ = false;
};

}  // namespace tavro
