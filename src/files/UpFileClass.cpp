/*
 * Splits a multipart/form-data request body into text fields and files for the upload receiver.
 * GetData checks the announced size against the limit, takes the body from the host (shared, or
 * read whole) and hands it to Parse. Parse works in three passes: it cuts the body into raw parts
 * at the boundary line, picks the form's character set from any "_charset_" part, and only then
 * decodes each part's names and text. File parts are never copied: each FileInfoClass records a
 * start and size inside the shared body that body_ keeps alive. The UploadParts helpers parse
 * header lines and parameters and decode text.
 */
#include "files/UpFileClass.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "site/Site.h"

namespace tavro {

namespace {

// Source named in every error raised while parsing, whichever entry point (GetData or either
// Parse) was called.
constexpr const char* kSource = "UpFileClass.GetData()";

// Raises an input error with the given detail appended and never returns, so a call can end a
// branch with no return after it.
[[noreturn]] void Malformed(const std::string& what) {
  Raise(ErrNo::Input, kSource, "上传的数据格式不正确：" + what);
}

// Works like string_view::find, but with a Boyer-Moore-Horspool searcher that can skip ahead over
// file bytes when looking for a long delimiter. A start past the end yields npos instead of
// forming an out-of-range iterator.
size_t Find(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  auto it = std::search(hay.begin() + from, hay.end(),
                        std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return it == hay.end() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
}

// A charset name counts only when it is non-empty and known to Codepage. An error thrown while
// checking is treated as unknown, so the caller falls through to its next choice.
bool Known(std::string_view name) {
  try {
    return !name.empty() && Codepage::IsKnown(name);
  } catch (const CmsError&) {
    return false;
  }
}

}  // namespace

namespace UploadParts {

std::optional<std::string> HeaderParam(std::string_view header, std::string_view param) {
  // Scanning starts at the first ';', so the header's own value is never taken as a parameter; a
  // header with no ';' has no parameters at all.
  size_t pos = header.find(';');  // parameters follow the value ("form-data")
  while (pos != std::string_view::npos && pos < header.size()) {
    ++pos;
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
    // Each pass reads one parameter: skip blanks, then find '=' or ';', whichever comes first.
    // Example: for `form-data; name="a"; filename="b.jpg"` the first pass reads key name and value
    // a, and leaves pos on the ';' before filename.
    const size_t eq = header.find_first_of("=;", pos);
    if (eq == std::string_view::npos) break;
    if (header[eq] == ';') {  // a parameter without a value
      pos = eq;
      continue;
    }
    const std::string_view key = Ascii::TrimSpaces(header.substr(pos, eq - pos));
    std::string value;
    size_t next;
    // A quoted value runs to the next quote. When the quote is never closed, the value takes the
    // rest of the header, and next becomes npos, which ends the loop.
    if (eq + 1 < header.size() && header[eq + 1] == '"') {
      const size_t close = header.find('"', eq + 2);
      value = std::string(header.substr(
          eq + 2, close == std::string_view::npos ? std::string_view::npos : close - eq - 2));
      next = close == std::string_view::npos ? close : header.find(';', close);
    } else {
      // A bare value runs to the next ';' and is trimmed; the last parameter runs to the end of
      // the header.
      next = header.find(';', eq + 1);
      value = std::string(Ascii::TrimSpaces(header.substr(
          eq + 1, next == std::string_view::npos ? std::string_view::npos : next - eq - 1)));
    }
    // The first parameter with a matching name wins; later duplicates are never read.
    if (Ascii::EqualsNoCase(key, param)) return value;
    pos = next;
  }
  return std::nullopt;
}

// Walks the header block on CR LF. The first line whose name before ':' matches, trimmed and in
// any case, gives the trimmed rest of that line. Lines with no ':' are skipped.
std::string HeaderValue(std::string_view block, std::string_view header) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        Ascii::EqualsNoCase(Ascii::TrimSpaces(line.substr(0, colon)), header)) {
      return std::string(Ascii::TrimSpaces(line.substr(colon + 1)));
    }
    // The block stops before the blank line, so its last line has no CR LF; start then passes the
    // size and the loop ends.
    start = end + 2;
  }
  return {};
}

// Order of choice: the first _charset_ field that names a known charset, then the charset
// parameter of contentType, then codePage, which is returned without any check.
std::string FormCharset(const std::vector<std::pair<std::string, std::string>>& fields,
                        std::string_view contentType, const std::string& codePage) {
  for (const auto& [name, value] : fields) {
    if (Ascii::EqualsNoCase(name, "_charset_") && Known(value)) return value;
  }
  const std::string declared = HeaderParam(contentType, "charset").value_or("");
  if (Known(declared)) return declared;
  return codePage;
}

// A conversion that fails in the chosen charset is retried as GB18030; an error raised by that
// retry passes on to the caller.
std::string Text(std::string_view bytes, const std::string& charset) {
  try {
    return Codepage::ToUtf8(bytes, charset);
  } catch (const CmsError&) {
    return Codepage::ToUtf8(bytes, "GB18030");
  }
}

}  // namespace UploadParts

// An absent field reads as "", the same as a field that was sent empty.
std::string UpFileClass::FormText(std::string_view name) const {
  const std::string* value = Form.Find(name);
  return value ? *value : std::string();
}

// On success Err is left as it was. Err 1 and 2 return before anything is read, leaving Form and
// File as they were.
void UpFileClass::GetData(int64_t maxSize) {
  Request& request = objSC_->Req();
  // TotalBytes is the size the request announced. It is made signed so that 0 or less means no
  // body and the comparison with maxSize holds. Example: maxSize 1000 with 1500 announced sets Err
  // 2.
  const int64_t total = static_cast<int64_t>(request.TotalBytes());
  if (total <= 0) {
    Err = 1;
    return;
  }
  if (maxSize > 0 && total > maxSize) {
    Err = 2;
    return;
  }
  // The body is shared when the host holds it whole (a large one stays in its temporary file).
  std::shared_ptr<const BodyBytes> body = request.WholeBody();
  // Otherwise the whole announced size is read into a new buffer, and Parse takes it as the
  // complete body.
  if (!body) body = BodyBytes::Of(request.BinaryRead(static_cast<size_t>(total)));
  Parse(std::move(body));
}

void UpFileClass::Parse(std::shared_ptr<const BodyBytes> body) {
  std::string contentType;
  // Without onLoad there is no context, so Content-Type is empty and only _charset_ or the site
  // code page can choose the charset.
  if (objSC_ != nullptr) contentType = objSC_->Req().ServerVariable("CONTENT_TYPE");
  Parse(std::move(body), contentType, Site::CodePage());
}

void UpFileClass::Parse(std::shared_ptr<const BodyBytes> body, std::string_view contentType,
                        const std::string& codePage) {
  // body_ keeps the bytes alive for the views into data below and for every file info that shares
  // it. Form and File are cleared so that a second parse does not mix in the entries of the first.
  body_ = std::move(body);
  Form.Clear();
  File.Clear();
  const std::string_view data = body_->View();
  // The parts as sent; their text is decoded once the form's character set is known (its
  // "_charset_" field may come after the file).
  struct RawPart {
    std::string_view block;
    size_t start = 0;
    size_t size = 0;
  };
  std::vector<RawPart> raw;
  // The boundary is the first line.
  const size_t lineEnd = data.find("\r\n");
  if (lineEnd == std::string_view::npos || lineEnd < 3 || data.substr(0, 2) != "--") {
    Malformed("没有分隔行");
  }
  const std::string delimiter = "\r\n" + std::string(data.substr(0, lineEnd));
  size_t p = lineEnd + 2;
  for (;;) {
    // A part is its headers up to the blank line, then its content up to the next occurrence of
    // the delimiter.
    const size_t headerEnd = Find(data, "\r\n\r\n", p);
    if (headerEnd == std::string_view::npos) Malformed("段落没有结束的空行");
    const size_t d = headerEnd + 4;
    const size_t q = Find(data, delimiter, d);
    if (q == std::string_view::npos) Malformed("缺少分隔行");
    // Only offsets are kept here, and nothing is decoded yet. Example: headers from p=50 ending at
    // 120 give content starting at 124 and running up to q.
    raw.push_back({data.substr(p, headerEnd - p), d, q - d});
    // After the delimiter: "--" closes the body, CR LF starts the next part.
    const size_t after = q + delimiter.size();
    // Bytes after the closing "--" are ignored; a body that lacks it fails on a later search.
    if (data.substr(after, 2) == "--") break;
    if (data.substr(after, 2) != "\r\n") Malformed("分隔行后的内容不正确");
    p = after + 2;
  }

  // "_charset_" is ASCII in every character set a browser sends.
  std::vector<std::pair<std::string, std::string>> charsetFields;
  // First pass: only text parts named _charset_ (not file parts). Up to 64 bytes of content,
  // trimmed, are taken as the candidate charset name.
  for (const RawPart& part : raw) {
    const std::string disposition = UploadParts::HeaderValue(part.block, "Content-Disposition");
    const auto name = UploadParts::HeaderParam(disposition, "name");
    if (name && Ascii::EqualsNoCase(*name, "_charset_") &&
        !UploadParts::HeaderParam(disposition, "filename")) {
      charsetFields.emplace_back(
          *name,
          std::string(Ascii::TrimSpaces(data.substr(part.start, std::min<size_t>(part.size, 64)))));
    }
  }
  const std::string charset = UploadParts::FormCharset(charsetFields, contentType, codePage);

  // Second pass: Content-Disposition is decoded before its parameters are read, so non-ASCII field
  // and file names come out as UTF-8.
  for (const RawPart& part : raw) {
    const std::string disposition =
        UploadParts::Text(UploadParts::HeaderValue(part.block, "Content-Disposition"), charset);
    const auto name = UploadParts::HeaderParam(disposition, "name");
    const auto sentName = UploadParts::HeaderParam(disposition, "filename");
    const std::string partType = UploadParts::HeaderValue(part.block, "Content-Type");
    // A part with both name and filename is a file, even when filename is empty. A part with no
    // name is dropped.
    if (name && sentName) {
      // A file field sent twice fails the whole parse, while repeated text fields are joined
      // below.
      if (File.Has(*name)) Raise(ErrNo::Input, kSource, "同一个文件字段发送了两次：" + *name);
      FileInfoClass info;
      info.formName = *name;
      // A full client path is split at the last '\' or '/'. Example: "C:\pics\a.b.jpg" gives
      // filePath "C:\pics\", FileName "a.b.jpg" and fileExt "jpg". A name with no dot gets the
      // whole name as its extension.
      const size_t cut = sentName->find_last_of("\\/");
      info.filePath = cut == std::string::npos ? "" : sentName->substr(0, cut + 1);
      info.FileName = cut == std::string::npos ? *sentName : sentName->substr(cut + 1);
      const size_t dot = info.FileName.rfind('.');
      info.fileExt = dot == std::string::npos ? info.FileName : info.FileName.substr(dot + 1);
      info.FileType = UploadParts::Text(partType, charset);
      info.FileStart = static_cast<int64_t>(part.start);
      info.FileSize = static_cast<int64_t>(part.size);
      // The file's bytes stay in the body: FileStart and FileSize locate them, and the info shares
      // body_.
      info.SetFileStream(body_);
      File.Add(*name, std::move(info));
    } else if (name) {
      // A text part may carry its own charset.
      const std::string own = UploadParts::HeaderParam(partType, "charset").value_or("");
      // A known charset on the part itself beats the form's charset.
      std::string value =
          UploadParts::Text(data.substr(part.start, part.size), Known(own) ? own : charset);
      // Repeated text fields are joined as "a, b" under the first entry's name.
      if (std::string* old = Form.Find(*name)) {
        *old += ", " + value;
      } else {
        Form.Add(*name, std::move(value));
      }
    }
  }
}

}  // namespace tavro
