/*
 * Builds the paged list tag. Init reads the attributes and prepares the item template. GetArticles
 * runs one query that serves every page, and Parse renders one slice of those rows. Tree builds
 * the ChannelTree on first need and keeps it, so GetArticles and later Parse calls share one tree.
 */
#include "template/T_List.h"

#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_List::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  isTop_ = TrimmedAttribute("IsTop") == "true";
  topText_ = isTop_ ? Attribute("TopText") : std::string();
  hasImage_ = TrimmedAttribute("HasImage") == "true";
  // A page size of 0 or less cannot cut the list into pages; it counts as absent.
  number_ = NumberAttribute("Number", 15);
  if (number_ <= 0) number_ = 15;
  cols_ = ColsAttribute(Attribute("Cols"));
  enterTag_ = Attribute("EnterTag");
  item_.Init(TemplateCommon::StripBlock(TagBlock()), isTop_, topText_);
}

const ChannelTree* T_List::Tree() {
  if (!tree_) tree_.emplace(Conn());
  return &*tree_;
}

std::vector<ArticleRow> T_List::GetArticles() {
  return Chained("T_List.GetArticles()", [&] {
    Connection& conn = Conn();
    int64_t indexCount = 0;
    {
      RecordSet rs = conn.CachedQuery("select IndexCount from Channel where ChannelID = ?",
                                      {Variant(ChannelID())});
      // A missing channel row leaves indexCount at 0, which means no row limit.
      if (!rs.Eof()) indexCount = rs.Int(0);
    }
    std::string sql = "select " + item_.Columns(false) + " from Article where IsRelease <> 0";
    if (ChannelID() != 0) sql += " and ChannelID in (" + Tree()->LeafChannels(ChannelID()) + ")";
    if (hasImage_) sql += " and ImagePath is not null and ImagePath <> ''";
    sql += isTop_ ? " order by IsTop desc, AddTime desc, ArticleID desc"
                  : " order by AddTime desc, ArticleID desc";
    // Example: IndexCount 10 and Number 15 read at most 150 rows, enough for ten pages.
    if (indexCount > 0) sql += " limit " + std::to_string(indexCount * number_);
    return ReadArticleRows(conn, sql);
  });
}

std::string T_List::Parse(const ArticleRow* rows, size_t count) {
  try {
    // The tree is built here only when the item template needs channel data.
    const ChannelTree* tree = item_.NeedsTree() ? Tree() : nullptr;
    return RenderArticleRows(item_, rows, count, Conn(), tree, ChannelID(), cols_, enterTag_,
                             "没有记录！！");
  } catch (const CmsError& e) {
    // A page past its size limit fails as a whole; other errors leave this page's list empty.
    if (e.Source().ends_with("PageLimit")) throw;
    return {};
  } catch (...) {
    return {};
  }
}

int32_t T_List::GetParentID(int32_t channelID) {
  RecordSet rs =
      Conn().CachedQuery("select ParentID from Channel where ChannelID = ?", {Variant(channelID)});
  // The query goes through the connection's cache, like the IndexCount lookup in GetArticles.
  return static_cast<int32_t>(rs.Int(0));
}

TAVRO_REGISTER_CLASS(T_List);

}  // namespace tavro
