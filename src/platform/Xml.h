#pragma once
// XML documents over libxml2: loading a whole document (elements, attributes, text), a
// streaming reader for large files, and a writer that escapes values and encodes in a code page.
//
// Loading never touches the network, never loads an external entity or DTD and refuses a
// document that carries a document type declaration at all (no entity expansion). Every
// failure is a CmsError: libxml2's error number, source "Xml", its message with the file name
// and line in the description. Text goes in and out as UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Codepage.h"

namespace tavro::Xml {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

struct LoadOptions {
  // Read the bytes in this code page whatever the document declares; empty keeps the
  // declaration. A name of the GB2312 family ("gb2312", "GBK", "cp936") reads as GB18030, so a
  // file declared gb2312 that holds GBK characters is read right.
  std::string encoding;
  // Lift libxml2's limits on the size of one text node and the depth (large archives).
  bool huge = false;
};

// The encoding named by the XML declaration at the start of `head` (the first bytes of a
// document), as written; empty when there is none.
std::string DeclaredEncodingOf(std::string_view head);
// The first bytes of the file at path.
std::string ReadHead(const std::string& path, size_t bytes = 256);

// An element of a Document; valid while its document lives. A default Node is null.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }

  std::string Name() const;
  // The text of the element and everything inside it, concatenated.
  std::string Text() const;
  std::optional<std::string> Attribute(std::string_view name) const;
  std::string AttributeOr(std::string_view name, std::string_view fallback = {}) const;
  // Every attribute in document order.
  AttributeList Attributes() const;

  // Child elements; an empty name matches every element.
  Node FirstChild(std::string_view name = {}) const;
  Node NextSibling(std::string_view name = {}) const;
  std::vector<Node> Children(std::string_view name = {}) const;
  // Text() of the first child element of that name; empty when there is none.
  std::string ChildText(std::string_view name) const;
  Node Parent() const;

 private:
  friend class Document;
  explicit Node(void* node) : node_(node) {}
  void* node_ = nullptr;
};

class Document {
 public:
  static Document LoadFile(const std::string& path, const LoadOptions& options = {});
  // `name` appears in error messages.
  static Document LoadBytes(std::string_view bytes, const LoadOptions& options = {},
                            std::string_view name = "memory");

  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  Node Root() const;
  // The encoding the document declared (empty when none).
  std::string DeclaredEncoding() const;

 private:
  explicit Document(void* doc) : doc_(doc) {}
  void* doc_ = nullptr;
};

// Reads a document node by node without keeping it: memory stays flat however large the file.
//
//   Xml::StreamReader reader = Xml::StreamReader::OpenFile(path, {.encoding = "GB2312"});
//   while (reader.Next()) {
//     if (reader.Kind() == Xml::StreamReader::NodeKind::Start && reader.Name() == "Record") ...
//   }
class StreamReader {
 public:
  enum class NodeKind {
    Start,  // an element's start tag (also <a/>, see IsEmptyElement)
    End,    // an element's end tag (none follows <a/>)
    Text,   // text or CDATA inside an element
    Other,  // white space between elements, comments, processing instructions
  };

  static StreamReader OpenFile(const std::string& path, const LoadOptions& options = {});
  // The reader keeps its own copy of the bytes.
  static StreamReader OpenBytes(std::string_view bytes, const LoadOptions& options = {},
                                std::string_view name = "memory");

  StreamReader(StreamReader&& other) noexcept;
  StreamReader& operator=(StreamReader&& other) noexcept;
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader();

  // Moves to the next node; false at the end of the document. Ill-formed input fails with the
  // parser's error.
  bool Next();

  NodeKind Kind() const;
  // The element name (Start, End).
  std::string Name() const;
  // 0 for the root element.
  int Depth() const;
  // <a/>: a Start with no End.
  bool IsEmptyElement() const;
  // The text of a Text node.
  std::string Value() const;
  // The attributes of a Start, in document order.
  AttributeList Attributes() const;
  std::optional<std::string> Attribute(std::string_view name) const;

 private:
  struct State;
  explicit StreamReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// ---- Writing ----

// & < > " ' as entity references (ampersand first), a carriage return as &#13; (a parser would
// turn CR LF into LF); characters XML 1.0 cannot hold (control characters other than tab, line
// feed and carriage return, U+FFFE, U+FFFF) are left out and ill-formed UTF-8 is repaired.
std::string EscapeText(std::string_view text);
// EscapeText, and tab and line feed as &#9; &#10; too, so that an attribute value reads back
// exactly (a parser turns white space in attributes into blanks).
std::string EscapeAttribute(std::string_view text);
// True when the text is an XML name (without a colon: one plain local name).
bool IsName(std::string_view name);
// XML text (UTF-8) in the bytes of the code page, as Codepage::XmlEncoder writes it: a character
// the declared code page lacks becomes a decimal reference (&#NNNN;; inside CDATA the section is
// closed around it), which XML reads back as the character.
std::string Encode(std::string_view utf8, std::string_view codePage);

// For the files the system writes and reads again (archives, settings files, synchronisation
// documents): a character XML 1.0 cannot hold even as a reference (control characters other
// than tab, line feed and carriage return, U+FFFE, U+FFFF) is written as U+10FFFD followed by
// its six upper-case hex digits, and U+10FFFD itself the same way; RestoreForbidden undoes it.
// Run before escaping; the result holds XML characters only. Ill-formed UTF-8 is repaired.
std::string KeepForbidden(std::string_view text);
// Turns every U+10FFFD and six hex digits back into that character; a U+10FFFD without them is
// kept as it stands.
std::string RestoreForbidden(std::string_view text);

// Builds a document as text: elements, attributes and text escaped, names checked (an invalid
// name fails with 5), output in UTF-8 or in the bytes of the code page.
//
//   Xml::Writer w("GB2312");
//   w.Declaration().Start("Rules").Start("Rule").Attribute("ID", "3").Text("a<b").End().End();
//   Files::WriteBytes(path, w.Bytes());
class Writer {
 public:
  explicit Writer(std::string codePage = "UTF-8");

  const std::string& CodePage() const { return codePage_; }

  // <?xml version="1.0" encoding="..."?> with the code page's name in lower case (or `label`).
  Writer& Declaration(std::string_view label = {});
  Writer& Instruction(std::string_view target, std::string_view data);
  Writer& Start(std::string_view name);
  // Only right after Start (fails with 5 otherwise).
  Writer& Attribute(std::string_view name, std::string_view value);
  Writer& Text(std::string_view text);
  // Closes the innermost open element: "/>" when it got no content.
  Writer& End();
  // <name>text</name>
  Writer& Element(std::string_view name, std::string_view text);
  // Written as it stands (line breaks, pieces escaped by the caller).
  Writer& Raw(std::string_view utf8);

  // Open elements not yet ended.
  size_t OpenElements() const { return open_.size(); }
  // What was written so far.
  const std::string& Utf8() const;
  std::string Bytes() const;
  // Bytes() of what was written since the last Take, then forgotten: a large document can be
  // written to a file piece by piece. Open elements stay open.
  std::string TakeBytes();

 private:
  void CloseStartTag();
  std::string codePage_;
  Codepage::XmlEncoder encoder_;  // TakeBytes: CDATA state kept between pieces
  std::string text_;
  std::vector<std::string> open_;
  bool startTagOpen_ = false;
};

}  // namespace tavro::Xml
