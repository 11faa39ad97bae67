#pragma once
// Collection runs: P_Pick runs one stored rule (fetch the list page, each article page, store
// new articles, publish as the rule says) and P_PickTest tries the rule posted by the rule form
// one step at a time without storing anything. Both write progress lines.

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/PickCommon.h"
#include "host/Registry.h"

namespace tavro {

class Connection;
class P_NewsPick;

// The page-break marker between the pages of a collected article.
inline constexpr std::string_view kPickPageBreak = "<!--Tavro:Split /-->";
// Further pages of one article that are fetched at most.
inline constexpr int kPickMaxMorePages = 19;

// The bodies of the further pages of an article, each after the page-break marker, following
// next-page links from nextUrl until a link repeats, the link is empty, or kPickMaxMorePages
// further pages were fetched. Links of each further page are resolved against that page.
std::string PickMorePages(const P_NewsPick& rule, std::string_view firstUrl, std::string nextUrl,
                          const PickCommon::FetchOptions& options);

// A rule flag from its text: "True" / "False" in any letter case, or a number (0 is false).
// Anything else, the empty text included, fails with 13 (source: the field name).
bool PickFlag(std::string_view text, std::string_view field);

// The removal pattern of the cleaning switches, pieces in the order Span, Font, Class, Anchor,
// Div, Style, Image; empty when every switch is off.
std::string CleaningPattern(bool span, bool font, bool clazz, bool anchor, bool div, bool style,
                            bool image);

class P_Pick final : public Component {
 public:
  int32_t PickID = 0;
  int32_t PickNum = 0;
  bool IsClearSpan = false, IsClearFont = false, IsClearDiv = false, IsClearAnchor = false,
       IsClearImage = false, IsClearClass = false, IsClearStyle = false;
  bool IsSaveImage = false;

  void Init(ScriptingContext& objSC);
  // Runs rule PickID on the command's connection.
  void Run(Connection& conn);

 private:
  std::string ProcessContent(std::string body, const std::string& address,
                             const std::string& uploadFolder);
  std::string SaveRemoteImages(const std::string& body, const std::string& uploadFolder);
  // The steps of StateAfterPick 1 and 2 for a stored article (src/publish/P_PickPublish.cpp).
  void PublishAfterPick(int32_t articleId, int32_t channelId, int state, Connection& conn);

  ScriptingContext* objSC_ = nullptr;
  PickCommon::FetchOptions fetch_;
};

class P_PickTest final : public Component {
 public:
  int32_t TestNum = 0;

  void Init(ScriptingContext& objSC);
  // One test step (query field Step) of the rule posted in the form.
  void Test();

 private:
  ScriptingContext* objSC_ = nullptr;
};

}  // namespace tavro
