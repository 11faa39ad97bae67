/*
 * Resolves where an archive file and its folder may lie, and supplies what export and import
 * share: the fixed attribute names, rewriting of channel folders inside article text, a folder
 * copy that skips links, and a streaming read. Parse drives a ContentHandler. It reports each
 * start tag with its attributes and passes on the text only of elements that have no children. It
 * also keeps the handler's invalid-byte flag current from the code page's replacement counter, and
 * the handler can stop the read early through Done().
 */
#include "archive/ArchiveCommon.h"

#include <system_error>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "site/SitePaths.h"

namespace tavro::ArchiveCommon {

namespace fs = std::filesystem;

Location ArchiveAt(const std::string& webRoot, std::string_view sitePath, std::string_view source) {
  const std::string src(source);
  std::string normal;
  try {
    normal = SitePaths::Normal(sitePath);
  } catch (const CmsError&) {
    Raise(ErrNo::Input, src, "归档文件路径超出网站根目录：" + std::string(sitePath));
  }
  // The first test keeps the path at or below /backup. The second turns away /backup itself, so
  // only a file strictly inside it is accepted.
  if (!SitePaths::IsSameOrBelow(normal, kArchiveRoot, true) ||
      SitePaths::IsSameOrBelow(kArchiveRoot, normal, true)) {
    Raise(ErrNo::Input, src,
          "归档文件只能放在 " + std::string(kArchiveRoot) + " 目录下：" + normal);
  }
  const std::string name = normal.substr(normal.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (!SitePaths::IsPlainName(name) || dot == std::string::npos || dot == 0) {
    Raise(ErrNo::Input, src, "归档文件名必须带扩展名：" + normal);
  }
  Location at;
  at.sitePath = normal;
  // Cuts off the extension with its dot. For "/backup/news/2006.xml", name is "2006.xml" and dot
  // is 4, so 4 characters go and "/backup/news/2006" is left. A name such as ".xml" (dot 0) was
  // refused above because it would leave an empty folder name.
  at.folderSitePath = normal.substr(0, normal.size() - (name.size() - dot));
  const SitePaths::Rules rules{.allowed = {kArchiveRoot}};
  try {
    at.file = SitePaths::ForChange(webRoot, at.sitePath, rules);
    at.folder = SitePaths::ForChange(webRoot, at.folderSitePath, rules);
  } catch (CmsError& e) {
    // The caller's source, such as "OutputPath", replaces the one ForChange set; the error is then
    // rethrown unchanged otherwise.
    e.SetSource(src);
    throw;
  }
  return at;
}

const std::vector<std::string>& FixedAttributes() {
  static const std::vector<std::string> kNames = {
      "ID",      "Title",   "Source",    "SourcePath", "Author",          "Keywords",
      "Summary", "Content", "ImagePath", "AddTime",    "ImageFolderName", "UploadPath"};
  return kNames;
}

bool IsFixedAttribute(std::string_view name) {
  for (const std::string& fixed : FixedAttributes()) {
    if (fixed == name) return true;
  }
  return false;
}

std::string FolderForm(std::string_view path) {
  if (Ascii::TrimBlanks(path).empty()) return {};
  try {
    std::string normal = SitePaths::Normal(Ascii::TrimBlanks(path));
    // The trailing slash keeps "/news/" from matching inside "/newsletter/".
    if (normal != "/") normal += '/';
    return normal;
  } catch (const CmsError&) {
    return {};
  }
}

std::string RewriteChannelPath(std::string_view text, std::string_view oldChannelPath,
                               std::string_view newChannelPath) {
  const std::string from = FolderForm(oldChannelPath);
  std::string to = FolderForm(newChannelPath);
  if (from.empty() || from == "/" || to.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // Scans left to right without overlap. start moves past each match in the original text, so an
  // inserted new path is never searched again. Example: old "/news", new "/sport", text
  // "/news/a.jpg" gives "/sport/a.jpg".
  for (size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
    out.append(text.substr(start, pos - start));
    out += to;
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

void CopyFolderWithoutLinks(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto fail = [&](const fs::path& at) {
    Raise(75, "CopyFolder", "路径/文件访问错误：" + at.string() + " (" + ec.message() + ")");
  };
  if (fs::symlink_status(from, ec).type() != fs::file_type::directory) {
    Raise(76, "CopyFolder", "找不到路径：" + from.string());
  }
  if (fs::exists(fs::symlink_status(to, ec))) Raise(58, "CopyFolder", "文件已存在：" + to.string());
  fs::create_directories(to, ec);
  if (ec) fail(to);
  // directory_options::none keeps the walk out of linked directories. Together with symlink_status
  // below, a link is seen as a link and skipped.
  fs::recursive_directory_iterator it(from, fs::directory_options::none, ec);
  if (ec) fail(from);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) fail(from);
    const fs::path target = to / it->path().lexically_relative(from);
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) fail(it->path());
    if (type == fs::file_type::directory) {
      fs::create_directory(target, ec);
      if (ec) fail(target);
    } else if (type == fs::file_type::regular) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) fail(target);
    }
    // Links and special files are not copied (a directory link is not followed either).
  }
  // An increment that fails can end the loop before the check at its top runs; this check catches
  // that case.
  if (ec) fail(from);
}

std::string UploadFolderName(std::string_view uploadPath) {
  if (Ascii::TrimBlanks(uploadPath).empty()) return {};
  std::string normal;
  try {
    normal = SitePaths::Normal(uploadPath);
  } catch (const CmsError&) {
    return {};
  }
  // "/upload/2006/abc" gives "abc".
  return normal == "/" ? std::string() : normal.substr(normal.rfind('/') + 1);
}

Xml::LoadOptions ReadOptions(const std::string& file) {
  Xml::LoadOptions options;
  options.huge = true;
  const std::string declared = Xml::DeclaredEncodingOf(Xml::ReadHead(file));
  // Only the decoder name of the declared encoding decides; any other file keeps the default
  // encoding of options.
  if (!declared.empty() && Codepage::DecoderName(declared) == "GB18030") {
    options.encoding = "GB18030";
  }
  return options;
}

void Parse(const fs::path& file, ContentHandler& handler) {
  const size_t replacements = Codepage::Replacements();
  Xml::StreamReader reader = Xml::StreamReader::OpenFile(file.string(), ReadOptions(file.string()));
  using Kind = Xml::StreamReader::NodeKind;
  std::string element;  // the element last started
  std::string text;     // its text so far
  bool leaf = false;    // no child element started since it began
  // Done() is asked before every node, so a handler can stop the read as soon as it has what it
  // needs.
  while (!handler.Done() && reader.Next()) {
    switch (reader.Kind()) {
      case Kind::Start:
        // The decoder reads ahead: a record after the bad bytes is never taken for clean.
        handler.invalidBytesSeen_ = Codepage::Replacements() != replacements;
        element = reader.Name();
        text.clear();
        leaf = !reader.IsEmptyElement();
        handler.StartElement(element, reader.Attributes());
        break;
      case Kind::Text:
        text += reader.Value();
        break;
      case Kind::End:
        // For <Infomation><Count>3</Count></Infomation>, Count's end gives Characters("Count",
        // "3"). Infomation's end is skipped, because element now names Count and leaf was cleared.
        if (leaf && reader.Name() == element) handler.Characters(element, text);
        leaf = false;
        text.clear();
        break;
      case Kind::Other:
        break;
    }
  }
  // Set again to cover text read after the last start tag. EndDocument runs even when Done() ended
  // the read early.
  handler.invalidBytesSeen_ = Codepage::Replacements() != replacements;
  handler.EndDocument();
}

}  // namespace tavro::ArchiveCommon
