/*
 * Lists one folder of the web site as XML for the administration file browser. List checks the
 * caller's purview and that the requested folder is at or below the browsing root. It maps the
 * folder to a physical path under the web root with the change rules, reads and sorts its entries,
 * and cuts out one page. It then writes a folder node plus records for a style sheet to render.
 * The helpers here order the entries, format folder paths and times, and read the page number
 * leniently.
 */
#include "files/XMLFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "site/SitePaths.h"

namespace tavro {

// Registers the page class with the host, with List as a read command.
TAVRO_REGISTER_CLASS(XMLFile);
TAVRO_REGISTER_READ_COMMAND(XMLFile, List);

namespace fs = std::filesystem;
using namespace SystemCommon;

namespace {

// Page size used when ListViewNum in the application store is missing or below 1.
constexpr int16_t kDefaultPageSize = 20;
constexpr const char* kListStyleSheet = "/cms/xsl/file/list.xsl";

// type always points at one of the three literals set in List, so entries copy cheaply and are
// compared by content.
struct Entry {
  std::string name;
  const char* type;  // "folder", "file" or "link"
};

// Folders first, then files and links, each by name.
bool Before(const Entry& a, const Entry& b) {
  const bool aFolder = std::string_view(a.type) == "folder";
  const bool bFolder = std::string_view(b.type) == "folder";
  // Example: a folder "z" sorts before a file "a". Two files compare byte by byte, so "B" comes
  // before "a".
  if (aFolder != bFolder) return aFolder;
  return a.name < b.name;
}

// "/" for the root, else the normal form with a closing "/".
std::string FolderText(const std::string& normal) { return normal == "/" ? normal : normal + "/"; }

std::string LocalTime(std::time_t t) { return DateTime::FromLocalTime(t).ToIso(); }

// The file manager hands its page number back as it got it, possibly empty: anything but a
// number reads as 0.
int32_t PageNumber(const std::string& text) {
  // Blank text gives 0 without parsing, and text that TextToInt rejects is caught and also gives
  // 0. List then tries page, and the clamp below turns 0 into 1.
  try {
    return Ascii::TrimBlanks(text).empty() ? 0 : TextToInt(text, "page");
  } catch (const CmsError&) {
    return 0;
  }
}

void Field(std::string& out, std::string_view value) {
  out += "<field>";
  out += EncodeXml(value);
  out += "</field>";
}

}  // namespace

void XMLFile::List() {
  RunListCommand(*Response_, [&] {
    Chained("XMLFile.List()", [&] {
      // Checked before any query value is read or any folder is touched.
      CheckPurview("Admin", *Session_, 0);
      const Request& request = *Request_;
      const std::string folder = SitePaths::Normal(GetQueryString(request, "path"));
      const std::string rootText = GetQueryString(request, "rootPath");
      const std::string top = SitePaths::Normal(rootText);
      // Both sides are compared in normal form, so a path with ".." steps is judged by where it
      // lands.
      if (!SitePaths::IsSameOrBelow(folder, top)) {
        Raise(ErrNo::Input, "path", "目录不在浏览范围内：" + folder);
      }
      int32_t nowPage = PageNumber(GetQueryString(request, "nowPage"));
      if (nowPage == 0) nowPage = PageNumber(GetQueryString(request, "page"));

      // The rules of the file manager's changes: inside the web root, no link on the way, no
      // protected folder.
      SitePaths::Rules rules;
      // allowRoot lets the web root itself be listed; ForChange is given these rules along with
      // the web root and folder.
      rules.allowRoot = true;
      const fs::path physical = SitePaths::ForChange(Server_->WebRoot(), folder, rules);
      std::error_code ec;
      // symlink_status does not follow a final link, so a link to a folder is reported as missing
      // instead of being listed through.
      if (fs::symlink_status(physical, ec).type() != fs::file_type::directory) {
        Raise(ErrNo::Missing, "path", "目录不存在：" + folder);
      }

      std::vector<Entry> entries;
      // An iteration error stops the loop through ec and is raised after it; the entries read so
      // far are dropped.
      for (fs::directory_iterator it(physical, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A name that is no UTF-8 text cannot be named back to the file manager.
        if (!Codepage::IsValidUtf8(name)) continue;
        std::error_code typeEc;
        // The entry's own type, without following links. An entry whose type cannot be read falls
        // to default and is skipped.
        switch (it->symlink_status(typeEc).type()) {
          case fs::file_type::directory:
            entries.push_back({name, "folder"});
            break;
          case fs::file_type::regular:
            entries.push_back({name, "file"});
            break;
          case fs::file_type::symlink:
            entries.push_back({name, "link"});
            break;
          default:
            break;  // sockets, pipes, devices
        }
      }
      if (ec) Raise(75, "path", "读取目录失败：" + folder + "：" + ec.message());
      std::sort(entries.begin(), entries.end(), Before);

      // Example: 45 entries at 20 per page give 3 pages. nowPage 7 is clamped to 3, and that page
      // shows indices 40 to 44.
      int16_t every = Application_->Get("ListViewNum").ToInt16();
      if (every < 1) every = kDefaultPageSize;
      const int64_t count = static_cast<int64_t>(entries.size());
      // An empty folder still counts as one page, so the clamp always has a valid range.
      const int64_t pages = std::max<int64_t>(1, (count + every - 1) / every);
      const int64_t page = std::clamp<int64_t>(nowPage, 1, pages);

      // The file manager's return addresses carry no style sheet: the browser's own is the
      // default.
      std::string xslPath = GetQueryString(request, "xslPath");
      if (xslPath.empty()) xslPath = kListStyleSheet;
      std::string xml =
          "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet "
          "type=\"text/xsl\" href=\"" +
          EncodeXml(xslPath) + "\"?>";
      // parent is "" at the site root and when the folder is the browsing top, so the view offers
      // no step above rootPath.
      const std::string parent =
          folder == "/" ? std::string() : FolderText(SitePaths::Normal(folder + "/.."));
      xml += "<node><folder path=\"" + EncodeXml(FolderText(folder)) + "\" parent=\"" +
             EncodeXml(folder == top ? std::string() : parent) + "\" rootPath=\"" +
             EncodeXml(FolderText(top)) + "\" NoPaths=\"" +
             EncodeXml(GetQueryString(request, "NoPaths")) + "\" />";
      // An empty folder gives a bare records element without paging attributes.
      if (count == 0) {
        xml += "<records />";
      } else {
        xml += "<records allPage=\"" + std::to_string(pages) + "\" nowPage=\"" +
               std::to_string(page) + "\" everyPage=\"" + std::to_string(every) + "\" allCount=\"" +
               std::to_string(count) + "\">";
        const int64_t first = (page - 1) * every;
        const int64_t last = std::min<int64_t>(count, first + every);
        for (int64_t i = first; i < last; ++i) {
          const Entry& entry = entries[static_cast<size_t>(i)];
          const std::string sitePath = SitePaths::Join(FolderText(folder), entry.name);
          struct stat st {};
          // lstat reads the link itself, in step with symlink_status above. When it fails, the
          // size and time fields are left empty instead of failing the page.
          const bool known = ::lstat((physical / entry.name).c_str(), &st) == 0;
          const bool isFile = std::string_view(entry.type) == "file";
          xml += "<record>";
          Field(xml, entry.name);
          Field(xml, entry.type);
          // Size is written only for regular files; folders and links get an empty field.
          Field(xml, known && isFile ? std::to_string(st.st_size) : std::string());
          Field(xml, known ? LocalTime(st.st_mtime) : std::string());
          Field(xml, sitePath);
          // Each record carries six fields in a fixed order: name, type, size, modified time, site
          // path, protected flag.
          Field(xml, SitePaths::IsProtected(sitePath) ? "True" : "False");
          xml += "</record>";
        }
        xml += "</records>";
      }
      xml += "</node>";
      Response_->SetContentType("text/xml");
      Response_->SetCharSet("GB2312");
      WriteOut(*Response_, xml);
    });
  });
}

}  // namespace tavro
