/*
 * Serves the administration commands on the template files kept directly in /templates: listing
 * and viewing them as XML, saving edited text, uploading, renaming and deleting. Every command
 * first requires the Admin purview. It then turns each requested name into a physical path through
 * TemplateFile, which accepts only one plain segment and lets SitePaths::ForChange allow only
 * /templates. List and View answer XML through WriteXml, Save answers progress lines, and Upload,
 * Rename and Delete redirect to the list page. Save and Upload run TemplateCheck unless
 * IgnoreCheck is 1, and each change is logged with the administrator's id after the file system is
 * changed.
 */
#include "files/ActionTemplate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/UpFileClass.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "host/HttpHost.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "template/TemplateCheck.h"
#include "template/TemplateCommon.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionTemplate);
TAVRO_REGISTER_READ_COMMAND(ActionTemplate, List);
TAVRO_REGISTER_READ_COMMAND(ActionTemplate, View);
TAVRO_REGISTER_COMMAND(ActionTemplate, Save);
TAVRO_REGISTER_COMMAND(ActionTemplate, Upload);
TAVRO_REGISTER_COMMAND(ActionTemplate, Rename);
TAVRO_REGISTER_COMMAND(ActionTemplate, Delete);

namespace fs = std::filesystem;
using namespace SystemCommon;

namespace {

constexpr const char* kFolder = "/templates";
constexpr const char* kListPage = "/cms/xml/template/list.asp";
// Upload ceiling handed to UpFileClass::GetData: 4 × 1024 × 1024 = 4,194,304 bytes, the 4 MB named
// in the refusal text.
constexpr int64_t kUploadLimit = 4 * 1024 * 1024;

std::string SitePathOf(std::string_view name) { return SitePaths::Join(kFolder, name); }

// symlink_status makes a dangling link or any other entry under the name count as existing; a
// status error leaves the status unknown, which reads as absent.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The page kinds the check knows; anything else checks what does not depend on the kind.
std::string CheckKind(const std::string& kind) {
  // The kind comes back unchanged only when it is one of these four; any other Kind from Save's
  // form becomes an empty string, and Upload always passes an empty kind.
  for (const char* known : {"index", "channel", "detail", "additive"}) {
    if (kind == known) return kind;
  }
  return {};
}

// One progress line per finding, marked with its place for the editor.
void WriteFindings(Response& response, const std::vector<TemplateCheck::Finding>& findings) {
  // The opening line carries the count, and each finding's span repeats its line, column and
  // message as data attributes beside the visible text, for the editor page to read.
  WriteInfo(response, "<span class='font_error' id='checkFailed'>模板检查发现 " +
                          std::to_string(findings.size()) + " 处问题，没有保存：</span>");
  for (const TemplateCheck::Finding& f : findings) {
    const std::string where =
        f.line > 0 ? "第 " + std::to_string(f.line) + " 行第 " + std::to_string(f.column) + " 列："
                   : "";
    WriteInfo(response, "<span class='finding font_error' data-line='" + std::to_string(f.line) +
                            "' data-column='" + std::to_string(f.column) + "' data-message='" +
                            EncodeXml(f.message) + "'>" + EncodeXml(where + f.message) + "</span>");
  }
}

void WriteXml(Response& response, const std::string& body) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + body);
}

}  // namespace

// Raise ends the call on a bad name before ForChange runs; the ':' test comes on top of
// IsPlainName, and ForChange is given /templates as the only allowed folder.
fs::path ActionTemplate::TemplateFile(const std::string& webRoot, std::string_view name) {
  if (!SitePaths::IsPlainName(name) || name.find(':') != std::string_view::npos) {
    Raise(ErrNo::Input + 1, "FileName", "模板文件名不正确，只能是一个文件名：" + std::string(name));
  }
  return SitePaths::ForChange(webRoot, SitePathOf(name), {.allowed = {kFolder}});
}

void ActionTemplate::List() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const fs::path folder =
        SitePaths::ForChange(Server_->WebRoot(), kFolder, {.allowed = {kFolder}});
    struct Item {
      std::string name;
      int64_t size;
      int64_t seconds;
    };
    std::vector<Item> items;
    std::error_code ec;
    // A missing folder, or a link in its place, gives an empty list rather than an error, and an
    // iterator error ends the walk quietly through ec.
    if (fs::is_directory(fs::symlink_status(folder, ec))) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Entries that are not plain files and the names Files::IsWriteTemp marks are skipped; an
        // entry whose stat fails, for instance one removed meanwhile, is dropped too.
        if (!SitePaths::IsPlainFile(entry.path()) || Files::IsWriteTemp(name)) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        items.push_back(
            {name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)});
      }
    }
    // directory_iterator gives no fixed order, so names are sorted byte-wise for a stable list.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.name < b.name; });
    std::string xml =
        "<?xml-stylesheet type=\"text/xsl\" href=\"/cms/xsl/template/list.xsl\"?><node><Folder>" +
        std::string(kFolder) + "</Folder><CodePage>" + EncodeXml(Site::CodePage()) +
        "</CodePage><Templates>";
    for (const Item& item : items) {
      xml += "<Template><FileName>" + EncodeXml(item.name) + "</FileName><Path>" +
             EncodeXml(SitePathOf(item.name)) + "</Path><Size>" + std::to_string(item.size) +
             "</Size><Modified>" +
             DateTime::FromLocalTime(static_cast<std::time_t>(item.seconds)).ToIso() +
             "</Modified></Template>";
    }
    WriteXml(*Response_, xml + "</Templates></node>");
  });
}

void ActionTemplate::View() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // View takes FileName from the request, while Save reads its fields from the form.
    const std::string name = GetRequest(*Request_, "FileName");
    const fs::path path = TemplateFile(Server_->WebRoot(), name);
    if (!SitePaths::IsPlainFile(path))
      Raise(ErrNo::Missing, "FileName", "模板文件不存在：" + SitePathOf(name));
    const std::string text = TemplateCommon::GetFileContent(path.string());
    WriteXml(*Response_, "<node><FileName>" + EncodeXml(name) + "</FileName><Path>" +
                             EncodeXml(SitePathOf(name)) + "</Path><CodePage>" +
                             EncodeXml(Site::CodePage()) + "</CodePage><Content>" +
                             EncodeXml(text) + "</Content></node>");
  });
}

void ActionTemplate::Save() {
  RunProgressCommand(*Response_, "ActionTemplate.Save()", "保存模板", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string name = GetForm(*Request_, "FileName");
    const std::string content = GetForm(*Request_, "Content");
    const bool isNew = GetForm(*Request_, "IsNew") == "1";
    const fs::path path = TemplateFile(Server_->WebRoot(), name);
    const bool exists = Exists(path);
    // With IsNew=1 any existing entry is refused; without it, an existing plain file is
    // overwritten, and anything else under that name is refused by the next test.
    if (isNew && exists) {
      Raise(ErrNo::Input + 2, "FileName", "模板文件已存在，请换个文件名：" + SitePathOf(name));
    }
    if (exists && !SitePaths::IsPlainFile(path)) {
      Raise(ErrNo::Input + 1, "FileName", "不是模板文件：" + SitePathOf(name));
    }
    // Findings end the command here: they are written as progress lines and the lambda returns
    // before any byte is written or logged.
    if (GetForm(*Request_, "IgnoreCheck") != "1") {
      const auto findings = TemplateCheck::CheckText(content, SitePathOf(name),
                                                     CheckKind(GetForm(*Request_, "Kind")));
      if (!findings.empty()) return WriteFindings(*Response_, findings);
    }
    // Content arrives as UTF-8 and is stored in the site code page; the log wording depends on
    // whether the name existed before the write.
    Files::WriteBytes(path.string(), Codepage::FromUtf8(content, Site::CodePage()));
    auto conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), exists ? "修改模板" : "新增模板",
             "文件：" + SitePathOf(name));
    WriteInfo(*Response_, "<span class='font_ok' id='saved'>模板已保存：" +
                              EncodeXml(SitePathOf(name)) + "</span>");
  });
}

void ActionTemplate::Upload() {
  RunCommand(*Response_, "ActionTemplate.Upload()", "上传模板", [&] {
    CheckPurview("Admin", *Session_, 0);
    UpFileClass up;
    up.onLoad(*objSC_);
    up.GetData(kUploadLimit);
    // Err 1 and Err 2 from GetData become the refusals for no file and for a body over
    // kUploadLimit.
    if (up.Err == 1) Raise(ErrNo::Input, "File", "请选择要上传的模板文件");
    if (up.Err == 2) Raise(ErrNo::Input, "File", "模板文件太大（最多 4 MB）");
    const FileInfoClass* file = up.File.Find("File");
    if (file == nullptr || file->FileName.empty()) {
      Raise(ErrNo::Input, "File", "请选择要上传的模板文件");
    }
    // A blank FileName field falls back to the sent file's own name, which must still pass
    // TemplateFile.
    std::string name(Ascii::TrimBlanks(up.FormText("FileName")));
    if (name.empty()) name = file->FileName;
    const fs::path path = TemplateFile(Server_->WebRoot(), name);
    const bool exists = Exists(path);
    // An existing name is overwritten only with Replace=1, and only when it is a plain file.
    if (exists && (up.FormText("Replace") != "1" || !SitePaths::IsPlainFile(path))) {
      Raise(ErrNo::Input + 2, "FileName", "模板文件已存在，请换个文件名：" + SitePathOf(name));
    }
    if (up.FormText("IgnoreCheck") != "1") {
      // The raw bytes are checked in the site code page with no kind. The refusal lists at most
      // the first five findings, joined by a separator, while its count covers all of them.
      const auto findings =
          TemplateCheck::CheckBytes(file->FileData(), Site::CodePage(), SitePathOf(name), "");
      if (!findings.empty()) {
        std::string text;
        for (size_t i = 0; i < findings.size() && i < 5; ++i) {
          text += (i ? "；" : "") + TemplateCheck::Format(findings[i]);
        }
        Raise(ErrNo::Input + 3, "File",
              "模板检查发现 " + std::to_string(findings.size()) + " 处问题，没有保存：" + text);
      }
    }
    // The bytes are stored exactly as sent, with no code page conversion, unlike Save.
    Files::WriteBytes(path.string(), file->FileData());
    auto conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), "上传模板", "文件：" + SitePathOf(name));
    Response_->Redirect(kListPage);
  });
}

void ActionTemplate::Rename() {
  RunCommand(*Response_, "ActionTemplate.Rename()", "模板更名", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string oldName = GetForm(*Request_, "OldName");
    const std::string newName = GetForm(*Request_, "NewName");
    const std::string& root = Server_->WebRoot();
    // Both names are validated before any existence test, so a bad NewName is refused even when
    // OldName is missing.
    const fs::path from = TemplateFile(root, oldName);
    const fs::path to = TemplateFile(root, newName);
    if (!SitePaths::IsPlainFile(from))
      Raise(ErrNo::Missing, "OldName", "模板文件不存在：" + SitePathOf(oldName));
    // The target must be absent in any form, link included, so a rename never replaces an entry.
    if (Exists(to)) {
      Raise(ErrNo::Input + 2, "NewName", "模板文件已存在，请换个文件名：" + SitePathOf(newName));
    }
    Files::MoveFile(from.string(), to.string());
    auto conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), "模板更名",
             SitePathOf(oldName) + " 改为 " + SitePathOf(newName));
    Response_->Redirect(kListPage);
  });
}

void ActionTemplate::Delete() {
  RunCommand(*Response_, "ActionTemplate.Delete()", "删除模板", [&] {
    CheckPurview("Admin", *Session_, 0);
    // An empty result after NameList splits the request value is refused. DeleteFiles resolves
    // each name through TemplateFile, and the text it returns is what the log records.
    const std::vector<std::string> names = SitePaths::NameList(GetRequest(*Request_, "FileName"));
    if (names.empty()) Raise(ErrNo::Input, "FileName", "模板文件名不能为空！");
    const std::string deleted = SitePaths::DeleteFiles(
        kFolder, names,
        [&](std::string_view name) { return TemplateFile(Server_->WebRoot(), name); },
        "模板文件不存在：");
    auto conn = Site::Connect(*Application_);
    WriteLog(*conn, SessionAdminId(*Session_), "删除模板", "文件：" + deleted);
    Response_->Redirect(kListPage);
  });
}

}  // namespace tavro
