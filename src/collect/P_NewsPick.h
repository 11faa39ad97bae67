#pragma once
// One collection rule in memory: the markers of each field and the methods that cut the fields
// out of a fetched page. A marker whose flag is set is a regular expression; otherwise it is
// literal text turned into a pattern by PreDeal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Registry.h"

namespace tavro {

class RecordSet;

class P_NewsPick final : public Component {
 public:
  // The rule's texts and flags; names as the PickList columns and the rule form fields.
  std::string SiteName, SiteUrl, PickUrl;
  int32_t ChannelID = 0;
  std::string IndexStart, IndexEnd;
  bool IndexStartIsRegExp = false, IndexEndIsRegExp = false;
  std::string ItemStart, ItemEnd;
  bool ItemStartIsRegExp = false, ItemEndIsRegExp = false;
  std::string ItemUrlFront, ItemUrlBack;
  std::string TitleStart, TitleEnd;
  bool TitleStartIsRegExp = false, TitleEndIsRegExp = false;
  std::string TimeStart, TimeEnd;
  bool TimeStartIsRegExp = false, TimeEndIsRegExp = false;
  std::string SourceStart, SourceEnd;
  bool SourceStartIsRegExp = false, SourceEndIsRegExp = false;
  std::string AuthorStart, AuthorEnd;
  bool AuthorStartIsRegExp = false, AuthorEndIsRegExp = false;
  std::string ContentStart, ContentEnd;
  bool ContentStartIsRegExp = false, ContentEndIsRegExp = false;
  std::string OldContent;
  bool OldContentIsRegExp = false;
  std::string NewContent;
  std::string NextUrlStart, NextUrlEnd;
  bool NextUrlStartIsRegExp = false, NextUrlEndIsRegExp = false;

  void Init() {}

  // Every property from the PickList row of the record set's current record.
  void LoadFrom(const RecordSet& row);

  // The list area of a list page (case-insensitive).
  std::string PickIndex(std::string_view source) const;
  // The article addresses of the list area, ItemUrlFront and ItemUrlBack around each, in page
  // order; nothing when the item markers match nothing.
  std::optional<std::vector<std::string>> PickItems(std::string_view source) const;
  // Fields of an article page (letter case counts; the first match).
  std::string PickTitle(std::string_view source) const;
  std::string PickTime(std::string_view source) const;
  std::string PickSource(std::string_view source) const;
  std::string PickAuthor(std::string_view source) const;
  // The body, with the first match of OldContent replaced by NewContent.
  std::string PickContent(std::string_view source) const;
  // The next-page address; empty when NextUrlStart is empty or nothing matches.
  std::string PickNextUrl(std::string_view source) const;

  // A literal marker as a pattern: \ ^ $ * + ? { } [ ] . | / escaped (parentheses stay groups),
  // every run of white space matching any run of white space.
  static std::string PreDeal(std::string_view source);

 private:
  static std::string FieldPattern(const std::string& start, bool startIsRegExp,
                                  const std::string& end, bool endIsRegExp);
  static std::string Cut(std::string_view source, const std::string& pattern, bool ignoreCase);
};

}  // namespace tavro
