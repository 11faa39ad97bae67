#pragma once
// Template files read and scanned once per version of the file, shared between threads.

#include <memory>
#include <string>
#include <vector>

#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace tavro::TemplateCommon {

struct TemplateFile {
  TemplateFile(std::string path, std::string text);

  std::string path;
  std::vector<TagMatch> tags;  // FindTags of the text, with positions
  TagReplacer replacer;        // the text and the tag texts, ready for replacing

  const std::string& Text() const { return replacer.Text(); }
  const std::vector<std::string>& TagTexts() const { return replacer.Tags(); }
};

// The template at a physical path as GetFileContent reads it, with its tags found. The result
// is kept until the file's modification time or size changes (or the site code page does);
// a missing file fails as GetFileContent does.
std::shared_ptr<const TemplateFile> LoadTemplate(const std::string& path);
void ClearTemplateCache();

}  // namespace tavro::TemplateCommon
