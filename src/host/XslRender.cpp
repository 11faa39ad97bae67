/*
 * Applies XSL style sheets with libxslt and finds a document's style sheet instruction. Transform
 * reads the sheet file and parses the XML held in memory. It then applies the sheet under security
 * preferences that refuse file writes, folder creation and network access, and serialises the
 * result. Each libxml object sits in a unique_ptr with its own deleter, so a Raise at any step
 * frees what was built. Init runs first on every call.
 */
#include "host/XslRender.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <mutex>

#include "platform/CmsError.h"

namespace tavro::XslRender {

namespace {

void Quiet(void*, const char*, ...) {}

void Init() {
  // The parser is initialised once per process, but the quiet error handlers are set on each call
  // because they belong to the calling thread.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // The failures are reported as errors of their own; keep libxml off stderr (the handlers are
  // the calling thread's).
  xmlSetGenericErrorFunc(nullptr, Quiet);
  xsltSetGenericErrorFunc(nullptr, Quiet);
}

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct SheetFree {
  void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefsPtr p) const { xsltFreeSecurityPrefs(p); }
};
struct ContextFree {
  void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};

// NONET refuses network fetches while parsing, and NOCDATA merges CDATA sections into text nodes.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

}  // namespace

std::optional<std::string> StyleSheetOf(std::string_view xml) {
  size_t at = xml.find("<?xml-stylesheet");
  if (at == std::string_view::npos) return std::nullopt;
  size_t end = xml.find("?>", at);
  if (end == std::string_view::npos) return std::nullopt;
  // Only the first instruction counts, and href= must be followed directly by a quote:
  // `href="list.xsl"` gives list.xsl, while `href = "x"` gives nothing.
  std::string_view pi = xml.substr(at, end - at);
  size_t href = pi.find("href=");
  if (href == std::string_view::npos || href + 5 >= pi.size()) return std::nullopt;
  char quote = pi[href + 5];
  if (quote != '"' && quote != '\'') return std::nullopt;
  size_t close = pi.find(quote, href + 6);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(pi.substr(href + 6, close - href - 6));
}

std::string Transform(std::string_view xml, const std::string& xslFile) {
  Init();
  std::unique_ptr<xmlDoc, DocFree> sheetDoc(xmlReadFile(xslFile.c_str(), nullptr, kParseOptions));
  if (!sheetDoc) Raise(ErrNo::Template, "XslRender.Transform", "样式表无法读取：" + xslFile);
  std::unique_ptr<xsltStylesheet, SheetFree> sheet(xsltParseStylesheetDoc(sheetDoc.get()));
  if (!sheet) Raise(ErrNo::Template, "XslRender.Transform", "样式表有错误：" + xslFile);
  // The sheet takes over the document only when parsing succeeds; on failure sheetDoc still frees
  // it.
  sheetDoc.release();  // owned by the style sheet now

  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()),
                                                     "answer.xml", nullptr, kParseOptions));
  if (!doc) Raise(ErrNo::Template, "XslRender.Transform", "XML 文档无法解析");

  std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
  // Reading local files stays allowed, so sheets may use document() on local paths.
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  std::unique_ptr<xsltTransformContext, ContextFree> context(
      xsltNewTransformContext(sheet.get(), doc.get()));
  if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) {
    Raise(ErrNo::Template, "XslRender.Transform", "无法准备转换");
  }
  std::unique_ptr<xmlDoc, DocFree> result(
      xsltApplyStylesheetUser(sheet.get(), doc.get(), nullptr, nullptr, nullptr, context.get()));
  // A transformation can return a document after stopping on an error, so the context state is
  // checked too.
  if (!result || context->state != XSLT_STATE_OK) {
    Raise(ErrNo::Template, "XslRender.Transform", "转换失败：" + xslFile);
  }
  xmlChar* bytes = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&bytes, &length, result.get(), sheet.get()) != 0) {
    Raise(ErrNo::Template, "XslRender.Transform", "无法写出转换结果");
  }
  std::string out;
  // An empty result leaves bytes null and yields an empty string.
  if (bytes != nullptr) {
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    xmlFree(bytes);
  }
  return out;
}

}  // namespace tavro::XslRender
