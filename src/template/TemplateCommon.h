#pragma once
// Template markup: the tag scanner, the attribute reader, the text utilities the tag classes
// share, and reading and writing of template and page files.
//
// Tags are HTML comments: <!--tavro:Name Attr='value'/--> (single) and
// <!--tavro:Name ...-->inner<!--/tavro:Name--> (block). The scanner follows the matching
// rules of the patterns the markup is defined by (lazy quantifiers, a case-insensitive
// back-reference, "." stopping at line ends), implemented by hand so that a page of many
// megabytes, an unterminated comment or binary bytes cost linear time and never recurse.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace tavro::TemplateCommon {

// ---- Files ----
bool FileExist(const std::string& path);
// The whole file as UTF-8 text; a missing file fails with 10000 "文件不存在！！" (source
// FilePath), chained with "TemplateCommon.GetFileContent() - ".
std::string GetFileContent(const std::string& path);
// How the bytes of a file fit the code page they are read in.
enum class TextFit {
  Fits,
  ReadsAsUtf8,  // non-ASCII UTF-8 on a site of another code page: decoded, it is garbled
  Undecodable,  // bytes that are no text of the code page (they read as U+FFFD)
};
// GetFileContent that also tells how the file's bytes fit the site code page (a file that
// starts with a UTF-8 byte-order mark is read as UTF-8 whatever the code page).
std::string GetFileContent(const std::string& path, TextFit& fit);
// Writes text + CR LF in the site code page, creating the folders above the file first.
void OutputFile(std::string_view text, const std::string& path);
// Creates the missing folders of a physical path; a last piece holding "." is a file name and
// is skipped.
void CreateDir(const std::string& path);
void DeleteFileIfExists(const std::string& path);

// ---- Scanner ----
// One tag found in a text: byte offsets into that text.
struct TagMatch {
  size_t position = 0;
  size_t length = 0;
  bool isBlock = false;
  size_t innerPosition = 0;  // block tags: the part between opening and closing comment
  size_t innerLength = 0;

  std::string_view Text(std::string_view page) const { return page.substr(position, length); }
  std::string_view Inner(std::string_view page) const {
    return page.substr(innerPosition, innerLength);
  }
};

// Every single and block tag, left to right.
std::vector<TagMatch> ScanTags(std::string_view text);
std::vector<std::string> FindTags(std::string_view text);
// The text with every block tag replaced by its inner part.
std::string StripBlock(std::string_view text);
// Every match of a regular expression, without regard to case.
std::vector<std::string> FindMatches(std::string_view text, std::string_view pattern);
// The first opening comment <!--tavro:...-->, or empty text.
std::string OpeningTag(std::string_view text);
// The tag's name, lower-cased with its leading colon (":list"); a tag whose name is not
// followed by a blank, "/" or "-" fails with 5.
std::string TagName(std::string_view text);
// The attribute's value, lower-cased; empty text when absent. The name is found anywhere in
// the opening comment, also as the end of a longer word.
std::string GetAttribute(std::string_view name, std::string_view text);

// ---- Text utilities ----
// The first `length` characters + spare when 0 < length < the text's character count.
std::string CutText(std::string_view text, int64_t length, std::string_view spare);
// A date in form 0 (general), 1 (long date), 2 (short date) or 3 (long time); text that is
// not a date comes back unchanged.
std::string FormatDateText(std::string_view text, int format);
std::string FormatDateValue(const Variant& value, int format);
// The full-size picture of a thumbnail path ("s_" file name prefix), lower-cased.
std::string FullImagePath(std::string_view path, bool small);

// ---- Helpers shared by the tag classes ----
// The number a text reads as (blanks around it allowed, sign, fraction, exponent, &H hex), or
// nothing when it is no number.
std::optional<double> ParseNumber(std::string_view text);
// A whole number from an attribute: fractions round half to even; nothing when the text is
// no number; a number beyond 32 bits fails with 6.
std::optional<int32_t> AttributeInt(std::string_view text);
// ---- Size of one generated page ----
// Without a PageLimit a generated text may grow to this many bytes.
inline constexpr int64_t kDefaultPageLimit = int64_t{64} << 20;

// While it lives, every text the replacements of this thread build for one page stays within
// `bytes` (0 or less: kDefaultPageLimit); `page` names the page (its template) in the error.
class PageLimit {
 public:
  PageLimit(int64_t bytes, std::string page);
  ~PageLimit();
  PageLimit(const PageLimit&) = delete;
  PageLimit& operator=(const PageLimit&) = delete;

 private:
  const PageLimit* outer_;
  int64_t bytes_;
  std::string page_;
  friend void CheckPageSize(int64_t bytes);
};

// Fails with 9000 (source PageLimit) when a text of `bytes` would pass the limit of the page
// this thread generates; called before the text is built.
void CheckPageSize(int64_t bytes);

// Every occurrence of `find` replaced (case-sensitive, left to right, not scanned again).
// Both fail as CheckPageSize does before the result passes the page limit.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with);
// Only the first occurrence replaced.
std::string ReplaceFirst(std::string_view text, std::string_view find, std::string_view with);

// Text from the database (article and channel fields, collected text) as it goes into a page:
// every "<!--#" becomes "&lt;!--#", so that the server never reads it as a directive (an
// include). Everything else is kept byte for byte.
std::string NeutralDirectives(std::string text);

}  // namespace tavro::TemplateCommon
