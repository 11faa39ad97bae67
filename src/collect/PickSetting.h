#pragma once
// Collection rules as a settings file: PickSettingExport writes chosen PickList rows, and
// PickSettingImport adds the rules of such a file as new rows.
//
// The file, in the site code page:
//   <?xml version="1.0" encoding="gb2312"?><Setting><Record><ChannelID>3</ChannelID>...
//   <StateAfterPick>0</StateAfterPick> </Record>...</Setting>CR LF
// with the 42 rule columns of kPickSettingColumns in each Record, flags as "True" / "False".

#include <array>
#include <string>
#include <vector>

namespace tavro {

class Connection;

// The columns of a Record, in file order.
extern const std::array<const char*, 42> kPickSettingColumns;

class PickSettingExport {
 public:
  std::string XmlPath;   // physical path of the file
  std::string PickList;  // PickID list

  // The file's text (UTF-8) for the rules of PickList, in PickID order.
  std::string Text(Connection& conn) const;
  // Writes the file in the site code page (folders created, a file there replaced).
  void Export(Connection& conn) const;
};

class PickSettingImport {
 public:
  std::string XmlPath;  // physical path of the file

  // Adds one PickList row per record, each saved on its own, and answers how many. An element
  // that names no rule column, a flag that is not a boolean text or a file that is not
  // well-formed stops the import there; the rules saved before stay.
  // A record read with bytes invalid in the file's code page (read as U+FFFD) is saved and
  // named in `damaged` ("第 N 条（SiteName）").
  int Import(Connection& conn, std::vector<std::string>* damaged = nullptr) const;
};

}  // namespace tavro
