/*
 * Generates the site's static pages (the site index, channel index pages, extra pages and article
 * detail pages) and marks articles published. Each public entry runs its work under Chained with a
 * label. It uses the caller's connection when one is lent, else opens its own through
 * DriverConnection. DoCreateArticles drives article runs in two phases. First AssignAddresses
 * gives new pages their addresses serially, in chunks under one transaction and the address lock.
 * Then worker threads, each on its own connection, make the pages while the calling thread reports
 * and rethrows errors in list order.
 */
#include "publish/ReleaseCommon.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/DBCommon.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"
#include "template/DetailRecords.h"
#include "template/PageTemplate.h"
#include "template/T_AdditiveTemp.h"
#include "template/T_ChannelTemp.h"
#include "template/T_DetailTemp.h"
#include "template/T_IndexTemp.h"

namespace tavro::ReleaseCommon {

namespace {

// The connection a driver works on: the caller's, else one of its own.
class DriverConnection {
 public:
  // A null lent connection makes the driver open one, held by own_ for the driver's lifetime. A
  // lent connection is only pointed at, never closed here.
  DriverConnection(ScriptingContext& objSC, Connection* lent) : conn_(lent) {
    if (!conn_) {
      own_ = Site::Connect(objSC.App());
      conn_ = own_.get();
    }
  }
  Connection& operator*() const { return *conn_; }
  Connection* get() const { return conn_; }

 private:
  Connection* conn_;
  Site::LentConnection own_;
};

std::string ConnectionStringOf(ScriptingContext& objSC) {
  return objSC.App().Get("ConnectionString").ToText();
}

// The index pages of one channel, from a fresh page object.
void GenerateChannelPages(int32_t channelID, ScriptingContext& objSC, Connection& conn) {
  T_ChannelTemp page;
  page.SetConnection(&conn);
  page.SetChannelID(channelID);
  page.Init(objSC);
  page.Parse();
}

struct AdditiveRow {
  int32_t additiveID;
  int32_t channelID;
  std::string templatePath;
  std::string fileName;
};

// The site folder of a channel's extra pages: "/" for the site, else its ChannelPath.
std::string AdditiveFolder(int32_t channelID, Connection& conn) {
  // Example: channel 0 gives "/", channel 5 gives its stored ChannelPath, and a missing channel
  // raises Missing.
  if (channelID == 0) return "/";
  RecordSet rs =
      conn.Query("select ChannelPath from Channel where ChannelID = ?", {Variant(channelID)});
  if (rs.Eof()) Raise(ErrNo::Missing, "ChannelRS", "频道记录集为空！！");
  return rs.Text(0);
}

std::vector<AdditiveRow> ReadAdditives(RecordSet rs) {
  std::vector<AdditiveRow> rows;
  for (; !rs.Eof(); rs.MoveNext()) {
    rows.push_back({static_cast<int32_t>(rs.Int("AdditiveID")),
                    static_cast<int32_t>(rs.Int("ChannelID")), rs.Text("AdditiveTemplate"),
                    rs.Text("FileName")});
  }
  return rows;
}

void GenerateAdditives(const std::vector<AdditiveRow>& rows, const std::string& folder,
                       ScriptingContext& objSC, Connection& conn) {
  const Server& server = objSC.Srv();
  // The output folder is mapped once from the folder passed in, so every row of the call is
  // written there even when row.channelID differs. row.channelID only reaches the page object.
  const std::string outputPath = server.MapPath(folder);
  for (const AdditiveRow& row : rows) {
    // The page's own path must stay under the web root too.
    server.MapPath(JoinFile(folder, row.fileName));
    T_AdditiveTemp page;
    page.SetConnection(&conn);
    page.SetAdditiveID(row.additiveID);
    // The template is given as a disk path, mapped from the site path stored on the row.
    page.SetAdditiveTemplate(server.MapPath(row.templatePath));
    page.SetOutputPath(outputPath);
    page.SetFileName(row.fileName);
    page.SetChannelID(row.channelID);
    page.Init(objSC);
    page.Parse();
  }
}

void GenerateArticle(int32_t articleID, ScriptingContext& objSC, Connection& conn) {
  T_DetailTemp page;
  page.SetConnection(&conn);
  page.SetArticleID(articleID);
  page.Init(objSC);
  page.Parse();
}

// Workers for a run of `jobs` article pages.
size_t WorkerCount(ScriptingContext& objSC, size_t jobs) {
  const Variant setting = objSC.App().Get("PublishThreads");
  int64_t n = setting.IsEmpty() || setting.IsNull() ? 0 : setting.ToInt64();
  // A missing, null or non-positive PublishThreads falls back to the hardware thread count. That
  // count is at least 1, since hardware_concurrency may report 0, and the result is capped at 64.
  if (n <= 0) n = std::max(1u, std::thread::hardware_concurrency());
  n = std::min<int64_t>(n, 64);
  // A handful of pages is not worth the extra connections.
  if (jobs < 8) return 1;
  // Example: 16 threads and 100 jobs give 16 workers, 16 threads and 10 jobs give 10, and 7 jobs
  // give 1 whatever the setting.
  return static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(jobs)));
}

// Articles whose pages a worker reads in one go.
constexpr size_t kRecordChunk = 32;

// Stores the addresses the address step chose, a few hundred per statement.
void StoreAddresses(const std::vector<std::pair<int32_t, std::string>>& writes, Connection& conn) {
  constexpr size_t kPerStatement = 200;
  // Example: 450 writes give statements of 200, 200 and 50. A statement of 200 carries 600
  // parameters: a pair per case, then one id per mark.
  for (size_t i = 0; i < writes.size(); i += kPerStatement) {
    const size_t end = std::min(writes.size(), i + kPerStatement);
    std::string cases, marks;
    Params params;
    for (size_t j = i; j < end; ++j) {
      cases += " when ? then ?";
      params.emplace_back(writes[j].first);
      params.emplace_back(writes[j].second);
    }
    for (size_t j = i; j < end; ++j) {
      marks += j == i ? "?" : ", ?";
      params.emplace_back(writes[j].first);
    }
    // The in list limits the update to the listed rows. Without it, the case expression would
    // yield null for every other article's ArticlePath.
    conn.Execute("update Article set ArticlePath = case ArticleID" + cases +
                     " end where ArticleID in (" + marks + ")",
                 params);
  }
}

// The writes among `drawn` whose address some article already has (letter case aside, as the
// database compares text).
std::vector<size_t> TakenAddresses(const std::vector<std::pair<int32_t, std::string>>& writes,
                                   const std::vector<size_t>& drawn, Connection& conn) {
  constexpr size_t kPerStatement = 500;
  std::set<std::string> taken;
  // Only the drawn writes are checked, at most 500 values per query.
  for (size_t i = 0; i < drawn.size(); i += kPerStatement) {
    const size_t end = std::min(drawn.size(), i + kPerStatement);
    std::string marks;
    Params params;
    for (size_t j = i; j < end; ++j) {
      marks += j == i ? "?" : ",?";
      params.emplace_back(writes[drawn[j]].second);
    }
    for (RecordSet rs = conn.Query(
             "select ArticlePath from Article where ArticlePath in (" + marks + ")", params);
         !rs.Eof(); rs.MoveNext()) {
      taken.insert(Ascii::Lower(rs.Text(0)));
    }
  }
  std::vector<size_t> out;
  for (size_t k : drawn) {
    // Both sides are lowercased, so "A/1.html" held in the database marks a drawn "a/1.html" as
    // taken. The returned indexes point into writes, in drawn order.
    if (taken.count(Ascii::Lower(writes[k].second)) != 0) out.push_back(k);
  }
  return out;
}

// Gives the listed articles whose address is new (a first generation, or a new extension of
// their channel) their address, in list order. Answers where that stopped: the first article
// that cannot be generated at all (no such article, or its channel is gone), or whose address
// could not be chosen; ids.size() when none.
size_t AssignAddresses(const std::vector<int32_t>& ids, ScriptingContext& objSC, Connection& conn) {
  constexpr size_t kChunk = 500;
  // stop stays ids.size() until an article fails. The outer loop then ends after that chunk's
  // writes are stored.
  size_t stop = ids.size();
  std::vector<std::pair<int32_t, std::string>> writes;
  std::vector<size_t> drawn;  // the writes of newly drawn addresses
  // Example: 1200 ids are handled as chunks of 500, 500 and 200. A failure at index 730 stores the
  // writes of 500 to 729 and returns 730.
  for (size_t first = 0; first < ids.size() && stop == ids.size(); first += kChunk) {
    const size_t count = std::min(kChunk, ids.size() - first);
    // The chunk's records are read under the address lock, its new addresses chosen under it
    // and stored in one commit, rather than locking, reading and committing for each article.
    std::unique_ptr<Transaction> claims;
    // Inside a caller's transaction no new one is opened and the address lock is not taken here.
    // The page is told so through SetAddressLockHeld(false).
    if (!conn.InTransaction()) {
      claims = std::make_unique<Transaction>(conn);
      T_DetailTemp::LockAddresses(conn);
    }
    DetailRecords records;
    // The whole chunk's records are read in one go and put in scope for the loop below.
    records.Load(conn, ids.data() + first, count, false);
    DetailRecords::Scope scope(records);
    for (size_t i = first; i < first + count; ++i) {
      const DetailRecord* record = records.Find(ids[i]);
      // A missing record ends the run at that index; earlier writes of the chunk are still stored
      // below.
      if (!record) {
        stop = i;
        break;
      }
      const std::string& path = record->articlePath;
      // An article keeps its stored address when KeptAddress returns it unchanged for the record's
      // extension. Only new or changed addresses go through a page.
      if (!path.empty() && T_DetailTemp::KeptAddress(path, record->extension) == path) continue;
      try {
        T_DetailTemp page;
        page.SetConnection(&conn);
        page.SetArticleID(ids[i]);
        // With SetAddressWrites set, the page adds its chosen address to writes instead of storing
        // it. Claimed marks that last write as newly drawn, to be checked below.
        page.SetAddressWrites(&writes);
        page.SetAddressLockHeld(claims != nullptr);
        page.Init(objSC);
        if (page.Claimed()) drawn.push_back(writes.size() - 1);
      } catch (...) {
        // Any failure while building the page stops the run at this article, and the outer loop
        // ends after this chunk.
        stop = i;
        break;
      }
    }
    // A drawn address that the database already holds (stored by another run since this
    // process read the numbers in use) is chosen again the checked way and stored at once.
    for (size_t k : TakenAddresses(writes, drawn, conn)) {
      // The write is marked with id 0 for removal. The page is then built without collecting
      // writes, so it picks and stores its address itself.
      const int32_t id = writes[k].first;
      writes[k].first = 0;
      T_DetailTemp page;
      page.SetConnection(&conn);
      page.SetArticleID(id);
      page.Init(objSC);
    }
    // Example: writes for articles 11, 12 and 13, where 12's drawn address is taken. 12 is
    // re-chosen above, its marked write is dropped, and only 11 and 13 go to StoreAddresses.
    std::erase_if(writes, [](const auto& w) { return w.first == 0; });
    drawn.clear();
    StoreAddresses(writes, conn);
    writes.clear();
    // The chunk's addresses are committed here only when this function opened the transaction;
    // otherwise they join the caller's.
    if (claims) claims->Commit();
  }
  return stop;
}

// Generates ids[first, first + count) on conn with their records read in one go; a failure to
// read them leaves each page to read its own (and fail in its place).
template <typename Each>
void WithRecords(const std::vector<int32_t>& ids, size_t first, size_t count, Connection& conn,
                 Each each) {
  DetailRecords records;
  bool loaded = true;
  try {
    records.Load(conn, ids.data() + first, count, true);
  } catch (...) {
    loaded = false;
  }
  if (!loaded) {
    for (size_t i = first; i < first + count; ++i) each(i);
    return;
  }
  // The Scope lives only across this loop, so the loaded records are in effect for exactly these
  // pages.
  DetailRecords::Scope scope(records);
  for (size_t i = first; i < first + count; ++i) each(i);
}

// Marks the articles matched by `column in (ids)` published, all or none.
void MarkPublished(const std::vector<int32_t>& ids, const char* column, ScriptingContext& objSC,
                   Connection& conn) {
  if (ids.empty()) return;
  const DateTime now = DateTime::Now();
  const int16_t adminID = SystemCommon::SessionAdminId(objSC.Sess());
  // An admin id of 0 stores PublicManID as null.
  const Variant publicMan = adminID == 0 ? Variant::MakeNull() : Variant(adminID);
  // A transaction of its own is opened and committed only when the connection has none, so all
  // chunks land together. Inside a caller's transaction they commit with it.
  const bool ownTransaction = !conn.InTransaction();
  std::unique_ptr<Transaction> tx;
  if (ownTransaction) tx = std::make_unique<Transaction>(conn);
  for (const IdChunk& chunk : IdChunks(ids)) {
    // The parameter order matches the statement: the three set values first, then the chunk's ids.
    Params params = {Variant(1), Variant(now), publicMan};
    params.insert(params.end(), chunk.params.begin(), chunk.params.end());
    conn.Execute(std::string("update Article set IsRelease = ?, PublicTime = ?, PublicManID = ? "
                             "where ") +
                     column + " in (" + chunk.placeholders + ")",
                 params);
  }
  if (tx) tx->Commit();
}

}  // namespace

void DoPublicIndex(ScriptingContext& objSC, Connection* conn) {
  Chained("ActionArticle.DoPublicIndex()", [&] {
    DriverConnection db(objSC, conn);
    {
      const Application& app = objSC.App();
      T_IndexTemp page;
      page.SetConnection(db.get());
      // Both paths come from application settings and are mapped to disk paths.
      page.SetTemplatePath(objSC.Srv().MapPath(app.Get("IndexTemplatePath").ToText()));
      page.SetOutputPath(objSC.Srv().MapPath(app.Get("IndexOutputPath").ToText()));
      page.Init(objSC);
      page.Parse();
    }
    // Channel 0 makes the site's own extra pages, only those with IsPublicBy set.
    DoCreateAdditiveByChannel(0, false, objSC, db.get());
  });
}

void DoCreateChannelIndex(int32_t channelID, bool force, ScriptingContext& objSC,
                          Connection* conn) {
  Chained("ReleaseCommon.DoCreateChannelIndex()", [&] {
    DriverConnection db(objSC, conn);
    const std::string ancestors = DBCommon::GetAncestorChannel(channelID, *db);
    std::vector<int32_t> candidates = ParseIdList(ancestors, "AncestorIDs");
    candidates.push_back(channelID);
    struct Row {
      int32_t id;
      std::string name;
      bool isPublicBy;
    };
    std::vector<Row> rows;
    // Each chunk is read in descending ChannelID, so within a chunk the highest id comes first.
    for (const IdChunk& chunk : IdChunks(candidates)) {
      RecordSet rs = (*db).Query(
          "select ChannelID, ChannelName, IsPublicBy from Channel where ChannelID in (" +
              chunk.placeholders + ") order by ChannelID desc",
          chunk.params);
      for (; !rs.Eof(); rs.MoveNext()) {
        rows.push_back({static_cast<int32_t>(rs.Int(0)), rs.Text(1), rs.Bool(2)});
      }
    }

    auto generate = [&](const Row& row) {
      SystemCommon::WriteInfo(objSC.Resp(),
                              "正在发布频道[" + SystemCommon::InfoText(row.name) + "]");
      GenerateChannelPages(row.id, objSC, *db);
      DoCreateAdditiveByChannel(row.id, false, objSC, db.get());
    };
    if (rows.empty()) return;
    // The first row is always generated, whatever its IsPublicBy.
    generate(rows.front());
    bool chained = true;
    // The walk stops at the first row without IsPublicBy, and force only adds that row. Example:
    // rows 9, 4, 2, 1 with IsPublicBy true, false, true on 4, 2, 1. Without force this makes 9 and
    // 4; with force it makes 9, 4 and 2; 1 is never made.
    for (size_t i = 1; i < rows.size() && chained; ++i) {
      chained = rows[i].isPublicBy;
      if (force || chained) generate(rows[i]);
    }
  });
}

void DoCreateArticles(const std::vector<int32_t>& ids, ScriptingContext& objSC, Connection& conn,
                      const std::function<void(int32_t, Connection&)>& generate,
                      const std::function<void(int32_t)>& before,
                      const std::function<void(int32_t)>& after) {
  // Addresses first, in list order. Where that fails, the articles from there on are left to
  // the calling thread, which meets the failure again in its place.
  const size_t stop = AssignAddresses(ids, objSC, conn);

  // Workers are sized on the addressed part only. Articles from stop on are left to the serial
  // loop.
  const size_t workers = WorkerCount(objSC, stop);
  size_t serialFrom = 0;
  // Pages are made in parallel only with more than one worker and when conn is outside a
  // transaction; otherwise everything runs serially on conn.
  if (workers > 1 && !conn.InTransaction()) {
    struct Slot {
      bool done = false;
      std::exception_ptr error;
    };
    // One slot per article, written by a worker and read by the calling thread, both under mutex.
    std::vector<Slot> slots(stop);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<bool> cancelled{false};
    // awaiting names the index the calling thread waits for. Because it is set and read under
    // mutex, a worker that finishes that index either wakes the waiter or the waiter finds done
    // already set.
    size_t awaiting = stop;  // under mutex
    const std::string connectionString = ConnectionStringOf(objSC);
    // Each worker opens its own connection from the stored connection string. An open failure is
    // kept and reported as the error of every article that worker claims.
    auto work = [&] {
      pthread_setname_np(pthread_self(), "tavro-pages");
      Site::LentConnection own;
      std::exception_ptr openError;
      try {
        own = Site::Connect(connectionString);
      } catch (...) {
        openError = std::current_exception();
      }
      std::unique_ptr<ReadCache> cache;
      if (own) cache = std::make_unique<ReadCache>(*own);
      // A cancelled run marks the slot done without generating, so no wait is left hanging.
      auto one = [&](size_t i) {
        std::exception_ptr error = openError;
        if (!error && !cancelled.load()) {
          try {
            generate(ids[i], *own);
          } catch (...) {
            error = std::current_exception();
          }
        }
        bool awaited;
        {
          std::lock_guard lock(mutex);
          slots[i].done = true;
          slots[i].error = error;
          awaited = i == awaiting;
        }
        // Only the article the calling thread waits for wakes it.
        if (awaited) changed.notify_one();
      };
      for (;;) {
        // fetch_add claims the next 32 indexes: the first three claims get 0, 32 and 64. A claim
        // at or past stop ends the worker.
        const size_t first = next.fetch_add(kRecordChunk);
        if (first >= stop || cancelled.load()) break;
        const size_t count = std::min(kRecordChunk, stop - first);
        if (own) {
          WithRecords(ids, first, count, *own, one);
        } else {
          for (size_t i = first; i < first + count; ++i) one(i);
        }
      }
    };
    // Crew is declared after the state the workers use, so its destructor runs first on any exit.
    // It cancels remaining work and joins every thread before slots, mutex and the atomics are
    // destroyed.
    struct Crew {
      std::vector<std::thread> threads;
      std::atomic<bool>& cancelled;
      ~Crew() {
        cancelled.store(true);
        for (std::thread& t : threads) t.join();
      }
    } crew{{}, cancelled};
    for (size_t w = 0; w < workers; ++w) crew.threads.emplace_back(work);

    // Reporting follows list order on this thread. before runs for article i, possibly after a
    // worker has already made the page, then the thread waits for the slot. A worker's error is
    // rethrown at its place, and Crew's destructor stops the rest.
    for (size_t i = 0; i < stop; ++i) {
      before(ids[i]);
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex);
        awaiting = i;
        changed.wait(lock, [&] { return slots[i].done; });
        error = slots[i].error;
      }
      if (error) std::rethrow_exception(error);
      after(ids[i]);
    }
    serialFrom = stop;
  }
  // The serial loop starts at 0 when the run was not parallel, else at stop. Example: 100 ids with
  // an address failure at 60 make 0 to 59 in parallel and 60 to 99 here on conn.
  for (size_t first = serialFrom; first < ids.size(); first += kRecordChunk) {
    WithRecords(ids, first, std::min(kRecordChunk, ids.size() - first), conn, [&](size_t i) {
      before(ids[i]);
      generate(ids[i], conn);
      after(ids[i]);
    });
  }
}

void DoCreateArticleByID(int32_t articleID, ScriptingContext& objSC, Connection* conn) {
  Chained("ReleaseCommon.DoCreateArticleByID()", [&] {
    DriverConnection db(objSC, conn);
    GenerateArticle(articleID, objSC, *db);
  });
}

void DoCreateArticleByList(std::string_view articleList, ScriptingContext& objSC,
                           Connection* conn) {
  Chained("ReleaseCommon.DoCreateArticleByList()", [&] {
    const std::vector<int32_t> ids = ParseIdList(articleList, "ArticleID");
    // An empty list returns before any connection is opened.
    if (ids.empty()) return;
    DriverConnection db(objSC, conn);
    DoCreateArticles(
        ids, objSC, *db, [&](int32_t id, Connection& c) { GenerateArticle(id, objSC, c); },
        [&](int32_t id) {
          SystemCommon::WriteInfo(objSC.Resp(), "正在发布文章[" + std::to_string(id) + "]");
        },
        [](int32_t) {});
  });
}

void DoPublicArticle(std::string_view articleList, ScriptingContext& objSC, Connection* conn) {
  Chained("ActionArticle.DoPublicArticle()", [&] {
    const std::vector<int32_t> ids = ParseIdList(articleList, "ArticleID");
    if (ids.empty()) return;
    DriverConnection db(objSC, conn);
    MarkPublished(ids, "ArticleID", objSC, *db);
  });
}

void DoPublicChannelArticles(std::string_view channelList, ScriptingContext& objSC,
                             Connection* conn) {
  Chained("ActionArticle.DoPublicChannelArticles()", [&] {
    const std::vector<int32_t> ids = ParseIdList(channelList, "ChannelID");
    if (ids.empty()) return;
    DriverConnection db(objSC, conn);
    MarkPublished(ids, "ChannelID", objSC, *db);
  });
}

void DoCreateAdditiveByChannel(int32_t channelID, bool all, ScriptingContext& objSC,
                               Connection* conn) {
  Chained("Release.DoCreateAdditiveByChannel()", [&] {
    DriverConnection db(objSC, conn);
    const std::string folder = AdditiveFolder(channelID, *db);
    std::string sql =
        "select AdditiveID, AdditiveName, ChannelID, AdditiveTemplate, FileName from Additive "
        "where ChannelID = ?";
    // With all false, only extra pages with IsPublicBy set are made.
    if (!all) sql += " and IsPublicBy <> 0";
    const std::vector<AdditiveRow> rows = ReadAdditives((*db).Query(sql, {Variant(channelID)}));
    GenerateAdditives(rows, folder, objSC, *db);
  });
}

void DoCreateAdditiveByList(int32_t channelID, std::string_view additiveList,
                            ScriptingContext& objSC, Connection* conn) {
  Chained("Release.DoCreateAdditiveByList()", [&] {
    DriverConnection db(objSC, conn);
    const std::string folder = AdditiveFolder(channelID, *db);
    const std::vector<int32_t> ids = ParseIdList(additiveList, "AdditiveID");
    std::vector<AdditiveRow> rows;
    // Ids with no Additive row are silently absent. Rows follow chunk and database order, not the
    // order of the list.
    for (const IdChunk& chunk : IdChunks(ids)) {
      std::vector<AdditiveRow> part = ReadAdditives((*db).Query(
          "select AdditiveID, AdditiveName, ChannelID, AdditiveTemplate, FileName from Additive "
          "where AdditiveID in (" +
              chunk.placeholders + ")",
          chunk.params));
      rows.insert(rows.end(), part.begin(), part.end());
    }
    // Every listed page is written into the folder of channelID, whatever channel its row names.
    GenerateAdditives(rows, folder, objSC, *db);
  });
}

}  // namespace tavro::ReleaseCommon
