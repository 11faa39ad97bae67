// Archive benchmark: export and import of a channel's articles, time and peak memory.
//
// For each size (N, default 10,000, and N/5, to show that memory does not grow with the
// archive) it makes a site with N articles of ~3 KB bodies and two custom-field values, every
// tenth with an upload folder, then runs through `tavro call` in a child process each:
// ArticleExport (file and folders), ArticleViewFromXML (the last page), ArticleImportAll and
// ArticleInputByList (50 chosen records) into a second channel.
//
//   bench_archive --tavro build/tavro [--articles N] [--db CONNINFO] [--work DIR] [--keep]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "site/SiteInit.h"
#include "store/Store.h"

namespace {

namespace fs = std::filesystem;
using namespace tavro;

// Measurements of one child process. wall is taken in the parent around fork and wait. cpu and
// peakKb come from the rusage that wait4 returns for the child. status is the exit code, or 128
// plus the signal number.
struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  long peakKb = 0;
  int status = 0;
};

// Runs argv[0] with its standard output and error sent to outputFile, and blocks until the child
// ends. The rusage covers only the child, so the parent's own work, such as making the site, is
// not in cpu or peakKb.
Run RunChild(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  // execvp takes non-const char pointers. The strings in argv outlive the call, and the child
  // replaces its image before they could change.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The clock starts before fork, so wall time includes process creation and the exec.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened in the child after fork, so the parent's descriptors are untouched. If the open
    // fails, the child writes to the parent's terminal instead.
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execvp(args[0], args.data());
    // Reached only when execvp fails, giving the caller status 127. _exit skips the atexit
    // handlers and the stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Seconds and microseconds are summed separately. For example, 2 s + 350000 µs user and 0 s +
  // 150000 µs system gives 2.5 s.
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKb = usage.ru_maxrss;
  // A child killed by a signal reports 128 plus its number, e.g. 137 for SIGKILL (9), so any
  // abnormal end is nonzero.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Paragraphs are appended until the body reaches 3,000 bytes, so it ends between 3,000 bytes and
// 3,000 plus one paragraph. The Chinese characters take three bytes each in UTF-8, and every
// paragraph also carries an ampersand, inline markup and a CRLF break.
std::string Body(int i) {
  std::string body = "<p>第" + std::to_string(i) + "篇。</p>";
  while (body.size() < 3000) {
    body += "<p>新闻正文，报道内容 " + std::to_string(i) +
            " with some ASCII text & <b>markup</b>, line\r\nbreaks.</p>";
  }
  return body;
}

// A site with `articles` articles in /news/ and an empty channel /sports/.
void MakeSite(const std::string& site, const std::string& connectionString, int articles) {
  // The site is initialised first; every row below is then written straight through a Connection,
  // not through the application's commands.
  SiteInitOptions init;
  init.site = site;
  init.connectionString = connectionString;
  init.password = "bench-password";
  InitSite(init);
  auto conn = Connection::Open(connectionString.empty() ? "sqlite:" + site + "/data/site.db"
                                                        : connectionString);
  auto channel = [&](const std::string& name, const std::string& path) {
    return conn->Insert("Channel", "ChannelID",
                        {{"ChannelName", Variant(name)},
                         {"ParentID", Variant(0)},
                         {"ChannelPath", Variant(path)},
                         {"ImagePath", Variant("/upload" + path)},
                         {"AncestorIDs", Variant("0")}});
  };
  // The archive calls in main name channels 1 and 2, which holds only if these two inserts receive
  // those IDs on the freshly initialised site.
  const int64_t news = channel("新闻", "/news/");
  const int64_t sports = channel("体育", "/sports/");
  std::vector<int64_t> fields;
  // Both channels get the two fields, but only the news field IDs are kept, so every article
  // carries exactly two field values.
  for (const int64_t c : {news, sports}) {
    for (const char* name : {"Color", "Size"}) {
      const int64_t id = conn->Insert(
          "CustomField", "FieldID",
          {{"ChannelID", Variant(c)}, {"FieldName", Variant(name)}, {"FieldType", Variant(1)}});
      if (c == news) fields.push_back(id);
    }
  }
  Transaction tx(*conn);
  const DateTime base = *DateTime::Parse("2006-01-01 08:00:00");
  for (int i = 0; i < articles; ++i) {
    // Every tenth article (0, 10, 20, ...) gets an upload folder. For 10,000 articles that is
    // 1,000 folders of 22,000 bytes each.
    const std::string folder = i % 10 == 0 ? "/upload/news/a" + std::to_string(i) : "";
    const int64_t id =
        conn->Insert("Article", "ArticleID",
                     {{"ChannelID", Variant(news)},
                      {"Title", Variant("标题 " + std::to_string(i))},
                      {"Source", Variant("本站")},
                      {"Author", Variant("记者")},
                      {"Keywords", Variant("新闻")},
                      {"Summary", Variant("摘要")},
                      {"Content", Variant(Body(i))},
                      {"ImagePath", Variant(folder.empty() ? "" : folder + "/s_p.jpg")},
                      {"UploadPath", Variant(folder)},
                      {"AddTime", Variant(base.AddSeconds(600LL * i))}});
    for (size_t f = 0; f < fields.size(); ++f) {
      conn->Execute("insert into FieldContent (FieldID, ArticleID, Content) values (?, ?, ?)",
                    {Variant(fields[f]), Variant(id), Variant("值" + std::to_string(f))});
    }
    if (!folder.empty()) {
      Files::WriteBytes(site + folder + "/p.jpg", std::string(20000, 'x'));
      Files::WriteBytes(site + folder + "/s_p.jpg", std::string(2000, 'y'));
    }
  }
  // The articles and their field values go in as one transaction, committed only here.
  tx.Commit();
}

void Report(const char* what, const Run& run) {
  std::printf("  %-36s %7.2f s wall %7.2f s CPU  peak %6.1f MB\n", what, run.wall, run.cpu,
              run.peakKb / 1024.0);
}

int Usage() {
  std::cerr << "bench_archive --tavro PATH [--articles N] [--db CONNINFO] [--work DIR] [--keep]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tavro;
  int articles = 10000;
  std::string db;
  std::string work = "/tmp/tavro-bench-archive";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      // A flag at the end with no value throws, and the catch below turns that into the usage
      // message; std::stoi's exceptions for non-numbers end the same way.
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--tavro") {
        tavro = value();
      } else if (a == "--articles") {
        articles = std::stoi(value());
      } else if (a == "--db") {
        db = value();
      } else if (a == "--work") {
        work = value();
      } else if (a == "--keep") {
        keep = true;
      } else {
        return Usage();
      }
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return Usage();
    }
  }
  // Fewer than 5 articles would make the smaller size, articles / 5, zero.
  if (tavro.empty() || articles < 5) return Usage();
  // A bare name would be searched on PATH by execvp; the absolute form runs the named file, e.g.
  // "tavro" becomes the file of that name in the current directory.
  tavro = fs::absolute(tavro).string();

  try {
    const fs::path root = fs::absolute(work);
    // The smaller size runs first; with the default 10,000 the sizes are 2,000 then 10,000. Each
    // size starts from an empty work folder and, with --db, a newly created database.
    for (const int size : {articles / 5, articles}) {
      fs::remove_all(root);
      fs::create_directories(root);
      const std::string site = (root / "site").string();
      std::string connection;
      if (!db.empty()) {
        auto admin = Connection::Open("postgresql:" + db);
        admin->Execute("drop database if exists tavro_bench_archive");
        admin->Execute("create database tavro_bench_archive");
        connection = "postgresql:" + db + " dbname=tavro_bench_archive";
      }
      const auto start = std::chrono::steady_clock::now();
      MakeSite(site, connection, size);
      std::printf("%d articles on %s (site made in %.1f s):\n", size,
                  db.empty() ? "SQLite" : "PostgreSQL",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      std::fflush(stdout);

      // Runs one tavro command as admin. Each form field becomes a --form pair, and the command
      // name comes last.
      auto call = [&](const char* what, const std::string& command,
                      const std::vector<std::string>& form) {
        std::vector<std::string> argv = {tavro, "call", "--site", site, "--as", "admin"};
        for (const std::string& f : form) {
          argv.push_back("--form");
          argv.push_back(f);
        }
        argv.push_back(command);
        // Only on the file database.
        if (connection.empty()) {
          // The file database's log of the previous step is written back first, so that the
          // command does not pay for it.
          Connection::Open("sqlite:" + site + "/data/site.db")
              ->ExecuteDirect("pragma wal_checkpoint(TRUNCATE)");
        }
        const std::string log = (root / (command + ".log")).string();
        const Run run = RunChild(argv, log);
        const std::string answer = Files::ReadBytes(log);
        // A nonzero exit or either marker string anywhere in the command's output stops the whole
        // run.
        if (run.status != 0 || answer.find("errorBack.asp") != std::string::npos ||
            answer.find("来源") != std::string::npos) {
          throw std::runtime_error(command + " failed; see " + log);
        }
        Report(what, run);
        std::fflush(stdout);
      };
      call("export (file and folders)", "ActionArchive.ArticleExport",
           {"ChannelID=1", "StartTime=2000-1-1", "FilePath=/backup/", "FileName=news.xml",
            "IsOutputCustomField=1"});
      std::printf("  %-36s %7.1f MB\n", "archive file",
                  Files::FileSize(site + "/backup/news.xml") / 1048576.0);
      call("browse (last page of 20)", "ActionArchive.ArticleViewFromXML",
           {"XmlPath=/backup/news.xml", "StartIndex=" + std::to_string(size - 19), "Number=20"});
      call("import all (rows, values, folders)", "ActionArchive.ArticleImportAll",
           {"XmlPath=/backup/news.xml", "ChannelID=2", "IsInputCustomField=1"});
      std::string chosen;
      // Fifty indices spread evenly from 1. For 2,000 articles the step is 40, giving 1, 41, ...,
      // 1961.
      for (int i = 0; i < 50; ++i) chosen += (i ? "," : "") + std::to_string(1 + i * (size / 50));
      call("import 50 chosen records", "ActionArchive.ArticleInputByList",
           {"XmlPath=/backup/news.xml", "ChannelID=2", "Article=" + chosen, "StartIndex=1",
            "EndIndex=-1", "TextOnly=1"});
      auto conn =
          Connection::Open(connection.empty() ? "sqlite:" + site + "/data/site.db" : connection);
      const int64_t imported =
          conn->Scalar("select count(*) from Article where ChannelID = 2").ToInt64();
      // Channel 2 starts empty, so it must now hold one row per exported article plus the 50
      // chosen records.
      if (imported != size + 50) {
        throw std::runtime_error("imported " + std::to_string(imported) + " articles");
      }
    }
    // Reached only after both sizes pass. An exception goes straight to the catch, which leaves
    // the folder and database in place.
    if (!keep) fs::remove_all(root);
    if (!db.empty()) {
      auto admin = Connection::Open("postgresql:" + db);
      admin->Execute("drop database if exists tavro_bench_archive");
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_archive: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
