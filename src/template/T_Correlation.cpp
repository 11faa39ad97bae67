/*
 * Renders the list of articles related to the current one. Init reads the article's channel,
 * CorrelationIDs and Keywords, unless SetArticle supplied them first, and then reads the tag's
 * attributes and item template. Parse gets its rows from GetRecords and hands them to
 * RenderArticleRows. Without keywords, GetRecords takes the listed related ids, from the
 * DetailRecords cache when that can serve them and otherwise by query in id order. With AutoSearch
 * keywords it also matches titles and keywords within the channel and time scope, newest first.
 */
#include "template/T_Correlation.h"

#include <optional>

#include "frame/IdList.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "store/Store.h"
#include "template/DetailRecords.h"
#include "template/TemplateCommon.h"

namespace tavro {

void T_Correlation::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  // SetArticle sets known_, so it must be called before Init for the query to be skipped.
  if (!known_) Chained("T_Correlation.GetChannelIDByArticle()", [&] { GetChannelIDByArticle(); });
  Chained("T_Correlation.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_Correlation::SetArticle(int32_t channelID, std::string correlationIds, std::string keywords,
                               DetailRecords* records) {
  known_ = true;
  articleChannel_ = channelID;
  correlationIds_ = std::move(correlationIds);
  keywords_ = std::move(keywords);
  records_ = records;
}

void T_Correlation::GetChannelIDByArticle() {
  // What the list needs of the article is read once, here.
  RecordSet rs =
      Conn().Query("select ChannelID, CorrelationIDs, Keywords from Article where ArticleID = ?",
                   {Variant(ArticleID())});
  if (rs.Eof()) Raise(ErrNo::Input, "ArticleRS", "文章记录集为空");
  articleChannel_ = static_cast<int32_t>(rs.Int(0));
  correlationIds_ = rs.Text(1);
  keywords_ = rs.Text(2);
}

void T_Correlation::GetTagInfo() {
  number_ = NumberAttribute("Number", 10);
  cols_ = ColsAttribute(Attribute("Cols"));
  enterTag_ = Attribute("EnterTag");
  autoSearch_ = TrimmedAttribute("AutoSearch") == "true";
  channelScope_ = NumberAttribute("ChannelScope", 0);
  // Any negative ChannelScope becomes -1, which ScopeCondition reads as the whole site.
  if (channelScope_ < 0) channelScope_ = -1;
  timeScope_ = NumberAttribute("TimeScope", 0);
  if (timeScope_ < 0) timeScope_ = 0;
  hasImage_ = TrimmedAttribute("HasImage") == "true";
  item_.Init(TemplateCommon::StripBlock(TagBlock()), false, {});
}

// The channels the keyword search looks in, as a condition ("" for the whole site).
std::string T_Correlation::ScopeCondition() {
  // ChannelScope N counts back from the end of AncestorIDs. With ancestors [1,5,9], scope 1 picks
  // 9 and scope 3 picks 1, while scope 4 (too few ancestors) or a zero id searches the whole site.
  if (channelScope_ == -1) return {};
  if (channelScope_ == 0) return " and ChannelID = " + std::to_string(articleChannel_);
  RecordSet rs = Conn().CachedQuery("select AncestorIDs from Channel where ChannelID = ?",
                                    {Variant(articleChannel_)});
  const std::vector<int32_t> ancestors = ReadIdList(rs.Eof() ? std::string() : rs.Text(0));
  if (ancestors.size() < static_cast<size_t>(channelScope_)) return {};
  const int32_t ancestor = ancestors[ancestors.size() - channelScope_];
  if (ancestor == 0) return {};
  return " and ChannelID in (" + ChannelTree(Conn()).LeafChannels(ancestor) + ")";
}

std::vector<ArticleRow> T_Correlation::GetRecords() {
  return Chained("T_Correlation.GetRecords()", [&]() -> std::vector<ArticleRow> {
    Connection& conn = Conn();
    const std::string& correlationIds = correlationIds_;
    const std::string& keywords = keywords_;
    // A Number of zero or less gives an empty list without any query.
    if (number_ <= 0) return {};
    const std::vector<int32_t> related = ReadIdList(correlationIds);

    std::vector<std::string> words;
    if (autoSearch_ && !keywords.empty()) {
      // An empty entry (a doubled or trailing comma) would match every article.
      size_t start = 0;
      // For example, "a,,b," yields just "a" and "b". The loop ends once start passes the end of
      // the text.
      while (start <= keywords.size()) {
        size_t end = keywords.find(',', start);
        if (end == std::string::npos) end = keywords.size();
        if (end > start) words.push_back(keywords.substr(start, end - start));
        start = end + 1;
      }
    }

    const std::string columns = item_.Columns(true);
    const std::string limit = " limit " + std::to_string(number_);
    // The related ids are bound, so that the statement is prepared once per count of ids; a
    // list too long for the engines' parameter limits is written out.
    std::vector<Variant> params;
    std::string marks;
    // Above 500 ids, the ids are written into the statement as text and bind nothing, so params
    // then starts empty.
    if (related.size() > 500) {
      marks = JoinIdList(related);
    } else {
      for (int32_t id : related) {
        marks += marks.empty() ? "?" : ",?";
        params.emplace_back(id);
      }
    }
    if (words.empty()) {
      if (related.empty()) return {};
      std::vector<ArticleRow> rows;
      // The cached related rows are used when Related reports success; otherwise the query below
      // runs.
      if (records_ && records_->Related(columns, related, number_, rows)) return rows;
      return ReadArticleRows(conn,
                             "select " + columns +
                                 " from Article where IsRelease <> 0 and ArticleID in (" + marks +
                                 ") order by ArticleID" + limit,
                             params);
    }

    std::string sql = "select " + columns + " from Article where IsRelease <> 0 and (";
    if (!related.empty()) sql += "ArticleID in (" + marks + ") or ";
    // The article itself is excluded from the keyword matches. Parameters are appended in
    // placeholder order: related ids, then this ArticleID, then two patterns per word.
    sql += "(ArticleID <> ?" + ScopeCondition();
    // TimeScope 1..9998 counts days back from the start of today; TimeScope 7, for example, keeps
    // AddTime on or after the date seven days ago, and any other value sets no limit.
    if (timeScope_ >= 1 && timeScope_ <= 9998) {
      const DateTime from = DateTime::Now().Date().AddDays(-timeScope_);
      sql += " and AddTime >= " + conn.GetDialect().DateLiteral(from.ToIso());
    }
    params.emplace_back(ArticleID());
    sql += " and (";
    for (size_t i = 0; i < words.size(); ++i) {
      if (i) sql += " or ";
      sql += "Title like ? or Keywords like ?";
      params.emplace_back("%" + words[i] + "%");
      params.emplace_back("%" + words[i] + "%");
    }
    // The three parentheses close the word group, the exclusion group and the outer group opened
    // after IsRelease.
    sql += "))) order by AddTime desc, ArticleID desc" + limit;
    return ReadArticleRows(conn, sql, params);
  });
}

std::string T_Correlation::Parse() {
  return Chained("T_Correlation.Parse()", [&]() -> std::string {
    std::vector<ArticleRow> rows = GetRecords();
    std::optional<ChannelTree> tree;
    // A channel tree is built only when the item template asks for one.
    if (item_.NeedsTree()) tree.emplace(Conn());
    return RenderArticleRows(item_, rows.data(), rows.size(), Conn(), tree ? &*tree : nullptr,
                             articleChannel_, cols_, enterTag_, "没有相关文档！！");
  });
}

TAVRO_REGISTER_CLASS(T_Correlation);

}  // namespace tavro
