#pragma once
// The content of the demo site that `tavro demo` makes: templates, style sheet, channels,
// custom fields, extra pages, a saved list condition and the articles.

#include <map>
#include <string>
#include <vector>

namespace tavro::demo {

// A file under the web root; templates are written in the site code page.
struct SiteFile {
  std::string sitePath;
  std::string text;
};

struct Channel {
  std::string key;        // how articles and templates name it
  std::string parentKey;  // empty for a top-level channel
  std::string name;
  std::string channelPath;
  std::string imagePath;
  std::string detailTemplate;
};

struct CustomField {
  std::string channelKey;
  std::string fieldName;
  std::string viewName;
};

struct Additive {
  std::string channelKey;  // empty for the site
  std::string name;
  std::string templatePath;
  std::string fileName;
};

struct Article {
  std::string channelKey;
  std::string title;
  std::string author;
  std::string source;
  std::string keywords;
  std::string summary;
  std::string content;  // pages joined by the page-break marker
  bool isTop = false;
  bool isCommend = false;
  int clicks = 0;
  int hoursAgo = 0;                           // added this many hours before now
  std::map<std::string, std::string> fields;  // custom field values by field name
};

// Channels in insertion order (parents first).
std::vector<Channel> Channels();
std::vector<CustomField> CustomFields();
std::vector<Additive> Additives();
std::vector<Article> Articles();

// Name and selection text of the saved condition the site index's "custom" list uses.
std::string ConditionName();
std::string ConditionSql();

// Templates and the style sheet. {ID:key} in a template stands for the channel's id.
std::vector<SiteFile> Files();

}  // namespace tavro::demo
