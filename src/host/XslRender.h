#pragma once
// Server-side XSL transformation of the XML documents the list commands answer with.

#include <optional>
#include <string>
#include <string_view>

namespace tavro::XslRender {

// The href of the document's <?xml-stylesheet ...?> instruction; nothing when it has none.
std::optional<std::string> StyleSheetOf(std::string_view xml);

// Transforms the XML bytes (in the encoding they declare) with the style sheet file xslFile and
// answers the result serialised as the style sheet's output asks (the administration sheets ask
// for UTF-8 HTML). Fails with CmsError 9000 when either document cannot be read or the
// transformation fails. The style sheet may read local files only: no network, no writes.
std::string Transform(std::string_view xml, const std::string& xslFile);

}  // namespace tavro::XslRender
