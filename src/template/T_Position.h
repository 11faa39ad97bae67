#pragma once
// <!--tavro:Position Split='>>'/-->: the trail from the site's home page down to the current
// channel (PosType 1) or article (PosType 0).

#include <cstdint>
#include <string>
#include <string_view>

#include "template/TagBase.h"

namespace tavro {

class T_Position final : public TagBase {
 public:
  // 0: article trail (ArticleID); 1: channel trail (ChannelID).
  int32_t PosType() const { return posType_; }
  void SetPosType(int32_t posType) { posType_ = posType; }

  void Init(std::string_view tagBlock) override;
  // The article's title and channel when the page has read them already (Parse then does not
  // read the article).
  void SetArticle(std::string title, int32_t channelID) {
    known_ = true;
    articleTitle_ = std::move(title);
    articleChannel_ = channelID;
  }
  std::string Parse();

  bool HasLink() const { return hasLink_; }
  bool HasIndex() const { return hasIndex_; }
  const std::string& IndexText() const { return indexText_; }
  const std::string& LinkCss() const { return linkCss_; }
  const std::string& TextCss() const { return textCss_; }
  const std::string& Split() const { return split_; }
  const std::string& SplitCss() const { return splitCss_; }
  const std::string& Target() const { return target_; }
  int32_t TitleType() const { return titleType_; }
  const std::string& DefineTitle() const { return defineTitle_; }

 private:
  struct ChannelInfo {
    std::string name, path;
    int32_t parentId = 0;
  };

  void GetTagInfo();
  std::string Item(std::string_view text, std::string_view address) const;
  std::string Separator() const;
  std::string ChannelPosition(int32_t channelId);
  ChannelInfo GetChannelInfo(int32_t channelId);

  int32_t posType_ = 0;
  bool known_ = false;
  std::string articleTitle_;
  int32_t articleChannel_ = 0;
  bool hasLink_ = true;
  bool hasIndex_ = true;
  std::string indexText_ = "首页";
  std::string linkCss_;
  std::string textCss_;
  std::string split_ = ">";
  std::string splitCss_;
  std::string target_ = "_Self";
  int32_t titleType_ = 0;
  std::string defineTitle_;
};

}  // namespace tavro
