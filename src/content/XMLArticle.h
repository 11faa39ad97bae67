#pragma once
// Page class XMLArticle: the XML lists of articles (a channel's filtered, paged list and the
// signed-in administrator's own articles) and the position trail of a channel.

#include <cstdint>
#include <string>

#include "host/Registry.h"

namespace tavro {

class XMLArticle : public PageObject {
 public:
  // The filtered, ordered, paged article list (AF002 on arrBefore14).
  void List();
  // The articles the signed-in administrator added, newest first.
  void MyAddList();
  // The data of the article editor: the channel, its custom fields with the article's values
  // and, for ArticleID, the article itself (AF002 on the channel). No style sheet: the editor
  // page reads it with a script.
  void Update();
  // An article's page (Page, from 1) rendered with its channel's detail template as the
  // answer, published or not, without writing a file (AF002 on the channel).
  void Preview();

  // The trail from the site's home page to the channel, as links of class white.
  std::string GetPositionURL(int32_t channelID);
  // The same trail with plain links; an error answers with the error-back form.
  std::string GetPositionURLText(int32_t channelID);

  // The trail itself; errors are passed on. withClass writes the links of class white and the
  // title separator, otherwise plain links and the text separator.
  static std::string PositionTrail(const std::string& connectionString, int32_t channelID,
                                   bool withClass);
};

}  // namespace tavro
