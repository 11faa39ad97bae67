/*
 * Cuts the fields of one collection rule out of fetched page text. Each field has a start marker
 * and an end marker, which FieldPattern joins into one pattern whose lazy middle group is the
 * field. A literal marker passes through PreDeal first; a marker whose flag is set is used as a
 * regular expression. Cut returns the middle group of the first match, and PickItems returns the
 * middle group of every match. LoadFrom fills the rule from a PickList record, and the Pick
 * methods only read those members.
 */
#include "collect/P_NewsPick.h"

#include "platform/Regex.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(P_NewsPick);

namespace {
// Parentheses are not listed, so a literal marker can still carry groups.
constexpr std::string_view kSpecial = "\\^$*+?{}[].|/";
}

// For example, "<p>  $x" becomes "<p>\s+\$x": the dollar sign is escaped and the two blanks become
// one white-space run.
std::string P_NewsPick::PreDeal(std::string_view source) {
  std::string escaped;
  // Reserves the worst case, in which every character gets a backslash.
  escaped.reserve(source.size() * 2);
  for (char c : source) {
    if (kSpecial.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  // Static, so the pattern is compiled once. White space is not in kSpecial, so escaping first
  // cannot disturb this step.
  static const Regex blanks(R"(\s+)", Regex::Options{.global = true});
  return blanks.Replace(escaped, R"(\s+)");
}

// Literal start "<h1>" and end "</h1>" give "(<h1>)([\s\S]*?)(<\/h1>)". The lazy middle group
// stops at the first end marker after the start.
std::string P_NewsPick::FieldPattern(const std::string& start, bool startIsRegExp,
                                     const std::string& end, bool endIsRegExp) {
  return "(" + (startIsRegExp ? start : PreDeal(start)) + ")([\\s\\S]*?)(" +
         (endIsRegExp ? end : PreDeal(end)) + ")";
}

// groups holds the captures from zero, so groups[1] is the middle group of FieldPattern. Both no
// match and an empty field give an empty string, so callers cannot tell these cases apart.
std::string P_NewsPick::Cut(std::string_view source, const std::string& pattern, bool ignoreCase) {
  const Regex regex(pattern, Regex::Options{.ignoreCase = ignoreCase});
  RegexMatch match;
  if (!regex.FindFirst(source, match)) return {};
  return match.groups.size() > 1 ? match.groups[1] : std::string();
}

void P_NewsPick::LoadFrom(const RecordSet& row) {
  SiteName = row.Text("SiteName");
  SiteUrl = row.Text("SiteUrl");
  PickUrl = row.Text("PickUrl");
  // The record's integer is narrowed to the 32-bit ChannelID.
  ChannelID = static_cast<int32_t>(row.Int("ChannelID"));
  IndexStart = row.Text("IndexStart");
  IndexStartIsRegExp = row.Bool("IndexStartIsRegExp");
  IndexEnd = row.Text("IndexEnd");
  IndexEndIsRegExp = row.Bool("IndexEndIsRegExp");
  ItemStart = row.Text("ItemStart");
  ItemStartIsRegExp = row.Bool("ItemStartIsRegExp");
  ItemEnd = row.Text("ItemEnd");
  ItemEndIsRegExp = row.Bool("ItemEndIsRegExp");
  ItemUrlFront = row.Text("ItemUrlFront");
  ItemUrlBack = row.Text("ItemUrlBack");
  TitleStart = row.Text("TitleStart");
  TitleStartIsRegExp = row.Bool("TitleStartIsRegExp");
  TitleEnd = row.Text("TitleEnd");
  TitleEndIsRegExp = row.Bool("TitleEndIsRegExp");
  TimeStart = row.Text("TimeStart");
  TimeStartIsRegExp = row.Bool("TimeStartIsRegExp");
  TimeEnd = row.Text("TimeEnd");
  TimeEndIsRegExp = row.Bool("TimeEndIsRegExp");
  SourceStart = row.Text("SourceStart");
  SourceStartIsRegExp = row.Bool("SourceStartIsRegExp");
  SourceEnd = row.Text("SourceEnd");
  SourceEndIsRegExp = row.Bool("SourceEndIsRegExp");
  AuthorStart = row.Text("AuthorStart");
  AuthorStartIsRegExp = row.Bool("AuthorStartIsRegExp");
  AuthorEnd = row.Text("AuthorEnd");
  AuthorEndIsRegExp = row.Bool("AuthorEndIsRegExp");
  ContentStart = row.Text("ContentStart");
  ContentStartIsRegExp = row.Bool("ContentStartIsRegExp");
  ContentEnd = row.Text("ContentEnd");
  ContentEndIsRegExp = row.Bool("ContentEndIsRegExp");
  OldContent = row.Text("OldContent");
  OldContentIsRegExp = row.Bool("OldContentIsRegExp");
  NewContent = row.Text("NewContent");
  NextUrlStart = row.Text("NextUrlStart");
  NextUrlStartIsRegExp = row.Bool("NextUrlStartIsRegExp");
  NextUrlEnd = row.Text("NextUrlEnd");
  NextUrlEndIsRegExp = row.Bool("NextUrlEndIsRegExp");
}

std::string P_NewsPick::PickIndex(std::string_view source) const {
  // The index area is the only single field cut case-insensitively.
  return Cut(source, FieldPattern(IndexStart, IndexStartIsRegExp, IndexEnd, IndexEndIsRegExp),
             true);
}

std::optional<std::vector<std::string>> P_NewsPick::PickItems(std::string_view source) const {
  // The global option makes FindAll return every item match, not only the first.
  const Regex regex(FieldPattern(ItemStart, ItemStartIsRegExp, ItemEnd, ItemEndIsRegExp),
                    Regex::Options{.ignoreCase = true, .global = true});
  const std::vector<RegexMatch> matches = regex.FindAll(source);
  if (matches.empty()) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(matches.size());
  for (const RegexMatch& m : matches) {
    // ItemUrlFront "/news/", a match of "123" and ItemUrlBack ".html" give "/news/123.html".
    items.push_back(ItemUrlFront + (m.groups.size() > 1 ? m.groups[1] : std::string()) +
                    ItemUrlBack);
  }
  return items;
}

std::string P_NewsPick::PickTitle(std::string_view source) const {
  return Cut(source, FieldPattern(TitleStart, TitleStartIsRegExp, TitleEnd, TitleEndIsRegExp),
             false);
}

std::string P_NewsPick::PickTime(std::string_view source) const {
  return Cut(source, FieldPattern(TimeStart, TimeStartIsRegExp, TimeEnd, TimeEndIsRegExp), false);
}

std::string P_NewsPick::PickSource(std::string_view source) const {
  return Cut(source, FieldPattern(SourceStart, SourceStartIsRegExp, SourceEnd, SourceEndIsRegExp),
             false);
}

std::string P_NewsPick::PickAuthor(std::string_view source) const {
  return Cut(source, FieldPattern(AuthorStart, AuthorStartIsRegExp, AuthorEnd, AuthorEndIsRegExp),
             false);
}

std::string P_NewsPick::PickContent(std::string_view source) const {
  const std::string content =
      Cut(source, FieldPattern(ContentStart, ContentStartIsRegExp, ContentEnd, ContentEndIsRegExp),
          false);
  // The OldContent pattern is wrapped in one group. When OldContentIsRegExp is set, NewContent can
  // refer to its groups.
  const Regex old("(" + (OldContentIsRegExp ? OldContent : PreDeal(OldContent)) + ")");
  return old.Replace(content, NewContent);
}

std::string P_NewsPick::PickNextUrl(std::string_view source) const {
  // Returns before any pattern is built, so an empty start marker turns off next-page following.
  if (NextUrlStart.empty()) return {};
  return Cut(source,
             FieldPattern(NextUrlStart, NextUrlStartIsRegExp, NextUrlEnd, NextUrlEndIsRegExp),
             false);
}

}  // namespace tavro
