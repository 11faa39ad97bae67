#pragma once
// Template files read and scanned once per version of the file, shared between threads.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace tavro {
class ScriptingContext;
}

namespace tavro::TemplateCommon {

struct TemplateFile {
  TemplateFile(std::string path, std::string text, TextFit fit = TextFit::Fits,
               std::string codePage = {});

  std::string path;
  TextFit fit;                 // how the file's bytes fit the code page it was read in
  std::string codePage;        // that code page
  std::vector<TagMatch> tags;  // FindTags of the text, with positions
  TagReplacer replacer;        // the text and the tag texts, ready for replacing

  const std::string& Text() const { return replacer.Text(); }
  const std::vector<std::string>& TagTexts() const { return replacer.Tags(); }
};

// The template at a physical path as GetFileContent reads it, with its tags found. The result
// is kept until the file's modification time or size changes (or the site code page does);
// a missing file fails as GetFileContent does. Each time a file is read whose bytes are not
// text of the site code page, a warning naming it goes to standard error.
std::shared_ptr<const TemplateFile> LoadTemplate(const std::string& path);

// The progress line that warns of a template whose bytes are not text of the site code page,
// naming it by its site path (below webRoot); empty when the bytes fit.
std::string CodePageWarning(const TemplateFile& file, std::string_view webRoot);
// Writes that warning as a progress line of the command running in objSC (call it on the
// command's own thread).
void ReportCodePage(ScriptingContext& objSC, const TemplateFile& file);
void ClearTemplateCache();

}  // namespace tavro::TemplateCommon
