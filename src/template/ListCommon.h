#pragma once
// Pieces the article list tags share: the channel tree for leaf lists and down-channel walks,
// the item template with its field tags, and the column break.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template/T_ContentField.h"

namespace tavro {

class Connection;
class T_ChannelField;
class T_CustomField;

// ChannelID and ParentID of every channel, read with one query.
class ChannelTree {
 public:
  explicit ChannelTree(Connection& conn);

  bool Exists(int32_t channelID) const { return parent_.count(channelID) != 0; }
  // The channel's parent; a channel that does not exist fails with 3021.
  int32_t Parent(int32_t channelID) const;
  // The channels under channelID that have no sub-channels, depth first in ChannelID order,
  // joined by commas; the channel itself when it has none.
  std::string LeafChannels(int32_t channelID) const;
  // The child of `reference` on the path from channelID up to it; channelID itself when it is
  // the reference. A walk that passes the top without meeting the reference fails with 3021.
  int32_t DownChannel(int32_t channelID, int32_t reference) const;

 private:
  void CollectLeaves(int32_t channelID, std::string& list) const;

  std::unordered_map<int32_t, int32_t> parent_;
  std::unordered_map<int32_t, std::vector<int32_t>> children_;  // in ChannelID order
};

// The column break after every `cols` items.
class ColumnBreak {
 public:
  ColumnBreak(int32_t cols, std::string enterTag) : cols_(cols), enterTag_(std::move(enterTag)) {}
  // Appends the item and, when the count reaches cols, the break.
  void Append(std::string& out, std::string_view item);

 private:
  int32_t cols_;
  std::string enterTag_;
  int32_t count_ = 0;
};

// The item template of TopList, List and Correlation: ContentField, CustomField and
// ChannelField tags found once and rendered for each article row.
class ArticleItemTemplate {
 public:
  ArticleItemTemplate();
  ~ArticleItemTemplate();
  ArticleItemTemplate(const ArticleItemTemplate&) = delete;
  ArticleItemTemplate& operator=(const ArticleItemTemplate&) = delete;

  // Finds the field tags of the item template and reads their attributes. isTop and topText
  // decorate pinned titles; a failing down-channel walk is chained with walkProcedure.
  void Init(std::string itemTemplate, bool isTop, std::string topText,
            std::string walkProcedure = {});
  // Renders one row; conn serves the field tags, tree and reference the down-channel walk.
  std::string Render(const ArticleRow& row, Connection& conn, const ChannelTree* tree,
                     int32_t reference);
  // Whether any ChannelField asks for the down-channel.
  bool NeedsTree() const { return needsTree_; }
  // The select list of the rows this item template renders (T_ContentField::RowColumns), with
  // Summary and Content left out (null) when no ContentField shows them.
  std::string Columns(bool addTime, std::string_view table = "") const;

 private:
  struct Field;
  std::string text_;
  std::vector<std::string> tagTexts_;  // in rendering order, each text once
  std::vector<std::unique_ptr<Field>> fields_;
  std::string walkProcedure_;
  bool needsTree_ = false;
};

// The rows of an article query (T_ContentField::RowColumns) read whole.
std::vector<ArticleRow> ReadArticleRows(Connection& conn, std::string_view sql,
                                        const std::vector<Variant>& params = {});

// Renders rows with the column break; `empty` when there are none.
std::string RenderArticleRows(ArticleItemTemplate& item, const ArticleRow* rows, size_t count,
                              Connection& conn, const ChannelTree* tree, int32_t reference,
                              int32_t cols, const std::string& enterTag, std::string_view empty);

// "Cols" of List, Correlation and SqlTopList: "0" or empty gives 1, otherwise the number; text
// that is no number fails with 13.
int32_t ColsAttribute(std::string_view value);

}  // namespace tavro
