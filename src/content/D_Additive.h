#pragma once
// One row of the Additive table: an extra page of a channel (channel 0: the site), generated
// from a template of its own.

#include <cstdint>
#include <string>

#include "host/Registry.h"

namespace tavro {

class Connection;

class D_Additive final : public Component {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int32_t AdditiveID() const { return additiveID_; }
  void SetAdditiveID(int32_t v) { additiveID_ = v; }
  const std::string& AdditiveName() const { return additiveName_; }
  void SetAdditiveName(std::string v) { additiveName_ = std::move(v); }
  int32_t ChannelID() const { return channelID_; }
  void SetChannelID(int32_t v) { channelID_ = v; }
  const std::string& AdditiveTemplate() const { return additiveTemplate_; }
  void SetAdditiveTemplate(std::string v) { additiveTemplate_ = std::move(v); }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string v) { fileName_ = std::move(v); }
  bool IsPublicBy() const { return isPublicBy_; }
  void SetIsPublicBy(bool v) { isPublicBy_ = v; }

  // Loads extra page id with the object's connection string; no such row leaves the properties
  // as they were.
  void Init(int32_t id);
  // <Additive>...</Additive>, texts escaped, the flag as True or False.
  std::string GetXML() const;
  // Adds a row on conn and takes the new key as AdditiveID.
  void Insert(Connection& conn);
  // Writes IsPublicBy, AdditiveName, AdditiveTemplate and FileName of row AdditiveID (the
  // channel stays).
  void Update(Connection& conn);

 private:
  std::string connectionString_;
  int32_t additiveID_ = 0;
  std::string additiveName_;
  int32_t channelID_ = 0;
  std::string additiveTemplate_;
  std::string fileName_;
  bool isPublicBy_ = false;
};

}  // namespace tavro
