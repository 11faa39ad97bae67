#pragma once
// A channel's index pages. With a List tag the channel's articles are read once and cut into
// pages of the list's Number rows: IndexPage, then stem_2.ext, stem_3.ext ... (stem and
// extension split at the last "." of IndexPage), each with the PageCount bar for its number.
//
//   T_ChannelTemp page;
//   page.SetChannelID(id);
//   page.Init(objSC);   // reads the channel
//   page.Parse();       // writes every page

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "template/PageTemplate.h"

namespace tavro {

class T_ChannelTemp final : public PageTemplate {
 public:
  int32_t ChannelID() const { return channelId_; }
  void SetChannelID(int32_t id) { channelId_ = id; }

  // Reads the channel's template, folder and index file name: no such channel fails with 9000
  // "频道记录集为空！！", an unset template with 9000 "未设置频道模版路径！！".
  void Init(ScriptingContext& objSC);
  // Writes every page of the channel index; true when done.
  bool Parse();

  // After Init: another template file and output folder (a preview outside the site).
  void SetTemplatePath(std::string path) { templatePath_ = std::move(path); }
  void SetOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }

  const std::string& TemplatePath() const { return templatePath_; }
  const std::string& ChannelPath() const { return channelPath_; }
  const std::string& OutputFolder() const { return outputFolder_; }
  const std::string& IndexPage() const { return indexPage_; }

 private:
  void ChannelInfo();
  std::string ParseTag(std::string_view tag);

  int32_t channelId_ = 0;
  std::string templatePath_;
  std::string channelPath_;
  std::string outputFolder_;
  std::string indexPage_;
  std::string stem_;
  std::string extension_;
  // The List and PageCount tags met while parsing (the last of each kind).
  std::string listTag_;
  std::string pageCountTag_;
  bool hasList_ = false;
  bool hasPageCount_ = false;
};

}  // namespace tavro
