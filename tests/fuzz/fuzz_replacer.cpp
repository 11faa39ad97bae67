// The one-pass replacer against repeated replacing over the whole text, with renderings drawn
// from the input (some of them forming tags of their own with the text around them).
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Pieces.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const TagReplacer::Mode mode = in.Byte() % 2 ? TagReplacer::Mode::All : TagReplacer::Mode::First;
  const size_t renderings = 1 + in.Byte() % 6;
  std::vector<std::string> rendered;
  for (size_t i = 0; i < renderings; ++i)
    rendered.push_back(fuzz::Pieces(in, fuzz::kTemplatePieces, 4));
  const std::string page = fuzz::Pieces(in, fuzz::kTemplatePieces, 120);
  const std::vector<std::string> tags = TemplateCommon::FindTags(page);
  if (tags.empty()) return 0;
  auto render = [&](size_t index) { return rendered[index % rendered.size()]; };
  const std::string got = TagReplacer(page, tags).Replace(render, mode);
  const std::string expected = TagReplacer::ReplaceNaive(page, tags, render, mode);
  fuzz::Check(got == expected, "Replace", page, got, expected);
  return 0;
}
