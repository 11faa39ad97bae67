#pragma once
// <!--tavro:List Number='15'-->item<!--/tavro:List-->: the paged article list of a channel
// index page. The channel page reads the articles once (GetArticles), cuts them into pages of
// Number rows and has each page rendered by Parse.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "template/ListCommon.h"
#include "template/TagBase.h"

namespace tavro {

class T_List final : public TagBase {
 public:
  // ChannelID (TagBase) is set by the page; 0 lists the whole site.
  void Init(std::string_view tagBlock) override;
  // The published articles of the channel's leaf channels, newest first (pinned first with
  // IsTop); at most IndexCount x Number rows when the channel's IndexCount is above 0.
  std::vector<ArticleRow> GetArticles();
  // Renders rows [0, count); an error leaves the list empty, but a page past its size limit
  // (TemplateCommon::PageLimit) fails.
  std::string Parse(const ArticleRow* rows, size_t count);
  std::string Parse(const std::vector<ArticleRow>& rows) { return Parse(rows.data(), rows.size()); }
  // A channel's ParentID; a channel that does not exist fails with 3021.
  int32_t GetParentID(int32_t channelID);

  int32_t Number() const { return number_; }
  bool IsTop() const { return isTop_; }
  const std::string& TopText() const { return topText_; }
  bool HasImage() const { return hasImage_; }
  int32_t Cols() const { return cols_; }
  const std::string& EnterTag() const { return enterTag_; }

 private:
  const ChannelTree* Tree();

  bool isTop_ = false;
  std::string topText_;
  bool hasImage_ = false;
  int32_t number_ = 15;
  int32_t cols_ = 1;
  std::string enterTag_;
  ArticleItemTemplate item_;
  std::optional<ChannelTree> tree_;
};

}  // namespace tavro
