#pragma once
// What the archive export and import share: where an archive may lie, the names of a record's
// fixed attributes, the channel-path rewriting, the folder copy and the streaming read of an
// archive file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Xml.h"

namespace tavro::ArchiveCommon {

// The site folder archives live in: never served, never written by content commands.
inline constexpr const char* kArchiveRoot = "/backup";

// An archive file and its folder (the file's path without its extension).
struct Location {
  std::string sitePath;          // "/backup/news/2006.xml"
  std::string folderSitePath;    // "/backup/news/2006"
  std::filesystem::path file;    // physical
  std::filesystem::path folder;  // physical
};

// The archive at sitePath: below /backup (any letter case), reached without symbolic links,
// its name a plain name with an extension ("2006.xml"; the folder takes the name before the
// last "."). Anything else fails with 8000, the given source, and the reason.
Location ArchiveAt(const std::string& webRoot, std::string_view sitePath, std::string_view source);

// The attributes every record carries, in file order; any other attribute is a custom field.
const std::vector<std::string>& FixedAttributes();
bool IsFixedAttribute(std::string_view name);

// A channel or picture path in the form the rewriting compares: normal, with a trailing "/"
// ("/news" and "news/" give "/news/"; "/" stays "/"). Empty when the path is empty or cannot be
// a site path.
std::string FolderForm(std::string_view path);

// text with every occurrence of the old channel folder replaced by the new one. Both are
// compared in FolderForm; nothing is replaced when the old one is empty or the root "/" (that
// would touch every "/" of the text).
std::string RewriteChannelPath(std::string_view text, std::string_view oldChannelPath,
                               std::string_view newChannelPath);

// Copies the folder tree from -> to (to must not exist; its parents are made): folders and
// plain files only, symbolic links and other special files are left out, so a copy never
// carries a link to somewhere else.
void CopyFolderWithoutLinks(const std::filesystem::path& from, const std::filesystem::path& to);

// The folder name of an article's upload folder: the last segment of its site path ("" when
// the path is empty or is the root).
std::string UploadFolderName(std::string_view uploadPath);

// How an archive file is read: as a stream, large files allowed, and a file declared in the
// GB2312 family read as GB18030 (the wider code page that holds every character GBK has) with
// GBK's one-byte euro sign, so files written with GBK bytes read as they were meant; a byte
// invalid there reads as U+FFFD.
Xml::LoadOptions ReadOptions(const std::string& file);

// Receives the events of a streaming read.
class ContentHandler {
 public:
  virtual ~ContentHandler() = default;
  virtual void StartElement(const std::string& name, const Xml::AttributeList& attributes) = 0;
  // The whole text of an element that holds no child element.
  virtual void Characters(const std::string& name, const std::string& text) {}
  virtual void EndDocument() {}
  // True stops the read early (the rest of the file is not looked at).
  virtual bool Done() const { return false; }
  // Whether bytes invalid in the file's code page were met (and read as U+FFFD) so far.
  bool InvalidBytesSeen() const { return invalidBytesSeen_; }

 private:
  friend void Parse(const std::filesystem::path& file, ContentHandler& handler);
  bool invalidBytesSeen_ = false;
};

// Reads the archive file at the physical path, element by element.
void Parse(const std::filesystem::path& file, ContentHandler& handler);

}  // namespace tavro::ArchiveCommon
