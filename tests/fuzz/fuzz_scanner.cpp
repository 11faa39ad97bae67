// The tag scanner against the regular expressions the markup is defined by (structured input),
// and on raw bytes: no crash, every match inside the text.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Pieces.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "template/TemplateCommon.h"

using namespace tavro;
using namespace tavro::TemplateCommon;

namespace {

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "[" + x + "]";
  return s;
}

void CheckAgainstPatterns(const std::string& text) {
  // "." of the patterns stops at line ends; the scanner knows LF and CR the same way only when
  // the engine does, so CR is left out of the comparison's texts.
  static const Regex tags("<!--tavro:(.+?).*?-->[\\s\\S]*?<!--/tavro:\\1-->|<!--tavro:.+?/-->",
                          fuzz::Pattern::Caseless());
  static const Regex block("<!--tavro:(.+?).*?-->([\\s\\S]*?)<!--/tavro:\\1-->",
                           fuzz::Pattern::Caseless());
  static const Regex opening("<!--tavro:.*?-->", fuzz::Pattern::Caseless());
  std::vector<std::string> expected;
  for (const RegexMatch& m : tags.FindAll(text)) expected.push_back(m.value);
  fuzz::Check(FindTags(text) == expected, "FindTags", text, Joined(FindTags(text)),
              Joined(expected));
  const std::string stripped = block.ReplaceAll(text, "$2");
  fuzz::Check(StripBlock(text) == stripped, "StripBlock", text, StripBlock(text), stripped);
  RegexMatch first;
  const std::string open = opening.FindFirst(text, first) ? first.value : "";
  fuzz::Check(OpeningTag(text) == open, "OpeningTag", text, OpeningTag(text), open);
}

void CheckBounds(std::string_view text) {
  for (const TagMatch& m : ScanTags(text)) {
    if (m.position + m.length > text.size() ||
        (m.isBlock &&
         (m.innerPosition < m.position || m.innerPosition + m.innerLength > m.position + m.length)))
      fuzz::Check(false, "ScanTags bounds", text, "", "");
  }
  (void)StripBlock(text);
  (void)OpeningTag(text);
  try {
    (void)TagName(text);
  } catch (const CmsError& e) {
    if (e.Number() != 5) fuzz::Check(false, "TagName error number", text, e.what(), "5");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() % 4 == 0) {
    CheckBounds(in.Rest());
    return 0;
  }
  std::string text = fuzz::Pieces(in, fuzz::kTemplatePieces);
  // The engine reads the subject as UTF-8: keep the comparison to texts it reads the same.
  std::erase(text, '\r');
  CheckAgainstPatterns(text);
  CheckBounds(text);
  return 0;
}
