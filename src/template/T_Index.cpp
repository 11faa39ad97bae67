/*
 * Builds the TopList tag. Init reads the tag's attributes and prepares the item template. Parse
 * builds a ChannelTree when the channel or the item needs one, then GetRecords reads the published
 * article rows through one of two query paths. RenderArticleRows then lays those rows out in Cols
 * columns. ChannelCondition limits a query to the leaf channels under ChannelID and is empty for
 * the whole site, so the tree is dereferenced only when ChannelID is not 0.
 */
#include "template/T_Index.h"

#include <unordered_set>

#include "frame/IdList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_Index::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_TopList.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_Index::GetTagInfo() {
  // An ID the page set before Init wins over the tag's ChannelID attribute.
  if (ChannelID() == 0) SetChannelID(NumberAttribute("ChannelID", 0));
  type_ = TrimmedAttribute("Type");
  // Any other Type, including a missing one, counts as new.
  if (type_ != "new" && type_ != "hot" && type_ != "commend" && type_ != "custom") type_ = "new";
  conditionName_ = TrimmedAttribute("ConditionName");
  isTop_ = TrimmedAttribute("IsTop") == "true";
  topText_ = isTop_ ? Attribute("TopText") : std::string();
  hasImage_ = TrimmedAttribute("HasImage") == "true";
  number_ = NumberAttribute("number", 0);
  // A missing, zero or negative number gives 10 rows; Cols falls back to 1 in the same way.
  if (number_ <= 0) number_ = 10;
  cols_ = NumberAttribute("Cols", 0);
  if (cols_ <= 0) cols_ = 1;
  enterTag_ = Attribute("EnterTag");
  item_.Init(TemplateCommon::StripBlock(TagBlock()), isTop_, topText_,
             "T_Index.GetChannelID() - T_Index.GetParentID()");
}

// The tree is dereferenced only past this check, and Parse builds it whenever ChannelID is not 0,
// so it is never null here.
std::string T_Index::ChannelCondition(const ChannelTree* tree) const {
  if (ChannelID() == 0) return {};
  return Chained("T_Index.GetLeafChannel()", [&] {
    return " and Article.ChannelID in (" + tree->LeafChannels(ChannelID()) + ")";
  });
}

std::vector<ArticleRow> T_Index::GetRecords(const ChannelTree* tree) {
  return Chained("T_Index.GetRecords()", [&]() -> std::vector<ArticleRow> {
    Connection& conn = Conn();
    const std::string columns = item_.Columns(false, "Article.");
    const std::string channels = ChannelCondition(tree);
    const std::string limit = " limit " + std::to_string(number_);

    if (type_ == "custom") {
      bool found = false;
      std::string selection;
      {
        // Both sides are compared in lower case, so a ConditionName of 'Latest' finds a row stored
        // as 'latest'.
        RecordSet rs =
            conn.Query("select CMasterSQL from ConditionMaster where lower(CMasterName) = ?",
                       {Variant(Ascii::Lower(conditionName_))});
        if (!rs.Eof()) {
          found = true;
          selection = rs.Text(0);
        }
      }
      // An unknown condition falls back to the channel's published articles, without ordering,
      // capped at number.
      if (!found) {
        return ReadArticleRows(
            conn,
            "select " + columns + " from Article where Article.IsRelease <> 0" + channels + limit);
      }
      // The stored selection is the FROM and WHERE part of a query over Article.
      // A selection joined with other tables may name an article more than once: the first
      // `number` different articles count.
      std::vector<int32_t> ids;
      {
        std::unordered_set<int32_t> seen;
        // This ID query has no IsRelease filter; the read below drops unpublished articles, so
        // fewer than number rows can come back.
        RecordSet rs = conn.Query("select Article.ArticleID " + selection + channels);
        for (; !rs.Eof() && ids.size() < static_cast<size_t>(number_); rs.MoveNext()) {
          const auto id = static_cast<int32_t>(rs.Int(0));
          if (seen.insert(id).second) ids.push_back(id);
        }
      }
      // No matching article gives an empty list instead of a query with an empty in () clause.
      if (ids.empty()) return {};
      return ReadArticleRows(conn, "select " + columns +
                                       " from Article where Article.IsRelease <> 0 and "
                                       "Article.ArticleID in (" +
                                       JoinIdList(ids) + ")");
    }

    std::string where = " where Article.IsRelease <> 0" + channels;
    if (hasImage_) where += " and Article.ImagePath is not null and Article.ImagePath <> ''";
    // Example: Type='hot' number='5' IsTop='true' gives order by Article.IsTop desc,
    // Article.Clicks desc, Article.ArticleID desc limit 5, over articles the dialect's test places
    // within one month of AddTime.
    std::string order = isTop_ ? " order by Article.IsTop desc, " : " order by ";
    if (type_ == "hot") {
      where += " and " + conn.GetDialect().MonthDiffLessThanOne("Article.AddTime");
      order += "Article.Clicks desc, Article.ArticleID desc";
    } else if (type_ == "commend") {
      where += " and Article.IsCommend <> 0";
      order += "Article.AddTime desc, Article.ArticleID desc";
    } else {
      // new orders by ArticleID alone, highest first.
      order += "Article.ArticleID desc";
    }
    return ReadArticleRows(conn, "select " + columns + " from Article" + where + order + limit);
  });
}

std::string T_Index::Parse() {
  return Chained("T_TopList.Parse()", [&]() -> std::string {
    std::optional<ChannelTree> tree;
    if (ChannelID() != 0 || item_.NeedsTree()) tree.emplace(Conn());
    std::vector<ArticleRow> rows = GetRecords(tree ? &*tree : nullptr);
    return RenderArticleRows(item_, rows.data(), rows.size(), Conn(), tree ? &*tree : nullptr,
                             ChannelID(), cols_, enterTag_, "没有记录！！");
  });
}

TAVRO_REGISTER_CLASS(T_Index);

}  // namespace tavro
