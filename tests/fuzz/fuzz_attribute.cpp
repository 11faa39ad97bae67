// The attribute reader and the tag-name reader against their patterns.
#include <string>

#include "FuzzInput.h"
#include "Pieces.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "template/TemplateCommon.h"

using namespace tavro;
using namespace tavro::TemplateCommon;

namespace {

// The first opening tag up to its nearest "-->"; both checks look only inside it.
const Regex& Opening() {
  static const Regex r("<!--tavro:.*?-->", fuzz::Pattern::Caseless());
  return r;
}

void CheckAttribute(const char* attr, const std::string& text) {
  // A value runs lazily to the first quote not preceded by a backslash, so \' stays inside it; at
  // least one character must come before that quote.
  static const Regex a("a\\s*=\\s*'([\\S\\s]*?[^\\\\])'", fuzz::Pattern::Caseless());
  static const Regex x("x\\s*=\\s*'([\\S\\s]*?[^\\\\])'", fuzz::Pattern::Caseless());
  static const Regex ab("ab\\s*=\\s*'([\\S\\s]*?[^\\\\])'", fuzz::Pattern::Caseless());
  const Regex& pattern = attr[0] == 'x' ? x : attr[1] == 'b' ? ab : a;
  RegexMatch op, m;
  std::string expected;
  // Without an opening tag or the attribute, expected stays empty, which the reader must return
  // too; a found value is compared lowercased.
  if (Opening().FindFirst(text, op) && pattern.FindFirst(op.value, m))
    expected = Ascii::Lower(m.groups[0]);
  const std::string got = GetAttribute(attr, text);
  fuzz::Check(got == expected, attr, text, got, expected);
}

void CheckTagName(const std::string& text) {
  static const Regex name(":\\S+(?=[ ])|:\\S+(?=[/])|:\\S+(?=[-])", fuzz::Pattern::Caseless());
  RegexMatch op, m;
  const bool ok = Opening().FindFirst(text, op) && name.FindFirst(op.value, m);
  std::string expected;
  if (ok) {
    expected = m.value;
    // For "<!--tavro:ab-->" the dash alternative matches ":ab-", and cutting at the first dash
    // leaves ":ab".
    if (!expected.empty() && expected.back() == '-')
      expected = expected.substr(0, expected.find('-'));
    expected = Ascii::Lower(expected);
  }
  try {
    const std::string got = TagName(text);
    fuzz::Check(ok && got == expected, "TagName", text, got, expected);
  } catch (const CmsError& e) {
    // When no name matches, TagName must throw error number 5; a throw while a name did match
    // fails here because ok is true.
    fuzz::Check(!ok && e.Number() == 5, "TagName fails", text, e.what(), expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  std::string body = fuzz::Pieces(in, fuzz::kTemplatePieces, 60);
  std::erase(body, '\r');
  // \S of the engine is one UTF-8 character, of the reader one byte: keep the texts ASCII.
  std::erase_if(body, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // An even mode byte checks attributes in a self-closing tag, an odd one the tag name of a paired
  // opening.
  if (mode % 2 == 0) {
    const std::string text = "<!--tavro:T " + body + "/-->";
    for (const char* attr : {"a", "x", "ab"}) CheckAttribute(attr, text);
  } else {
    CheckTagName("<!--tavro:" + body + "-->");
  }
  return 0;
}
