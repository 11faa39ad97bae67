/*
 * Writes chosen PickList rows to an XML settings file and reads such a file back as new rows.
 * Export queries the rows chunk by chunk and writes the 42 columns of kPickSettingColumns in each
 * Record, flags as True/False and values XML-escaped, then encodes the text in the site code page.
 * Import streams the file: a start element at depth 1 opens a record, depth-2 elements become
 * column values collected in a row, and the end of the record inserts that row. Steps run inside
 * Chained under the source names of their stages.
 */
#include "collect/PickSetting.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/P_Pick.h"
#include "frame/IdList.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Xml.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

const std::array<const char*, 42> kPickSettingColumns = {
    "ChannelID",    "SiteName",           "SiteUrl",      "PickUrl",
    "IndexStart",   "IndexStartIsRegExp", "IndexEnd",     "IndexEndIsRegExp",
    "ItemStart",    "ItemStartIsRegExp",  "ItemEnd",      "ItemEndIsRegExp",
    "ItemUrlFront", "ItemUrlBack",        "TitleStart",   "TitleStartIsRegExp",
    "TitleEnd",     "TitleEndIsRegExp",   "TimeStart",    "TimeStartIsRegExp",
    "TimeEnd",      "TimeEndIsRegExp",    "SourceStart",  "SourceStartIsRegExp",
    "SourceEnd",    "SourceEndIsRegExp",  "AuthorStart",  "AuthorStartIsRegExp",
    "AuthorEnd",    "AuthorEndIsRegExp",  "NextUrlStart", "NextUrlStartIsRegExp",
    "NextUrlEnd",   "NextUrlEndIsRegExp", "ContentStart", "ContentStartIsRegExp",
    "ContentEnd",   "ContentEndIsRegExp", "OldContent",   "OldContentIsRegExp",
    "NewContent",   "StateAfterPick"};

namespace {

bool IsFlag(std::string_view column) {
  // "IsRegExp" has 8 characters; the length test needs a name before it, so "IsRegExp" alone is
  // not a flag.
  return column.size() > 8 && column.substr(column.size() - 8) == "IsRegExp";
}

bool IsNumber(std::string_view column) {
  return column == "ChannelID" || column == "StateAfterPick";
}

// The declaration's name for the site code page: "gb2312" for the GB2312 family.
std::string DeclaredName(const std::string& codePage) {
  // Every GB2312-family name is declared as "gb2312"; other names are written in lower case.
  const std::string lower = Ascii::Lower(codePage);
  if (lower == "gb2312" || lower == "gbk" || lower == "cp936" || lower == "gb18030") {
    return "gb2312";
  }
  return lower;
}

// A value as a Record holds it; carriage returns as references, which a parser keeps, and
// characters XML cannot hold kept by Xml::KeepForbidden.
std::string RecordText(std::string_view value) {
  std::string out;
  // Carriage returns become &#13; because an XML parser turns a literal CR or CR LF into LF, which
  // would change the rule text on import.
  for (char c : SystemCommon::EncodeXml(Xml::KeepForbidden(value))) {
    if (c == '\r') {
      out += "&#13;";
    } else {
      out += c;
    }
  }
  return out;
}

// The value of one Record element for its column.
Variant ColumnValue(std::string_view column, const std::string& text) {
  // Flags and IsEnable go through PickFlag, which raises on anything other than a boolean text or
  // a number, and are stored as 1 or 0; ChannelID and StateAfterPick are integers, blank meaning
  // 0; every other column stays text.
  if (IsFlag(column) || column == "IsEnable") return Variant(PickFlag(text, column) ? 1 : 0);
  if (IsNumber(column)) {
    const std::string_view t = Ascii::TrimBlanks(text);
    return Variant(t.empty() ? 0 : SystemCommon::TextToInt(t, column));
  }
  return Variant(text);
}

// The rule column an element names (exact name, as the export writes it); nothing when none.
const char* ColumnOf(std::string_view name) {
  // Names must match exactly, letter case included; IsEnable is also taken, though the export
  // never writes it.
  for (const char* column : kPickSettingColumns) {
    if (name == column) return column;
  }
  if (name == "IsEnable") return "IsEnable";
  return nullptr;
}

// Sets a column of the row; a column named twice keeps its last value.
void Put(std::vector<std::pair<std::string, Variant>>& row, const std::string& column,
         Variant value) {
  // A linear search keeps columns in the order they first appear; a repeated element replaces the
  // value and adds no second column.
  for (auto& [name, old] : row) {
    if (name == column) {
      old = std::move(value);
      return;
    }
  }
  row.emplace_back(column, std::move(value));
}

}  // namespace

std::string PickSettingExport::Text(Connection& conn) const {
  return Chained("PickSettingExport.Run()", [&] {
    // A blank list is refused before any query is made.
    if (Ascii::TrimBlanks(PickList).empty()) {
      Raise(ErrNo::Template, "PickList", "导出列表为空");
    }
    const std::vector<int32_t> ids = ParseIdList(PickList, "PickList");
    std::string text =
        "<?xml version=\"1.0\" encoding=\"" + DeclaredName(Site::CodePage()) + "\"?><Setting>";
    Chained("PickSettingExport.GetPickListRS()", [&] {
      // Ids go in as bound parameters, one statement per chunk; rows are ordered by PickID within
      // each chunk.
      for (const IdChunk& chunk : IdChunks(ids)) {
        RecordSet rs = conn.Query(
            "select * from PickList where PickID in (" + chunk.placeholders + ") order by PickID",
            chunk.params);
        for (; !rs.Eof(); rs.MoveNext()) {
          Chained("PickSettingExport.XmlRecord()", [&] {
            text += "<Record>";
            for (const char* column : kPickSettingColumns) {
              std::string value;
              if (IsFlag(column)) {
                // Flags are written as True/False rather than the stored value, which PickFlag
                // reads back on import.
                value = rs.Bool(column) ? "True" : "False";
              } else {
                value = rs.Text(column);
              }
              text += std::string("<") + column + ">" + RecordText(value) + "</" + column + ">";
            }
            text += " </Record>";
          });
        }
      }
    });
    text += "</Setting>\r\n";
    return text;
  });
}

void PickSettingExport::Export(Connection& conn) const {
  const std::string text = Text(conn);
  // The text is built in UTF-8 first and only then encoded in the code page its declaration names.
  Chained("PickSettingExport.Run()",
          [&] { Files::WriteBytes(XmlPath, Xml::Encode(text, DeclaredName(Site::CodePage()))); });
}

int PickSettingImport::Import(Connection& conn, std::vector<std::string>* damaged) const {
  return Chained("ActionInput.Import", [&] {
    // The count of decoder replacements is read before parsing, so each record can tell later
    // whether bytes were replaced during this import.
    const size_t replacements = Codepage::Replacements();
    bool replacedInRecord = false;
    Xml::LoadOptions options;
    // The encoding is read from the file's own declaration before the stream reader opens the
    // file.
    options.encoding = Xml::DeclaredEncodingOf(Xml::ReadHead(XmlPath));
    Xml::StreamReader reader = Xml::StreamReader::OpenFile(XmlPath, options);
    int imported = 0;
    std::vector<std::pair<std::string, Variant>> row;
    std::string column;  // the rule column of the open element; "" for one that is skipped
    std::string text;
    bool inField = false;
    while (reader.Next()) {
      const Xml::StreamReader::NodeKind kind = reader.Kind();
      const int depth = reader.Depth();
      if (kind == Xml::StreamReader::NodeKind::Start && depth == 1) {
        // A new Record starts with an empty row and a clear damage flag.
        row.clear();
        replacedInRecord = false;
        if (reader.IsEmptyElement()) continue;
      } else if (kind == Xml::StreamReader::NodeKind::Start && depth == 2) {
        const std::string name = reader.Name();
        // A file's own rule number is not kept: every imported rule is a new one.
        if (name == "PickID") {
          column.clear();
        } else if (const char* known = ColumnOf(name)) {
          column = known;
        } else {
          // An unknown element stops the import; rows inserted before it stay.
          Raise(ErrNo::ItemNotFound, "ActionInput.ImportToDatabase()",
                "采集设置中的元素不是采集规则的列：" + name);
        }
        text.clear();
        inField = !reader.IsEmptyElement();
        // An empty element is valued at once as empty text: text columns become empty, numbers 0,
        // and a flag fails in PickFlag.
        if (!inField && !column.empty()) Put(row, column, ColumnValue(column, ""));
      } else if (kind == Xml::StreamReader::NodeKind::Text && inField) {
        // Text nodes are appended, so a value split over several nodes is joined.
        text += reader.Value();
      } else if (kind == Xml::StreamReader::NodeKind::End && depth == 2) {
        if (!column.empty()) {
          // Undoes Xml::KeepForbidden from the export; a U+FFFD still there marks a replaced byte
          // in this record.
          text = Xml::RestoreForbidden(text);
          replacedInRecord = replacedInRecord || text.find("\xEF\xBF\xBD") != std::string::npos;
          Chained("ActionInput.ImportToDatabase()",
                  [&] { Put(row, column, ColumnValue(column, text)); });
        }
        inField = false;
      } else if (kind == Xml::StreamReader::NodeKind::End && depth == 1) {
        // A record with no known column still inserts a row, with IsEnable 0.
        if (row.empty()) row.emplace_back("IsEnable", Variant(0));
        // Each record is inserted as soon as it ends, so a later failure leaves it saved.
        Chained("ActionInput.ImportToDatabase()", [&] { conn.Insert("PickList", "PickID", row); });
        ++imported;
        // The decoder reads ahead: a record after the bad bytes is never taken for clean.
        if (damaged && replacedInRecord && Codepage::Replacements() != replacements) {
          std::string siteName;
          for (const auto& [name, value] : row) {
            if (name == "SiteName") siteName = value.ToText();
          }
          damaged->push_back("第 " + std::to_string(imported) + " 条（" + siteName + "）");
        }
        row.clear();
      }
    }
    return imported;
  });
}

}  // namespace tavro
