/*
 * Builds the breadcrumb trail from the home item down to a channel or an article. Init keeps the
 * tag text and reads the attributes and their defaults. Parse first picks the last item: the
 * channel's own name in channel mode, or the article's title or DefineTitle in article mode. It
 * then picks a reference channel and has ChannelPosition walk up its ParentID chain, putting each
 * ancestor in front. Channel rows come from cached queries, and the article row is read only when
 * SetArticle was not called.
 */
#include "template/T_Position.h"

#include <set>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_Position::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_Position.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_Position::GetTagInfo() {
  hasLink_ = DefaultTrueAttribute("HasLink");
  hasIndex_ = DefaultTrueAttribute("HasIndex");
  indexText_.clear();
  if (hasIndex_) {
    indexText_ = Attribute("IndexText");
    if (indexText_.empty()) indexText_ = "首页";
  }
  linkCss_ = Attribute("LinkCss");
  textCss_ = Attribute("TextCss");
  split_ = Attribute("Split");
  // A Split made only of spaces counts as absent. Any other value is kept untrimmed, spaces
  // included.
  if (Ascii::TrimSpaces(split_).empty()) split_ = ">";
  splitCss_ = Attribute("SplitCss");
  target_ = Attribute("Target");
  if (target_.empty()) target_ = "_Self";
  titleType_ = NumberAttribute("TitleType", 0);
  // A TitleType outside 0..2 falls back to 0, which means the article title.
  if (titleType_ < 0 || titleType_ > 2) titleType_ = 0;
  defineTitle_.clear();
  if (titleType_ == 2) defineTitle_ = Attribute("DefineTitle");
}

// Without HasLink the address is dropped and the text is wrapped in a span with TextCss.
std::string T_Position::Item(std::string_view text, std::string_view address) const {
  if (hasLink_) return TagLink(linkCss_, address, target_, text);
  return TagSpan(textCss_, text);
}

std::string T_Position::Separator() const { return TagSpan(splitCss_, split_); }

T_Position::ChannelInfo T_Position::GetChannelInfo(int32_t channelId) {
  return Chained("T_Position.GetChannelInfo()", [&] {
    RecordSet rs = Conn().CachedQuery(
        "SELECT ChannelName, ChannelPath, ParentID FROM Channel WHERE ChannelID = ?",
        {Variant(channelId)});
    ChannelInfo info;
    info.name = rs.Text(0);  // a missing channel fails here (no current record)
    info.path = rs.Text(1);
    info.parentId = static_cast<int32_t>(rs.Int(2));
    return info;
  });
}

// Ancestors are put in front, so the root ends up leftmost. For example, channel 3 with parent 2,
// and 2 with parent 0, gives Item(2) + Separator + Item(3). The seen set stops a loop such as
// 5→7→5, raising an error when 5 is inserted the second time.
std::string T_Position::ChannelPosition(int32_t channelId) {
  return Chained("T_Position.ChannelPosition()", [&] {
    ChannelInfo info = GetChannelInfo(channelId);
    std::string chain = Item(info.name, info.path);
    std::set<int32_t> seen{channelId};
    while (info.parentId != 0) {
      if (!seen.insert(info.parentId).second) {
        Raise(ErrNo::Template, "ChannelRS", "频道的上级频道形成循环！！");
      }
      info = GetChannelInfo(info.parentId);
      chain = Item(info.name, info.path) + Separator() + chain;
    }
    return chain;
  });
}

std::string T_Position::Parse() {
  return Chained("T_Position.Parse()", [&]() -> std::string {
    const std::string index = hasIndex_ ? Item(indexText_, "/") : std::string();
    std::string last;
    int32_t reference = 0;
    if (posType_ == 1) {
      // A channel trail with ChannelID 0 is just the index item, or empty text when HasIndex is
      // false.
      if (ChannelID() == 0) return index;
      ChannelInfo self = GetChannelInfo(ChannelID());
      last = self.name;
      // The channel itself becomes plain-text last item, and the linked chain starts from its
      // parent.
      reference = self.parentId;
    } else {
      // TitleType 1 leaves last empty. TitleType 2 uses DefineTitle.
      if (titleType_ == 2) last = defineTitle_;
      Chained("T_Position.GetArticleInfo()", [&] {
        int64_t channel = articleChannel_;
        if (known_) {
          if (titleType_ == 0) last = articleTitle_;
        } else {
          RecordSet rs = Conn().Query("SELECT Title, ChannelID FROM Article WHERE ArticleID = ?",
                                      {Variant(ArticleID())});
          // For a missing article only the inner lambda returns. reference stays 0, so the trail
          // is just the last item.
          if (rs.Eof()) return;
          if (titleType_ == 0) last = rs.Text(0);
          channel = rs.Int(1);
        }
        RecordSet ch = Conn().CachedQuery("SELECT ChannelID FROM Channel WHERE ChannelID = ?",
                                          {Variant(channel)});
        // A channel ID with no Channel row leaves reference at 0, so no channel chain is shown.
        if (!ch.Eof()) reference = static_cast<int32_t>(channel);
      });
    }
    last = TagSpan(textCss_, last);
    std::string trail;
    if (reference != 0) {
      trail = ChannelPosition(reference);
      // In article mode with TitleType 1 or 2 the trail ends at the channel. DefineTitle therefore
      // appears only when no reference channel was found.
      if (posType_ == 1 || titleType_ == 0) trail += Separator() + last;
    } else {
      trail = last;
    }
    if (hasIndex_) trail = index + Separator() + trail;
    return trail;
  });
}

TAVRO_REGISTER_CLASS(T_Position);

}  // namespace tavro
