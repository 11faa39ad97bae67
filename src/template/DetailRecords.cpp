/*
 * Loads, in a few statements, what article pages read about a set of articles, and keeps it keyed
 * by article id. Load reads the article and channel columns, and optionally each page row and the
 * related ids, one statement per id chunk. Related answers related-article lists from one
 * statement per select list, run over the related ids of every loaded record. Scope publishes the
 * records through a thread-local pointer that Current returns only for the connection Load used,
 * so Load must run before a Scope is opened.
 */
#include "template/DetailRecords.h"

#include <algorithm>

#include "frame/IdList.h"
#include "store/Store.h"
#include "template/ListCommon.h"

namespace tavro {

namespace {

// One pointer per thread; Scope saves the previous value, so scopes nest and restore in reverse
// order.
thread_local DetailRecords* current = nullptr;

// The seven fixed columns plus CorrelationIDs and Keywords fill positions 0 to 8, so the row read
// by ReadRow begins at 9.
constexpr int kRowFirst = 9;  // where the page row starts in the select list

}  // namespace

// Everything is cleared first, so a second Load replaces the first. Requested ids with no article
// or no channel simply get no record.
void DetailRecords::Load(Connection& conn, const int32_t* ids, size_t count, bool rows) {
  conn_ = &conn;
  records_.clear();
  relatedIds_.clear();
  relatedRows_.clear();
  std::string columns =
      "Article.ArticleID, Article.ChannelID, Article.ArticlePath, Channel.DetailTemplate, "
      "Channel.ChannelPath, Channel.NamedRule, Channel.FileExpend";
  if (rows) {
    columns += ", Article.CorrelationIDs, Article.Keywords, " +
               T_ContentField::RowColumns(true, "Article.");
  }
  const std::vector<int32_t> list(ids, ids + count);
  // Each chunk carries its own placeholder text and parameters, giving one statement per chunk
  // instead of one per article.
  for (const IdChunk& chunk : IdChunks(list)) {
    RecordSet rs = conn.Query("select " + columns +
                                  " from Article inner join Channel on Channel.ChannelID = "
                                  "Article.ChannelID where Article.ArticleID in (" +
                                  chunk.placeholders + ")",
                              chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      DetailRecord record;
      record.channelId = static_cast<int32_t>(rs.Int(1));
      record.articlePath = rs.Text(2);
      record.detailTemplate = rs.Text(3);
      record.channelPath = rs.Text(4);
      record.namedRule = static_cast<int32_t>(rs.Int(5));
      record.extension = rs.Text(6);
      if (rows) {
        record.correlationIds = rs.Text(7);
        record.keywords = rs.Text(8);
        record.row = T_ContentField::ReadRow(rs, kRowFirst);
        record.hasRow = true;
        // Related ids accumulate over all records, with repeats, until the sort and unique below.
        for (int32_t id : ReadIdList(record.correlationIds)) relatedIds_.push_back(id);
      }
      records_[static_cast<int32_t>(rs.Int(0))] = std::move(record);
    }
  }
  // Sorted and unique so that Related can test membership with binary_search.
  std::sort(relatedIds_.begin(), relatedIds_.end());
  relatedIds_.erase(std::unique(relatedIds_.begin(), relatedIds_.end()), relatedIds_.end());
}

const DetailRecord* DetailRecords::Find(int32_t articleID) const {
  auto it = records_.find(articleID);
  return it == records_.end() ? nullptr : &it->second;
}

// The ids are deduplicated and sorted, and unreleased ids are skipped, so out holds at most number
// rows. For example, related {7,3,7} with number 2 gives ids {3,7}; if 3 is unreleased, out is
// just the row of 7. A number of zero or less gives an empty out and still answers true.
bool DetailRecords::Related(const std::string& columns, const std::vector<int32_t>& related,
                            int32_t number, std::vector<ArticleRow>& out) {
  if (!conn_) return false;
  std::vector<int32_t> ids = related;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (int32_t id : ids) {
    // Any id outside the loaded records' related ids answers false before any statement runs.
    if (!std::binary_search(relatedIds_.begin(), relatedIds_.end(), id)) return false;
  }
  auto it = relatedRows_.find(columns);
  if (it == relatedRows_.end()) {
    std::unordered_map<int32_t, ArticleRow> rows;
    // The statement covers all of relatedIds_, not only this request, so later lists with the same
    // columns are served from the map.
    for (const IdChunk& chunk : IdChunks(relatedIds_)) {
      for (ArticleRow& row : ReadArticleRows(*conn_,
                                             "select " + columns +
                                                 " from Article where IsRelease <> 0 and "
                                                 "ArticleID in (" +
                                                 chunk.placeholders + ")",
                                             chunk.params)) {
        // The first column is taken as the article id, so columns must begin with ArticleID; an
        // empty row is kept under 0.
        const int32_t id = row.empty() ? 0 : row[0].ToInt32();
        rows.emplace(id, std::move(row));
      }
    }
    it = relatedRows_.emplace(columns, std::move(rows)).first;
  }
  out.clear();
  for (int32_t id : ids) {
    if (out.size() >= static_cast<size_t>(std::max(number, 0))) break;
    auto row = it->second.find(id);
    if (row != it->second.end()) out.push_back(row->second);
  }
  return true;
}

// Answers null outside any scope and when the scoped records were loaded on a different
// connection.
DetailRecords* DetailRecords::Current(const Connection& conn) {
  return current && current->conn_ == &conn ? current : nullptr;
}

// The records must outlive the scope, which only holds a pointer to them.
DetailRecords::Scope::Scope(DetailRecords& records) : previous_(current) { current = &records; }

DetailRecords::Scope::~Scope() { current = previous_; }

}  // namespace tavro
