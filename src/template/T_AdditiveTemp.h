#pragma once
// An extra page of a channel (ChannelID 0: of the site). A page whose file name ends in ".js"
// built from a template that does not is written as one document.write statement.
//
//   T_AdditiveTemp page;
//   page.SetAdditiveID(id);
//   page.SetAdditiveTemplate(server.MapPath(row.AdditiveTemplate));
//   page.SetOutputPath(server.MapPath(channelPath));   // the folder
//   page.SetFileName(row.FileName);
//   page.SetChannelID(row.ChannelID);
//   page.Init(objSC);
//   page.Parse();

#include <cstdint>
#include <string>
#include <string_view>

#include "template/PageTemplate.h"

namespace tavro {

class T_AdditiveTemp final : public PageTemplate {
 public:
  int32_t AdditiveID() const { return additiveId_; }
  void SetAdditiveID(int32_t id) { additiveId_ = id; }
  // Physical path of the template.
  const std::string& AdditiveTemplate() const { return additiveTemplate_; }
  void SetAdditiveTemplate(std::string path) { additiveTemplate_ = std::move(path); }
  // Output file name inside OutputPath.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  // Physical output folder.
  const std::string& OutputPath() const { return outputPath_; }
  void SetOutputPath(std::string path) { outputPath_ = std::move(path); }
  // The extra page's channel; 0 for the site.
  int32_t ChannelID() const { return channelId_; }
  void SetChannelID(int32_t id) { channelId_ = id; }

  void Init(ScriptingContext& objSC);
  // Writes the page; true when written.
  bool Parse();

  // The page as one script statement: document.write('...');
  static std::string ToScript(std::string_view html);

 private:
  std::string ParseTag(std::string_view tag);

  int32_t additiveId_ = 0;
  std::string additiveTemplate_;
  std::string fileName_;
  std::string outputPath_;
  int32_t channelId_ = 0;
};

}  // namespace tavro
