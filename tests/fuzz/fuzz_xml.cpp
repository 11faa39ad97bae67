// The XML readers on raw bytes (whole documents and the streaming reader: no crash, errors only
// as CmsError), and the writer's escaping read back by the reader.
#include <string>

#include "FuzzInput.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Xml.h"

using namespace tavro;

namespace {

void Walk(const Xml::Node& node, int depth) {
  if (!node || depth > 200) return;
  (void)node.Name();
  (void)node.Attributes();
  for (const Xml::Node& child : node.Children()) Walk(child, depth + 1);
}

// What XML can hold of a text: repaired UTF-8 without the characters XML 1.0 leaves out.
std::string Storable(std::string_view bytes) {
  const std::string fixed = Codepage::FixUtf8(bytes);
  std::string out;
  for (size_t i = 0; i < fixed.size();) {
    const unsigned char c = fixed[i];
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string_view ch(fixed.data() + i, n);
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    const bool nonChar = ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF";
    if (!control && !nonChar) out += ch;
    i += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  if (mode % 3 == 0) {
    const std::string_view bytes = in.Rest();
    try {
      Walk(Xml::Document::LoadBytes(bytes).Root(), 0);
    } catch (const CmsError&) {
    }
    try {
      Xml::StreamReader reader = Xml::StreamReader::OpenBytes(bytes, {.encoding = "GB2312"});
      for (int i = 0; i < 100000 && reader.Next(); ++i) {
        (void)reader.Name();
        (void)reader.Value();
        (void)reader.Attributes();
      }
    } catch (const CmsError&) {
    }
    return 0;
  }
  const std::string attribute(in.Piece(80));
  const std::string text(in.Rest());
  const std::string codePage = mode % 3 == 1 ? "UTF-8" : "GB2312";
  Xml::Writer w(codePage);
  w.Declaration().Start("r").Attribute("v", attribute).Text(text).End();
  const std::string bytes = w.Bytes();
  // Our own documents are read with their code page named (the GB2312 family as GB18030).
  const Xml::Document doc = Xml::Document::LoadBytes(bytes, {.encoding = codePage});
  const std::string gotAttribute = doc.Root().AttributeOr("v");
  const std::string gotText = doc.Root().Text();
  // Characters the code page lacks go as numeric references and come back as themselves.
  fuzz::Check(gotAttribute == Storable(attribute), "attribute", attribute, gotAttribute,
              Storable(attribute));
  fuzz::Check(gotText == Storable(text), "text", text, gotText, Storable(text));
  return 0;
}
