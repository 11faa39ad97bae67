/*
 * Builds the navigation tag. GetTagInfo fills the attributes and their defaults. Parse lists the
 * child channels of ChannelID as links in ChannelID order, or the top-level channels (ParentID 0
 * or null) when ChannelID is 0, optionally led by a link to the site root.
 */
#include "template/T_Navigation.h"

#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_Navigation::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_Navigation.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_Navigation::GetTagInfo() {
  // Unlike TopList, ChannelID always comes from the tag here, replacing any value set before Init.
  SetChannelID(NumberAttribute("ChannelID", 0));
  hasIndex_ = DefaultTrueAttribute("HasIndex");
  indexText_.clear();
  if (hasIndex_) {
    indexText_ = Attribute("IndexText");
    if (indexText_.empty()) indexText_ = "首页";
  }
  linkCss_ = Attribute("Linkcss");
  split_ = Attribute("split");
  if (split_.empty()) split_ = " | ";
  splitCss_ = Attribute("SplitCss");
  target_ = Attribute("Target");
  if (target_.empty()) target_ = "_Blank";
  cols_ = NumberAttribute("Cols", 1);
  if (cols_ <= 0) cols_ = 1;
}

std::string T_Navigation::Parse() {
  return Chained("T_Navigation.Parse()", [&]() -> std::string {
    RecordSet rs = ChannelID() == 0
                       ? Conn().CachedQuery(
                             "SELECT ChannelName, ChannelPath FROM Channel"
                             " WHERE ParentID = 0 OR ParentID IS NULL ORDER BY ChannelID")
                       : Conn().CachedQuery(
                             "SELECT ChannelName, ChannelPath FROM Channel WHERE ParentID = ? "
                             "ORDER BY ChannelID",
                             {Variant(ChannelID())});
    const std::string separator = TagSpan(splitCss_, split_);
    std::string out;
    int32_t count = 0;
    if (hasIndex_) {
      out += TagLink(linkCss_, "/", target_, indexText_);
      // The index link takes the first cell of the first line.
      count = 1;
    }
    for (; !rs.Eof(); rs.MoveNext()) {
      // Example: with Cols='3' and the index link, the output is index | A | B, then <br />, then
      // C | D | E. The separator only goes between links on the same line.
      if (count == cols_) {
        out += "<br />";
        count = 0;
      }
      if (count > 0) out += separator;
      out += TagLink(linkCss_, rs.Text(1), target_, rs.Text(0));
      ++count;
    }
    return out;
  });
}

TAVRO_REGISTER_CLASS(T_Navigation);

}  // namespace tavro
