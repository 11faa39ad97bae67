#pragma once
// What article pages read of their articles, loaded for a run of pages in a few statements
// instead of several per page. A driver loads the records of the next articles it generates
// and puts them in scope on its thread; T_DetailTemp (with its Correlation and Position tags)
// then takes what it needs from them instead of asking the database.
//
//   DetailRecords records;
//   records.Load(conn, ids.data(), ids.size(), true);
//   DetailRecords::Scope scope(records);
//   for (int32_t id : ids) generate(id, conn);  // pages on conn find their records

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "template/T_ContentField.h"

namespace tavro {

class Connection;

// One article with its channel, as T_DetailTemp reads them.
struct DetailRecord {
  int32_t channelId = 0;
  std::string articlePath;
  std::string detailTemplate;  // the channel's, a site path
  std::string channelPath;
  int32_t namedRule = 0;
  std::string extension;
  std::string correlationIds;
  std::string keywords;
  bool hasRow = false;
  ArticleRow row;  // T_ContentField::RowColumns(true), when loaded with rows
};

class DetailRecords {
 public:
  // Reads the listed articles that exist with their channel; with `rows` also their page rows.
  void Load(Connection& conn, const int32_t* ids, size_t count, bool rows);
  // Nothing when the article was not found (or not loaded).
  const DetailRecord* Find(int32_t articleID) const;
  Connection* LoadedOn() const { return conn_; }

  // The released articles among `related` (ids as T_Correlation reads them), ordered by id, at
  // most `number`, with the select list `columns`: answered from one statement over the
  // related articles of every loaded record, read the first time a list asks for `columns`.
  // False when `related` is not of the loaded records' (the caller reads them itself).
  bool Related(const std::string& columns, const std::vector<int32_t>& related, int32_t number,
               std::vector<ArticleRow>& out);

  // The records in scope on this thread for pages generated on `conn`; nothing outside a
  // scope or for another connection.
  static DetailRecords* Current(const Connection& conn);

  class Scope {
   public:
    explicit Scope(DetailRecords& records);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    DetailRecords* previous_;
  };

 private:
  Connection* conn_ = nullptr;
  std::unordered_map<int32_t, DetailRecord> records_;
  // The related ids of every loaded record, and for each select list the released rows among
  // them by id.
  std::vector<int32_t> relatedIds_;
  std::map<std::string, std::unordered_map<int32_t, ArticleRow>> relatedRows_;
};

}  // namespace tavro
