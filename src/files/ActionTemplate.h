#pragma once
// Page class ActionTemplate: the site's template files in /templates, edited from the
// administration pages (super administrator). Names are single path segments directly in
// /templates; every path goes through the site-path rules with /templates allowed.

#include <filesystem>
#include <string>
#include <string_view>

#include "host/Registry.h"

namespace tavro {

class ActionTemplate : public PageObject {
 public:
  // The files of /templates (name, size, time) as XML with /cms/xsl/template/list.xsl (reads).
  void List();
  // Query FileName: the file's text (read in the site code page) as XML. Reads.
  void View();
  // Form FileName, Content, IsNew (1: the name must be new), Kind ("index", "channel",
  // "detail", "additive"), IgnoreCheck (1: save despite the check's findings): the template is
  // checked first; findings are answered as progress lines with their line and column and
  // nothing is written. Else writes Content in the site code page.
  void Save();
  // Multipart File (a template file) and FileName (the name to keep, else the file's own),
  // Replace (1: an existing file is replaced), IgnoreCheck (1: saved despite the check's
  // findings, else they refuse it): the bytes kept as sent. Redirects to the list.
  void Upload();
  // Form OldName, NewName: never replaces another file. Redirects to the list.
  void Rename();
  // Request FileName: one name or names separated by ",". Redirects to the list.
  void Delete();
  // Form Content, Kind ("index" or "channel"), ChannelID: the page the template makes from the
  // site's content, rendered in a temporary folder outside the site and answered as HTML; no
  // file of the site is written. (src/publish/TemplatePreview.cpp)
  void Preview();

  // The physical path of /templates/<name> for a command that reads or changes it: fails with
  // 8001 when the name is not one plain segment, and as SitePaths::ForChange does otherwise.
  static std::filesystem::path TemplateFile(const std::string& webRoot, std::string_view name);
};

}  // namespace tavro
