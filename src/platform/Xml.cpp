/*
 * Wraps libxml2 for reading XML into a Document whose Node handles walk elements, or piece by
 * piece through a StreamReader, and builds XML text with a Writer. Both readers pass through
 * InitOnce, ParseOptions and EncodingOf, and collect the first error in an ErrorSink that is
 * raised as a CmsError with the document's name. Any document type declaration is refused. The
 * Writer appends escaped UTF-8 to one string and encodes it into its code page when the bytes are
 * taken; KeepForbidden and RestoreForbidden carry characters XML cannot hold through that text.
 */
#include "platform/Xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace tavro::Xml {

namespace {

const char* kSource = "Xml";

// The pointer is valid only while s lives and is unchanged.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// A null libxml2 string gives "".
std::string Str(const xmlChar* s) { return s ? std::string(C(s)) : std::string(); }

// Takes ownership of a string libxml2 allocated.
std::string Owned(xmlChar* s) {
  std::string out = Str(s);
  if (s) xmlFree(s);
  return out;
}

// libxml2's name of the GB2312 family read the way Codepage::ToUtf8 reads it: as GB18030, with
// GBK's one-byte euro sign, invalid bytes as U+FFFD (counted by Codepage::Replacements).
constexpr const char* kGbReader = "TAVRO-GB18030";

// Encoding input callback for kGbReader: decodes as much of in as fits in out and reports the
// bytes used and written through inlen and outlen. Fewer than four bytes of room could not hold a
// full UTF-8 character, so it then reports nothing done.
int ReadGb(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (*outlen < 4 || *inlen <= 0) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  size_t written = 0;
  const size_t used = Codepage::DecodeSome(
      std::string_view(reinterpret_cast<const char*>(in), static_cast<size_t>(*inlen)), "GB18030",
      reinterpret_cast<char*>(out), static_cast<size_t>(*outlen), written, false);
  *inlen = static_cast<int>(used);
  *outlen = static_cast<int>(written);
  return *outlen;
}

// Runs once per process, whichever thread parses first; the handler is registered under kGbReader
// so that EncodingOf can name it.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlNewCharEncodingHandler(kGbReader, &ReadGb, nullptr);  // registered for good
  });
}

// An encoding given by the caller overrides the document's declaration (XML_PARSE_IGNORE_ENC);
// CDATA sections arrive as plain text nodes.
int ParseOptions(const LoadOptions& options) {
  // No network, no DTD loading, no entity substitution; errors collected, not printed.
  int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  if (options.huge) flags |= XML_PARSE_HUGE;
  if (!options.encoding.empty()) flags |= XML_PARSE_IGNORE_ENC;
  return flags;
}

// The iconv name libxml2 reads the bytes with; nullptr keeps the declaration.
std::string EncodingOf(const LoadOptions& options) {
  // Without an encoding in the options, the declaration or libxml2's detection decides; GB18030 is
  // routed to the reader registered in InitOnce.
  if (options.encoding.empty()) return {};
  const std::string decoder = Codepage::DecoderName(options.encoding);
  return decoder == "GB18030" ? kGbReader : decoder;
}

// The first error libxml2 reports during one parse.
struct ErrorSink {
  bool failed = false;
  int code = 0;
  int line = 0;
  std::string message;

  // Keeps only the first error at level XML_ERR_ERROR or above, so warnings and follow-on errors
  // do not replace it; trailing line feeds and spaces are trimmed.
  void Take(const xmlError* error) {
    if (failed || error == nullptr || error->level < XML_ERR_ERROR) return;
    failed = true;
    code = error->code;
    line = error->line;
    message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
  }
  [[noreturn]] void Raise(std::string_view name) const {
    std::string description = message.empty() ? "XML 文档格式错误" : message;
    description += " (" + std::string(name);
    if (line > 0) description += ", line " + std::to_string(line);
    description += ")";
    tavro::Raise(code != 0 ? code : XML_ERR_DOCUMENT_EMPTY, kSource, description);
  }
};

void CollectError(void* userData, xmlErrorPtr error) {
  static_cast<ErrorSink*>(userData)->Take(error);
}

[[noreturn]] void RaiseDoctype(std::string_view name) {
  tavro::Raise(XML_ERR_ENTITY_PE_INTERNAL, kSource,
               "XML 文档不能带文档类型声明 (" + std::string(name) + ")");
}

// Stops the parse at a document type declaration, before any entity is declared or used;
// ctxt->_private points at the flag that says so.
void RefuseInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  // wellFormed = 0 ensures that any document libxml2 still returns is discarded in Parse.
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

struct CtxtDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Sets the calling thread's structured error handler for one parse.
class ErrorScope {
 public:
  // Saves the handler libxml2 holds and puts it back on destruction, also when a Raise throws;
  // declared after its sink in Parse, it is destroyed first, so the handler never outlives the
  // sink.
  explicit ErrorScope(ErrorSink& sink)
      : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(&sink, &CollectError);
  }
  ~ErrorScope() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  xmlStructuredErrorFunc previous_;
  void* previousContext_;
};

xmlDocPtr Parse(bool fromFile, const std::string& pathOrBytes, const LoadOptions& options,
                std::string_view name) {
  InitOnce();
  // The context is freed on every path, including the raises below.
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) tavro::Raise(7, kSource, "内存不足");
  bool doctype = false;
  // _private points at a local, which stays valid because the context is used only inside this
  // call.
  ctxt->_private = &doctype;
  ctxt->sax->internalSubset = &RefuseInternalSubset;

  ErrorSink sink;
  ErrorScope scope(sink);
  // encoding must outlive the read call, since enc points into it.
  const std::string encoding = EncodingOf(options);
  const char* enc = encoding.empty() ? nullptr : encoding.c_str();
  xmlDocPtr doc = nullptr;
  if (fromFile) {
    doc = xmlCtxtReadFile(ctxt.get(), pathOrBytes.c_str(), enc, ParseOptions(options));
  } else {
    // xmlCtxtReadMemory takes an int length.
    if (pathOrBytes.size() > static_cast<size_t>(INT_MAX)) {
      tavro::Raise(XML_ERR_NO_MEMORY, kSource, "XML 文档太大");
    }
    doc = xmlCtxtReadMemory(ctxt.get(), pathOrBytes.data(), static_cast<int>(pathOrBytes.size()),
                            nullptr, enc, ParseOptions(options));
  }
  // A document is dropped when the parse met a doctype, lost well-formedness or reported an error,
  // even though libxml2 returned it.
  if (doc != nullptr && (doctype || !ctxt->wellFormed || sink.failed)) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  // A doctype is reported before any other error.
  if (doctype) RaiseDoctype(name);
  if (doc == nullptr) {
    // When no error reached the sink, the context's last error is used; if that is null too, Raise
    // falls back to its generic message.
    if (!sink.failed) sink.Take(xmlCtxtGetLastError(ctxt.get()));
    sink.Raise(name);
  }
  // The caller owns the document; Document frees it.
  return doc;
}

// An empty name matches every element; text, comment and other node kinds never match.
bool NameMatches(xmlNodePtr node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE &&
         (name.empty() || std::string_view(C(node->name)) == name);
}

xmlNodePtr NextElement(xmlNodePtr node, std::string_view name) {
  for (; node != nullptr; node = node->next) {
    if (NameMatches(node, name)) return node;
  }
  return nullptr;
}

// ---- Writing ----

// Appends the escaped text; attribute values also protect tab and line feed.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  // Ill-formed UTF-8 is repaired first; an empty fixed means the text is used as it stands.
  const std::string fixed = Codepage::IsValidUtf8(text) ? std::string() : Codepage::FixUtf8(text);
  const std::string_view in = fixed.empty() ? text : std::string_view(fixed);
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // A carriage return always becomes a character reference so line-end handling cannot drop it;
    // in attributes line feed and tab do too, since attribute value normalisation would turn them
    // into spaces.
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      case '\r':
        out += "&#13;";
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        continue;
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    // The remaining control characters below 0x20 are dropped.
    if (u < 0x20) continue;  // not an XML 1.0 character
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (u == 0xEF && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(in[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out += c;
  }
}

void CheckName(std::string_view name) {
  if (!IsName(name)) {
    tavro::Raise(ErrNo::InvalidArgument, kSource, "不是有效的 XML 名称：" + std::string(name));
  }
}

}  // namespace

// Reads the encoding pseudo-attribute of an XML declaration after an optional BOM, e.g. <?xml
// version="1.0" encoding = 'gb2312'?> gives "gb2312". The search stops at "?>", and text without a
// declaration, an encoding or a matching quote gives "".
std::string DeclaredEncodingOf(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  if (head.substr(0, 5) != "<?xml") return {};
  head = head.substr(0, head.find("?>"));
  const size_t at = head.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t pos = at + 8;
  while (pos < head.size() && Ascii::IsBlank(head[pos])) ++pos;
  if (pos >= head.size() || head[pos] != '=') return {};
  ++pos;
  while (pos < head.size() && Ascii::IsBlank(head[pos])) ++pos;
  if (pos >= head.size() || (head[pos] != '"' && head[pos] != '\'')) return {};
  const size_t end = head.find(head[pos], pos + 1);
  if (end == std::string_view::npos) return {};
  return std::string(head.substr(pos + 1, end - pos - 1));
}

// Returns at most bytes bytes from the start of the file, fewer for a short file, and "" when it
// cannot be opened.
std::string ReadHead(const std::string& path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// ---- Node ----

std::string Node::Name() const {
  // A null Node gives empty results from every accessor.
  return node_ ? Str(static_cast<xmlNodePtr>(node_)->name) : std::string();
}

// xmlNodeGetContent joins the text of all descendants, and the string it allocates is freed by
// Owned.
std::string Node::Text() const {
  return node_ ? Owned(xmlNodeGetContent(static_cast<xmlNodePtr>(node_))) : std::string();
}

std::optional<std::string> Node::Attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  const std::string n(name);
  auto* node = static_cast<xmlNodePtr>(node_);
  // xmlHasProp tells an absent attribute from an empty one, so only absence gives nullopt.
  if (!xmlHasProp(node, X(n))) return std::nullopt;
  return Owned(xmlGetProp(node, X(n)));
}

std::string Node::AttributeOr(std::string_view name, std::string_view fallback) const {
  std::optional<std::string> value = Attribute(name);
  return value ? *value : std::string(fallback);
}

AttributeList Node::Attributes() const {
  AttributeList out;
  if (!node_) return out;
  auto* node = static_cast<xmlNodePtr>(node_);
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    // The value is rebuilt from the attribute's child nodes and freed after copying.
    out.emplace_back(Str(a->name), Owned(xmlNodeListGetString(node->doc, a->children, 1)));
  }
  return out;
}

Node Node::FirstChild(std::string_view name) const {
  if (!node_) return Node();
  // Skips non-element children, and with a name also elements of other names.
  return Node(NextElement(static_cast<xmlNodePtr>(node_)->children, name));
}

Node Node::NextSibling(std::string_view name) const {
  if (!node_) return Node();
  return Node(NextElement(static_cast<xmlNodePtr>(node_)->next, name));
}

std::vector<Node> Node::Children(std::string_view name) const {
  std::vector<Node> out;
  // Walks siblings with the same filter, so an empty name lists every child element in order.
  for (Node n = FirstChild(name); n; n = n.NextSibling(name)) out.push_back(n);
  return out;
}

// "" when no such child exists.
std::string Node::ChildText(std::string_view name) const { return FirstChild(name).Text(); }

Node Node::Parent() const {
  if (!node_) return Node();
  xmlNodePtr parent = static_cast<xmlNodePtr>(node_)->parent;
  // The root's parent is the document node, which is not an element, so the root gets a null Node.
  return Node(parent && parent->type == XML_ELEMENT_NODE ? parent : nullptr);
}

// ---- Document ----

Document Document::LoadFile(const std::string& path, const LoadOptions& options) {
  return Document(Parse(true, path, options, path));
}

Document Document::LoadBytes(std::string_view bytes, const LoadOptions& options,
                             std::string_view name) {
  // Copied because Parse takes a std::string; the copy lasts only for the parse.
  return Document(Parse(false, std::string(bytes), options, name));
}

// The moved-from Document holds nothing, so it frees nothing.
Document::Document(Document&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }

// A self-move is ignored; otherwise the current document is freed before taking the other's.
Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    if (doc_) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
    doc_ = other.doc_;
    other.doc_ = nullptr;
  }
  return *this;
}

Document::~Document() {
  if (doc_) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

Node Document::Root() const {
  return Node(doc_ ? xmlDocGetRootElement(static_cast<xmlDocPtr>(doc_)) : nullptr);
}

// The encoding libxml2 recorded for the document; "" when it has none.
std::string Document::DeclaredEncoding() const {
  return doc_ ? Str(static_cast<xmlDocPtr>(doc_)->encoding) : std::string();
}

// ---- StreamReader ----

struct StreamReader::State {
  // Held on the heap by StreamReader, so the sink's address stays fixed when the reader is moved
  // and the registered handler keeps pointing at it.
  xmlTextReaderPtr reader = nullptr;
  // Kept next to the reader so the buffer it reads from lives as long as it does.
  std::string bytes;  // OpenBytes: the document the reader reads from
  std::string name;
  ErrorSink sink;
  ~State() {
    if (reader) xmlFreeTextReader(reader);
  }
};

namespace {

void ReaderError(void* arg, xmlErrorPtr error) { static_cast<ErrorSink*>(arg)->Take(error); }

}  // namespace

StreamReader::StreamReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
StreamReader::StreamReader(StreamReader&& other) noexcept = default;
StreamReader& StreamReader::operator=(StreamReader&& other) noexcept = default;
StreamReader::~StreamReader() = default;

// The ErrorScope covers only opening; afterwards errors reach the sink through the reader's own
// handler. A null reader without a collected error is reported as a file that could not be read.
StreamReader StreamReader::OpenFile(const std::string& path, const LoadOptions& options) {
  InitOnce();
  auto state = std::make_unique<State>();
  state->name = path;
  const std::string encoding = EncodingOf(options);
  ErrorScope scope(state->sink);
  state->reader = xmlReaderForFile(path.c_str(), encoding.empty() ? nullptr : encoding.c_str(),
                                   ParseOptions(options));
  if (!state->reader) {
    if (!state->sink.failed) {
      tavro::Raise(XML_IO_LOAD_ERROR, kSource, "无法读取 XML 文件 (" + path + ")");
    }
    state->sink.Raise(path);
  }
  xmlTextReaderSetStructuredErrorHandler(state->reader, &ReaderError, &state->sink);
  return StreamReader(std::move(state));
}

StreamReader StreamReader::OpenBytes(std::string_view bytes, const LoadOptions& options,
                                     std::string_view name) {
  InitOnce();
  // xmlReaderForMemory takes an int length.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    tavro::Raise(XML_ERR_NO_MEMORY, kSource, "XML 文档太大");
  }
  auto state = std::make_unique<State>();
  state->bytes = std::string(bytes);
  state->name = std::string(name);
  const std::string encoding = EncodingOf(options);
  ErrorScope scope(state->sink);
  state->reader =
      xmlReaderForMemory(state->bytes.data(), static_cast<int>(state->bytes.size()), nullptr,
                         encoding.empty() ? nullptr : encoding.c_str(), ParseOptions(options));
  if (!state->reader) state->sink.Raise(state->name);
  xmlTextReaderSetStructuredErrorHandler(state->reader, &ReaderError, &state->sink);
  return StreamReader(std::move(state));
}

// Once an error has been seen, every later call raises it again. A negative result or a fresh
// error raises; 0 means the end of the document. A doctype is refused as soon as the reader
// reaches it.
bool StreamReader::Next() {
  State& s = *state_;
  if (s.sink.failed) s.sink.Raise(s.name);
  const int r = xmlTextReaderRead(s.reader);
  if (r < 0 || s.sink.failed) {
    // When the handler saw nothing, libxml2's last error of this thread is used.
    if (!s.sink.failed) s.sink.Take(xmlGetLastError());
    s.sink.Raise(s.name);
  }
  if (r == 0) return false;
  if (xmlTextReaderNodeType(s.reader) == XML_READER_TYPE_DOCUMENT_TYPE) RaiseDoctype(s.name);
  return true;
}

// Whitespace, comments, processing instructions and end of document all come out as Other.
StreamReader::NodeKind StreamReader::Kind() const {
  switch (xmlTextReaderNodeType(state_->reader)) {
    case XML_READER_TYPE_ELEMENT:
      return NodeKind::Start;
    case XML_READER_TYPE_END_ELEMENT:
      return NodeKind::End;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
      return NodeKind::Text;
    default:
      return NodeKind::Other;
  }
}

// The reader owns these strings only until the next read, so they are copied.
std::string StreamReader::Name() const { return Str(xmlTextReaderConstName(state_->reader)); }

int StreamReader::Depth() const { return xmlTextReaderDepth(state_->reader); }

bool StreamReader::IsEmptyElement() const {
  return xmlTextReaderIsEmptyElement(state_->reader) == 1;
}

std::string StreamReader::Value() const { return Str(xmlTextReaderConstValue(state_->reader)); }

// Walks the attributes with the reader's cursor and moves it back to the element, so Kind, Name
// and Depth still describe the element afterwards.
AttributeList StreamReader::Attributes() const {
  AttributeList out;
  xmlTextReaderPtr r = state_->reader;
  if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) return out;
  if (xmlTextReaderMoveToFirstAttribute(r) == 1) {
    do {
      out.emplace_back(Str(xmlTextReaderConstName(r)), Str(xmlTextReaderConstValue(r)));
    } while (xmlTextReaderMoveToNextAttribute(r) == 1);
    xmlTextReaderMoveToElement(r);
  }
  return out;
}

std::optional<std::string> StreamReader::Attribute(std::string_view name) const {
  xmlTextReaderPtr r = state_->reader;
  // Only element nodes have attributes here; other nodes give nullopt.
  if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) return std::nullopt;
  const std::string n(name);
  xmlChar* value = xmlTextReaderGetAttribute(r, X(n));
  if (!value) return std::nullopt;
  return Owned(value);
}

// ---- Writing ----

std::string EscapeText(std::string_view text) {
  std::string out;
  // Reserves an extra eighth for entity references.
  out.reserve(text.size() + text.size() / 8);
  AppendEscaped(out, text, false);
  return out;
}

std::string EscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendEscaped(out, text, true);
  return out;
}

// Colons are refused, so only names without a prefix pass; the bytes must be valid UTF-8 before
// libxml2 checks the NCName rules.
bool IsName(std::string_view name) {
  if (name.empty() || name.find(':') != std::string_view::npos || !Codepage::IsValidUtf8(name)) {
    return false;
  }
  const std::string n(name);
  return xmlValidateNCName(X(n), 0) == 0;
}

std::string Encode(std::string_view utf8, std::string_view codePage) {
  return Codepage::XmlFromUtf8(utf8, codePage);
}

namespace {

// A private-use code point marks a kept character; the mark is followed by six upper-case hex
// digits.
constexpr char32_t kKeepMark = 0x10FFFD;
constexpr std::string_view kKeepMarkUtf8 = "\xF4\x8F\xBF\xBD";

// The Char production of XML 1.0: tab, line feed, carriage return and the ranges shown.
bool IsXmlCharacter(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Upper case only, matching the %06X that KeepForbidden writes.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Replaces each character XML 1.0 cannot hold with the mark and its code as six hex digits, e.g.
// U+0001 becomes the mark followed by "000001". A literal U+10FFFD is written the same way, so
// RestoreForbidden can tell it from a mark.
std::string KeepForbidden(std::string_view text) {
  const std::string fixed = Codepage::IsValidUtf8(text) ? std::string() : Codepage::FixUtf8(text);
  const std::string_view in = fixed.empty() ? text : std::string_view(fixed);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    char32_t cp = c;
    size_t n = 1;
    // Lead bytes give the length; the decoding relies on the input being valid UTF-8 after the
    // repair above.
    if (c >= 0xC0) {
      n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    }
    if (cp == kKeepMark || !IsXmlCharacter(cp)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(cp));
      out += kKeepMarkUtf8;
      out += hex;
    } else {
      out.append(in.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string RestoreForbidden(std::string_view text) {
  // Text without the mark is returned unchanged.
  if (text.find(kKeepMarkUtf8) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t at = text.find(kKeepMarkUtf8); at != std::string_view::npos;
       at = text.find(kKeepMarkUtf8, i)) {
    out.append(text.substr(i, at - i));
    const size_t digits = at + kKeepMarkUtf8.size();
    uint32_t cp = 0;
    // Six hex digits must follow, and the code must be a Unicode scalar value: at most 0x10FFFF
    // and not a surrogate.
    bool ok = digits + 6 <= text.size();
    for (size_t k = 0; ok && k < 6; ++k) {
      const int v = HexValue(text[digits + k]);
      ok = v >= 0;
      cp = cp * 16 + static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    ok = ok && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      Codepage::AppendUtf8(out, cp);
      i = digits + 6;
    } else {  // not one this writer made: kept as it stands
      out.append(kKeepMarkUtf8);
      i = digits;
    }
  }
  out.append(text.substr(i));
  return out;
}

Writer::Writer(std::string codePage) : codePage_(std::move(codePage)), encoder_(codePage_) {}

// A start tag is left open after its name so Attribute can extend it; every other writing call
// closes it first.
void Writer::CloseStartTag() {
  if (startTagOpen_) {
    text_ += '>';
    startTagOpen_ = false;
  }
}

Writer& Writer::Declaration(std::string_view label) {
  CloseStartTag();
  // Defaults to the code page's name in lower case, e.g. "GB2312" gives encoding="gb2312".
  const std::string name = label.empty() ? Ascii::Lower(codePage_) : std::string(label);
  text_ += "<?xml version=\"1.0\" encoding=\"" + EscapeAttribute(name) + "\"?>";
  return *this;
}

Writer& Writer::Instruction(std::string_view target, std::string_view data) {
  CheckName(target);
  // data is written without escaping; only "?>", which would end the instruction early, is
  // refused.
  if (data.find("?>") != std::string_view::npos) {
    tavro::Raise(ErrNo::InvalidArgument, kSource, "处理指令不能含有 ?>");
  }
  CloseStartTag();
  text_ += "<?";
  text_ += target;
  if (!data.empty()) {
    text_ += ' ';
    text_ += data;
  }
  text_ += "?>";
  return *this;
}

Writer& Writer::Start(std::string_view name) {
  CheckName(name);
  CloseStartTag();
  text_ += '<';
  text_ += name;
  // The name goes on the stack that End pops to write the matching closing tag.
  open_.emplace_back(name);
  startTagOpen_ = true;
  return *this;
}

Writer& Writer::Attribute(std::string_view name, std::string_view value) {
  CheckName(name);
  // Valid only straight after Start, before any text or child closes the start tag.
  if (!startTagOpen_) {
    tavro::Raise(ErrNo::InvalidArgument, kSource, "属性只能紧跟在元素开始之后");
  }
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
  AppendEscaped(text_, value, true);
  text_ += '"';
  return *this;
}

Writer& Writer::Text(std::string_view text) {
  CloseStartTag();
  AppendEscaped(text_, text, false);
  return *this;
}

Writer& Writer::End() {
  if (open_.empty()) tavro::Raise(ErrNo::InvalidArgument, kSource, "没有打开的元素");
  // An element with nothing after its start tag is written as "<name />".
  if (startTagOpen_) {
    text_ += " />";
    startTagOpen_ = false;
  } else {
    text_ += "</" + open_.back() + ">";
  }
  open_.pop_back();
  return *this;
}

Writer& Writer::Element(std::string_view name, std::string_view text) {
  Start(name);
  // Closing the start tag here makes even empty text give "<name></name>" rather than "<name />".
  CloseStartTag();
  AppendEscaped(text_, text, false);
  return End();
}

Writer& Writer::Raw(std::string_view utf8) {
  CloseStartTag();
  // Appended without escaping or checking.
  text_ += utf8;
  return *this;
}

const std::string& Writer::Utf8() const { return text_; }

// Encodes the whole text and leaves it in place, so calling it again gives the same bytes.
std::string Writer::Bytes() const { return Encode(text_, codePage_); }

// Takes the bytes through encoder_ and clears only the text; the open element stack stays, so
// writing can go on and later output taken in further pieces.
std::string Writer::TakeBytes() {
  std::string bytes = encoder_.Encode(text_);
  text_.clear();
  return bytes;
}

}  // namespace tavro::Xml
