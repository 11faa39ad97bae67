#pragma once
// The site index page: one template file in, one page out.
//
//   T_IndexTemp page;
//   page.SetTemplatePath(server.MapPath(app("IndexTemplatePath")));
//   page.SetOutputPath(server.MapPath(app("IndexOutputPath")));
//   page.Init(objSC);
//   page.Parse();

#include <string>
#include <string_view>

#include "template/PageTemplate.h"

namespace tavro {

class T_IndexTemp final : public PageTemplate {
 public:
  // Physical paths of the template and of the page written.
  const std::string& TemplatePath() const { return templatePath_; }
  void SetTemplatePath(std::string path) { templatePath_ = std::move(path); }
  const std::string& OutputPath() const { return outputPath_; }
  void SetOutputPath(std::string path) { outputPath_ = std::move(path); }

  void Init(ScriptingContext& objSC);
  // Writes the page; true when written.
  bool Parse();

 private:
  std::string ParseTag(std::string_view tag);

  std::string templatePath_;
  std::string outputPath_;
};

}  // namespace tavro
