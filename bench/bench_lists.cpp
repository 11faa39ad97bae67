// The article list over a site of 100,000 articles: page 1 and a middle page.
//
// The file database by default; with TAVRO_BENCH_PG set to a libpq conninfo without dbname
// ("host=127.0.0.1 port=55433 user=postgres") a throwaway server database is used instead.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/SignIn.h"
#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/SiteInit.h"
#include "store/Store.h"

namespace {

namespace fs = std::filesystem;
using namespace tavro;

// ListPage's check expects allCount to equal this number.
constexpr int kArticles = 100000;

// One filled site shared by every benchmark. The constructor initialises the site, on the file
// database or on a new server database named after the process ID. It then fills it, starts the
// application through SystemAction on an in-process host, and signs that host's session in as
// admin.
class Site {
 public:
  Site() {
    const char* pg = std::getenv("TAVRO_BENCH_PG");
    serverConnInfo_ = pg ? pg : "";
    root_ =
        (fs::temp_directory_path() / ("tavro_bench_lists_" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    SiteInitOptions options;
    options.site = root_ + "/site";
    options.password = "admin888";
    if (!serverConnInfo_.empty()) {
      // The process ID keeps two concurrent runs against one server from sharing a database.
      database_ = "tavro_bench_" + std::to_string(getpid());
      Server()->ExecuteDirect("create database " + database_);
      options.connectionString = "postgresql:" + serverConnInfo_ + " dbname=" + database_;
    }
    InitSite(options);
    // Fill, the host and the admin sign-in all use this string, so the benchmarks read the rows
    // just written.
    connectionString_ = options.connectionString.empty()
                            ? "sqlite:" + options.site + "/data/site.db"
                            : options.connectionString;
    Fill();

    host_ = std::make_unique<InProcessHost>(options.site);
    host_->App().Set("ConnectionString", Variant(connectionString_));
    Session startSession;
    InProcessRequest request;
    RecordingResponse response;
    // OnStartPage, OnApplicationStart and OnEndPage run in that order on a throwaway session and
    // response, as for the first request.
    ScriptingContext objSC(host_->App(), startSession, host_->Srv(), response, request);
    SystemAction start;
    start.OnStartPage(objSC);
    start.OnApplicationStart();
    start.OnEndPage();
    // Set after OnApplicationStart, so this value is the one in place when the lists run, whatever
    // the start stored.
    host_->App().Set("ListViewNum", Variant(15));
    auto conn = Connection::Open(connectionString_);
    if (!FillAdminSession(*conn, host_->Sess(), "admin")) throw std::runtime_error("no admin");
  }

  ~Site() {
    // The host is released before its files and database are removed.
    host_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (!database_.empty()) {
      try {
        // with (force) ends other sessions still connected to the database. Any failure is ignored
        // so the destructor does not throw.
        Server()->ExecuteDirect("drop database if exists " + database_ + " with (force)");
      } catch (...) {
      }
    }
  }

  InProcessHost& Host() { return *host_; }
  int ChannelID() const { return channelID_; }
  const char* EngineName() const { return database_.empty() ? "sqlite" : "pg"; }

 private:
  std::unique_ptr<Connection> Server() {
    return Connection::Open("postgresql:" + serverConnInfo_ + " dbname=postgres");
  }

  // One channel holding every article, written in one statement on the engine itself.
  void Fill() {
    auto conn = Connection::Open(connectionString_);
    channelID_ = static_cast<int>(conn->Insert("Channel", "ChannelID",
                                               {{"ChannelName", Variant("news")},
                                                {"ParentID", Variant(0)},
                                                {"Order_", Variant(1)},
                                                {"ChannelPath", Variant("/news")},
                                                {"ImagePath", Variant("/up/news")},
                                                {"IndexPage", Variant("index.html")},
                                                {"AncestorIDs", Variant("0")}}));
    const std::string ch = std::to_string(channelID_);
    const std::string n = std::to_string(kArticles);
    // SQLite counts 1..n with a recursive CTE, PostgreSQL with generate_series. There, i % 7 = 0
    // is boolean and is cast to int. Every seventh article is commended, every odd one released,
    // clicks run 0..99, and AddTime repeats every 5,000 hours, so many articles share a time.
    if (database_.empty()) {
      conn->ExecuteDirect(
          "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + n +
          ") insert into Article (ChannelID, Title, Source, SourcePath, Summary, Content, "
          "IsIndexShow, IsTop, IsCommend, IsRelease, ArticlePath, AddTime, Clicks, PublicTime, "
          "InsertManID) select " +
          ch +
          ", 'article ' || i, 'source', 'http://example.com/' || i, 'summary', "
          "'<p>content of the article</p>', 1, 0, i % 7 = 0, i % 2, '/news/' || i || '.html', "
          "datetime('2006-01-01', '+' || (i % 5000) || ' hours'), i % 100, "
          "datetime('2006-01-02'), 1 from n");
    } else {
      conn->ExecuteDirect(
          "insert into Article (ChannelID, Title, Source, SourcePath, Summary, Content, "
          "IsIndexShow, IsTop, IsCommend, IsRelease, ArticlePath, AddTime, Clicks, PublicTime, "
          "InsertManID) select " +
          ch +
          ", 'article ' || i, 'source', 'http://example.com/' || i, 'summary', "
          "'<p>content of the article</p>', 1, 0, (i % 7 = 0)::int, i % 2, "
          "'/news/' || i || '.html', timestamp '2006-01-01' + (i % 5000) * interval '1 hour', "
          "i % 100, timestamp '2006-01-02', 1 from generate_series(1, " +
          n + ") as i");
      // The state autovacuum keeps a table in after a bulk load.
      conn->ExecuteDirect("vacuum analyze");
    }
  }

  std::string serverConnInfo_;
  std::string database_;
  std::string root_;
  std::string connectionString_;
  int channelID_ = 0;
  std::unique_ptr<InProcessHost> host_;
};

// A function-local static, built on first use before any timed loop and destroyed at program exit,
// so all three benchmarks reuse one site.
Site& TheSite() {
  static Site site;
  return site;
}

void ListPage(benchmark::State& state, int page) {
  Site& site = TheSite();
  state.SetLabel(site.EngineName());
  const std::string ch = std::to_string(site.ChannelID());
  size_t bytes = 0;
  // Only the call and the check are timed.
  for (auto _ : state) {
    RecordingResponse r =
        site.Host().Call("XMLArticle.List", InProcessRequest()
                                                .Query("xslPath", "/l.xsl")
                                                .Query("arrBefore14", ch)
                                                .Query("arrAfter14", ch)
                                                .Query("nowPage", std::to_string(page)));
    bytes = r.Bytes().size();
    // Without the total of 100,000 in the answer, the benchmark stops with an error instead of
    // timing a wrong page.
    if (r.Bytes().find("allCount=\"100000\"") == std::string::npos) {
      state.SkipWithError("the list did not answer the page");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  // Size of the last answer.
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ArticleListFirstPage(benchmark::State& state) { ListPage(state, 1); }
// If ListViewNum is the number of rows per page, 100,000 articles fill 6,667 pages of 15 and 3334
// is the middle one.
void BM_ArticleListMiddlePage(benchmark::State& state) { ListPage(state, 3334); }
// A page number far past the last page; the only requirement is that the answer still carries
// allCount.
void BM_ArticleListLastPage(benchmark::State& state) { ListPage(state, 999999); }

BENCHMARK(BM_ArticleListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArticleListMiddlePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArticleListLastPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
