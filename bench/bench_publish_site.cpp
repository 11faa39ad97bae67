// Whole-site publishing benchmark. Makes a site of N articles in 50 channels (two levels),
// publishes it with `tavro publish --all` in a child process (first generation, a second run that
// fills the related lists, and a third that finds nothing changed), and compares with the
// plain-write floor and, when hugo is on the PATH, with a comparable Hugo
// site. With --scale N it then makes a site of N articles and compares its first generation's
// time per page with the first site's.
//
//   bench_publish_site --tavro build/tavro [--articles N] [--scale N] [--db CONNINFO]
//                      [--work DIR] [--keep] [--no-hugo]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/SignIn.h"
#include "frame/Purview.h"
#include "host/Host.h"
#include "host/InProcessHost.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "site/SiteInit.h"
#include "store/Store.h"

namespace {

namespace fs = std::filesystem;
using namespace tavro;

// With kChildren this fixes the channel count; MakeSite, MakeHugoSite and MakeBenchSite's message
// all derive their numbers from these two.
constexpr int kTopChannels = 10;
constexpr int kChildren = 4;  // 10 top channels with 4 each: 50 channels, 40 of them leaves

// ---- deterministic text ----

class Lcg {
 public:
  // A fixed seed gives the same sequence every run, so repeated benchmarks build the same site
  // text.
  explicit Lcg(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    // The state is unsigned, so the multiply and add wrap modulo 2^64.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps bits 33 to 63, a value below 2^31.
    return static_cast<uint32_t>(state_ >> 33);
  }
  // Plain modulo; n must be nonzero.
  size_t Below(size_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

// 27 words: the first 13 Chinese, the last 14 English. MakeSite takes one keyword from each half
// by index.
const char* const kWords[] = {
    "站点", "发布",    "频道", "文章", "模板",     "静态",   "页面",     "内容",  "管理",
    "系统", "数据",    "新闻", "技术", "engine",   "static", "template", "site",  "channel",
    "page", "article", "list", "fast", "database", "cache",  "thread",   "query", "server"};

// Each word costs one Next call; words are joined by single spaces with none at the end.
std::string Sentence(Lcg& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng.Below(std::size(kWords))];
  }
  return s;
}

// About 3 KB of paragraphs; every tenth article is split into two or three pages.
std::string Body(Lcg& rng, int n, bool html) {
  // Every tenth article gets two or three pages. n = 10 gives 2 + 10 / 10 = 3; n = 20 gives 2 + 0
  // = 2.
  const int pages = n % 10 == 0 ? 2 + n % 20 / 10 : 1;
  std::string body;
  for (int page = 0; page < pages; ++page) {
    // The split marker goes between pages only in the HTML form; the plain form for Hugo is one
    // continuous body.
    if (page && html) body += "<!--Tavro:Split /-->";
    // The limit is cumulative, so page p grows the whole body to at least 3,000 × (p + 1) bytes.
    // Each page thus adds about 3,000 bytes, marker included.
    while (body.size() < static_cast<size_t>(3000 * (page + 1))) {
      const std::string text = Sentence(rng, 24) + ".";
      body += html ? "<p>" + text + "</p>\n" : text + "\n\n";
    }
  }
  return body;
}

// ---- templates ----

const char* const kHead =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gb2312\">\n<title>%TITLE%</title>\n"
    "<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n";

std::string Head(const std::string& title) {
  std::string head = kHead;
  // %TITLE% is 7 characters and occurs once in kHead, so find always succeeds here.
  head.replace(head.find("%TITLE%"), 7, title);
  return head;
}

// One list entry: article link, title and date; shared by the index, channel and sidebar-free list
// templates.
const char* const kItem =
    "<li><a href=\"<!--tavro:ContentField FieldName='articlepath'/-->\"><!--tavro:ContentField "
    "FieldName='title'/--></a> <span><!--tavro:ContentField FieldName='publictime' "
    "DateFormat='2'/--></span></li>";

const char* const kPager =
    "<div class=\"pager\"><!--tavro:PageCount CurPageCss='cur' TextCss='num'--><!--tavro:first "
    "value='首页'/--> <!--tavro:previous value='上一页'/--> <!--tavro:page/--> <!--tavro:next "
    "value='下一页'/--> <!--tavro:last value='尾页'/--> <!--tavro:current/-->/<!--tavro:total/-->"
    "<!--/tavro:PageCount--></div>\n";

std::string IndexTemplate() {
  return Head("Bench site") +
         "<nav><!--tavro:Navigation Cols='20' split=' '/--></nav>\n"
         "<ul><!--tavro:TopList Type='new' number='10'-->" +
         kItem + "<!--/tavro:TopList--></ul>\n</body>\n</html>\n";
}

// The channel page shows a top-level navigation, the position trail and sub-channel links. It then
// has a list of 20 with the pager and the ten newest.
std::string ChannelTemplate() {
  return Head("<!--tavro:ChannelField FieldName='channelname'/-->") +
         "<nav><!--tavro:Navigation Cols='20' split=' ' ChannelID='0'/--></nav>\n"
         "<div class=\"crumbs\"><!--tavro:Position Split='&gt;'/--></div>\n"
         "<h1><!--tavro:ChannelField FieldName='channelname'/--></h1>\n"
         "<div class=\"sub\"><!--tavro:Navigation HasIndex='false' Cols='20' split=' '/--></div>\n"
         "<ul class=\"list\"><!--tavro:List Number='20'-->" +
         kItem + "<!--/tavro:List--></ul>\n" + kPager +
         "<ol><!--tavro:TopList Type='new' number='10'-->" + kItem +
         "<!--/tavro:TopList--></ol>\n</body>\n</html>\n";
}

// The nav and sidebar come from the channel's Additive pages. Then come the fields, the pager for
// split bodies and up to six related articles.
std::string DetailTemplate() {
  return Head("<!--tavro:ContentField FieldName='title'/-->") +
         "<!--tavro:Additive AdditiveName='nav'/-->\n"
         "<div class=\"crumbs\"><!--tavro:Position Split='&gt;'/--></div>\n"
         "<h1><!--tavro:ContentField FieldName='title'/--></h1>\n"
         "<div class=\"meta\"><!--tavro:ContentField FieldName='author'/--> "
         "<!--tavro:ContentField FieldName='source'/--> <!--tavro:ContentField "
         "FieldName='publictime'/--> <a href=\"<!--tavro:ChannelField "
         "FieldName='channelpath'/-->\"><!--tavro:ChannelField "
         "FieldName='channelname'/--></a></div>\n"
         "<p class=\"lead\"><!--tavro:ContentField FieldName='summary'/--></p>\n"
         "<div class=\"content\"><!--tavro:ContentField FieldName='content'/--></div>\n" +
         kPager +
         "<div class=\"tags\"><!--tavro:ContentField FieldName='keywords'/--></div>\n"
         "<ul class=\"related\"><!--tavro:Correlation Number='6'-->" +
         kItem +
         "<!--/tavro:Correlation--></ul>\n"
         "<!--tavro:Additive AdditiveName='sidebar'/-->\n</body>\n</html>\n";
}

// The article page takes the navigation bar and the channel's newest ten from extra pages of
// the channel, since the article page itself has no Navigation or TopList tag.
const char* const kNavTemplate =
    "<nav><!--tavro:Navigation Cols='20' split=' ' ChannelID='0'/--></nav>";
const char* const kSidebarTemplate =
    "<aside><div><!--tavro:Navigation HasIndex='false' Cols='20' split=' '/--></div>"
    "<ol><!--tavro:TopList Type='new' number='10'--><li><a href=\"<!--tavro:ContentField "
    "FieldName='articlepath'/-->\"><!--tavro:ContentField FieldName='title'/--></a></li>"
    "<!--/tavro:TopList--></ol></aside>";

// ---- making the site ----

struct BenchChannel {
  int top;    // 1..10
  int child;  // 0 for the top channel, else 1..4
  // Top 3, child 2 gives /c3/s2/; top 3, child 0 gives /c3/.
  std::string Path() const {
    return child == 0 ? "/c" + std::to_string(top) + "/"
                      : "/c" + std::to_string(top) + "/s" + std::to_string(child) + "/";
  }
  std::string Name() const {
    return child == 0 ? "频道" + std::to_string(top)
                      : "频道" + std::to_string(top) + "-" + std::to_string(child);
  }
};

void MakeSite(const std::string& site, const std::string& connectionString, int articles) {
  SiteInitOptions init;
  init.site = site;
  init.connectionString = connectionString;
  init.password = "bench-password";
  InitSite(init);

  auto app = std::make_shared<Application>();
  auto session = std::make_shared<Session>();
  const SiteConfig config = SiteConfig::Load(site);
  // The application is started directly, so the host below shares its state and the connection
  // string it holds.
  Site::StartApplication(site, config, *app);
  auto conn = Connection::Open(app->Get("ConnectionString").ToText());
  if (!FillAdminSession(*conn, *session, "admin")) throw std::runtime_error("no admin");
  InProcessHost host(site, app, session);

  Server server(site);
  // Templates are stored in the site's code page.
  Files::WriteText(server.MapPath("/templates/index.html"), IndexTemplate(), config.codePage);
  Files::WriteText(server.MapPath("/templates/channel.html"), ChannelTemplate(), config.codePage);
  Files::WriteText(server.MapPath("/templates/detail.html"), DetailTemplate(), config.codePage);
  Files::WriteText(server.MapPath("/templates/nav.html"), kNavTemplate, config.codePage);
  Files::WriteText(server.MapPath("/templates/sidebar.html"), kSidebarTemplate, config.codePage);

  std::vector<int64_t> leaves;
  std::vector<int64_t> all;
  for (int top = 1; top <= kTopChannels; ++top) {
    int64_t parent = 0;
    for (int child = 0; child <= kChildren; ++child) {
      const BenchChannel section{top, child};
      InProcessRequest request;
      // parent is set when child is 0, which always comes first for each top channel, so every
      // child names the top channel just added.
      request.Form("ChannelName", section.Name())
          .Form("ParentID", std::to_string(child == 0 ? 0 : parent))
          .Form("ChannelPath", section.Path())
          .Form("ImagePath", "/upload" + section.Path())
          .Form("NamedRule", "3")
          .Form("FileExpend", ".html")
          .Form("TitleListNum", "20")
          .Form("IndexPage", "index.html")
          .Form("IndexTemplate", "/templates/channel.html")
          .Form("DetailTemplate", "/templates/detail.html")
          .Form("IsClose", "0")
          .Form("StateAfterAdd", "1")
          .Form("IndexCount", "20")
          .Form("IsPublicBy", "1");
      RecordingResponse response = host.Call("ActionChannel.Insert", std::move(request));
      // The command reports failure in its page body rather than by throwing.
      if (response.Body().find("errorBack.asp") != std::string::npos) {
        throw std::runtime_error("channel not added: " + response.Body());
      }
      // The new ID is read as the highest ChannelID, which depends on channels being added one at
      // a time in this loop.
      const int64_t id = conn->Scalar("select max(ChannelID) from Channel").ToInt64();
      all.push_back(id);
      if (child == 0) {
        parent = id;
      } else {
        leaves.push_back(id);
      }
    }
  }

  // Stored as each article's InsertManID.
  const int16_t adminID = SystemCommon::SessionAdminId(*session);
  Transaction tx(*conn);
  // One nav page for the whole site (channel 0) and one sidebar for each of the 50 channels.
  conn->Insert("Additive", "AdditiveID",
               {{"AdditiveName", Variant("nav")},
                {"ChannelID", Variant(0)},
                {"AdditiveTemplate", Variant("/templates/nav.html")},
                {"FileName", Variant("nav.html")},
                {"IsPublicBy", Variant(1)}});
  for (int64_t channel : all) {
    conn->Insert("Additive", "AdditiveID",
                 {{"AdditiveName", Variant("sidebar")},
                  {"ChannelID", Variant(channel)},
                  {"AdditiveTemplate", Variant("/templates/sidebar.html")},
                  {"FileName", Variant("sidebar.html")},
                  {"IsPublicBy", Variant(1)}});
  }
  Lcg rng(20261214);
  const DateTime now = DateTime::Now();
  std::map<int64_t, std::vector<int64_t>> byChannel;
  for (int n = 1; n <= articles; ++n) {
    // Articles go round the 40 leaves, kept in top-then-child order: n = 1 goes to leaves[1]
    // (/c1/s2/), n = 40 to leaves[0].
    const int64_t channel = leaves[static_cast<size_t>(n) % leaves.size()];
    std::vector<int64_t>& previous = byChannel[channel];
    std::string related;
    // The up to three articles last added to the same channel, e.g. "101,141,181"; a channel's
    // first article has none.
    for (size_t k = previous.size() >= 3 ? previous.size() - 3 : 0; k < previous.size(); ++k) {
      if (!related.empty()) related += ',';
      related += std::to_string(previous[k]);
    }
    // The last article gets the current time and each earlier one is a minute older, so 10,000
    // articles span about a week.
    DateTime added = now.AddSeconds(-60LL * (articles - n));
    // Drops the fraction of a second, so AddTime and PublicTime hold whole seconds.
    added.millisecond = 0;
    // UploadPath is under /upload/c1/ whatever the channel, e.g. /upload/c1/a7 for n = 7.
    const int64_t id = conn->Insert(
        "Article", "ArticleID",
        {{"ChannelID", Variant(channel)},
         {"Title", Variant("文章 " + std::to_string(n) + " " + Sentence(rng, 4))},
         {"Source", Variant("本站")},
         {"SourcePath", Variant("")},
         {"Author", Variant("作者" + std::to_string(n % 17))},
         {"Keywords", Variant(std::string(kWords[n % 13]) + "," + kWords[13 + n % 14])},
         {"Summary", Variant(Sentence(rng, 20))},
         {"Content", Variant(Body(rng, n, true))},
         {"ImagePath", Variant("")},
         {"IsIndexShow", Variant(1)},
         {"IsTop", Variant(0)},
         {"IsCommend", Variant(n % 7 == 0 ? 1 : 0)},
         {"IsRelease", Variant(1)},
         {"AddTime", Variant(added)},
         {"PublicTime", Variant(added)},
         {"Clicks", Variant(n % 1000)},
         {"UploadPath", Variant("/upload" + BenchChannel{1, 0}.Path() + "a" + std::to_string(n))},
         {"InsertManID", Variant(static_cast<int>(adminID))},
         {"CorrelationIDs", Variant(related)}});
    previous.push_back(id);
  }
  tx.Commit();
  // The stylesheet is written as UTF-8, unlike the templates.
  Files::WriteText(server.MapPath("/site.css"), "body { font-family: sans-serif; }\n", "UTF-8");
}

// ---- the comparable Hugo site ----

void WriteFile(const fs::path& path, const std::string& text) {
  Files::WriteBytes(path.string(), text);
}

// The Hugo site has the same shape: a config, list and single layouts in the manner of the tavro
// templates, and one _index.md per channel. Each article gets a Markdown file with the same title,
// date spacing, author, source and keywords.
void MakeHugoSite(const fs::path& root, int articles) {
  // Pages of 20 as in the channel lists; the disabled kinds keep Hugo from making extra page
  // types.
  WriteFile(root / "config.toml",
            "baseURL = \"http://127.0.0.1/\"\ntitle = \"Bench site\"\npaginate = 20\n"
            "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", "
            "\"404\"]\n");
  const std::string head =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{{ .Title }}</title>\n"
      "<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n"
      "<nav>{{ range .Site.Sections }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a> "
      "{{ end }}</nav>\n"
      "<div class=\"crumbs\"><a href=\"/\">首页</a>{{ range .Ancestors.Reverse }}{{ if not "
      ".IsHome }} &gt; <a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}{{ end }}</div>\n";
  const std::string item =
      "<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a> <span>{{ .Date.Format "
      "\"2006-01-02\" }}</span></li>";
  WriteFile(root / "layouts/_default/single.html",
            head +
                "<h1>{{ .Title }}</h1>\n<div class=\"meta\">{{ .Params.author }} {{ "
                ".Params.source }} {{ .Date.Format \"2006-01-02 15:04:05\" }} <a href=\"{{ "
                ".CurrentSection.RelPermalink }}\">{{ .CurrentSection.Title }}</a></div>\n"
                "<p class=\"lead\">{{ .Summary }}</p>\n<div class=\"content\">{{ .Content "
                "}}</div>\n<div class=\"pager\">{{ with .PrevInSection }}<a href=\"{{ "
                ".RelPermalink }}\">{{ .Title }}</a>{{ end }} {{ with .NextInSection }}<a "
                "href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}</div>\n"
                "<div class=\"tags\">{{ .Params.keywords }}</div>\n"
                "<aside><ol>{{ range first 10 .CurrentSection.RegularPages }}" +
                item + "{{ end }}</ol></aside>\n</body>\n</html>\n");
  WriteFile(root / "layouts/_default/list.html",
            head +
                "<h1>{{ .Title }}</h1>\n<div class=\"sub\">{{ range .Sections }}<a href=\"{{ "
                ".RelPermalink }}\">{{ .Title }}</a> {{ end }}</div>\n"
                "<ul class=\"list\">{{ range (.Paginate .RegularPagesRecursive).Pages }}" +
                item +
                "{{ end }}</ul>\n{{ template \"_internal/pagination.html\" . }}\n"
                "<ol>{{ range first 10 .RegularPagesRecursive }}" +
                item + "{{ end }}</ol>\n</body>\n</html>\n");
  WriteFile(root / "static/site.css", "body { font-family: sans-serif; }\n");
  for (int top = 1; top <= kTopChannels; ++top) {
    for (int child = 0; child <= kChildren; ++child) {
      const BenchChannel section{top, child};
      // substr(1) drops the leading slash; joining an absolute path would replace root / "content"
      // instead of extending it.
      WriteFile(root / "content" / section.Path().substr(1) / "_index.md",
                "---\ntitle: \"" + section.Name() + "\"\n---\n");
    }
  }
  // Same seed and same calls per article as MakeSite. The plain body spends fewer bytes per
  // paragraph, so the two texts need not stay equal.
  Lcg rng(20261214);
  const int leaves = kTopChannels * kChildren;
  for (int n = 1; n <= articles; ++n) {
    // Matches leaves[n % 40] in MakeSite. n = 1 is leaf 1, that is top 1, child 2, /c1/s2/.
    const int leaf = n % leaves;
    const BenchChannel section{leaf / kChildren + 1, leaf % kChildren + 1};
    const std::string title = "文章 " + std::to_string(n) + " " + Sentence(rng, 4);
    const std::string summary = Sentence(rng, 20);
    const std::string body = Body(rng, n, false);
    const int minutes = articles - n;
    char date[32];
    // Article n is (articles - n) minutes before now, formatted in UTC.
    const std::time_t t = std::time(nullptr) - 60LL * minutes;
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    WriteFile(root / "content" / section.Path().substr(1) / ("a" + std::to_string(n) + ".md"),
              "---\ntitle: \"" + title + "\"\ndate: " + date + "\nauthor: \"作者" +
                  std::to_string(n % 17) + "\"\nsource: \"本站\"\nkeywords: \"" + kWords[n % 13] +
                  "," + kWords[13 + n % 14] + "\"\nsummary: \"" + summary + "\"\n---\n" + body);
  }
}

// ---- measuring ----

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  long peakKb = 0;
  int status = 0;
};

// Runs the program in a child with its output in outputFile and waits. The rusage from wait4
// covers only that child, so peakKb is the child's own peak.
Run RunChild(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execvp(args[0], args.data());
    // Reached only if exec fails, giving status 127.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // ru_maxrss is in kilobytes on Linux.
  run.peakKb = usage.ru_maxrss;
  // A signal gives 128 plus its number, e.g. 137 for SIGKILL.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The count is the page count Report prints; WriteFloor recreates the same paths with the same
// sizes.
struct Written {
  std::vector<std::pair<std::string, uintmax_t>> files;  // path under the root, size
};

// Files under root written at or after `since`, the data folder aside.
Written WrittenFiles(const fs::path& root, fs::file_time_type since, const std::string& ext) {
  Written w;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // Only the top-level data and backup folders are skipped, contents included; folders of those
    // names deeper down are still walked.
    if (it.depth() == 0 && it->is_directory() &&
        (it->path().filename() == "data" || it->path().filename() == "backup")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    if (!ext.empty() && it->path().extension() != ext) continue;
    // Files older than since were left untouched by the run, which is how an unchanged run counts
    // fewer pages.
    if (it->last_write_time() < since) continue;
    w.files.emplace_back(fs::relative(it->path(), root).string(), it->file_size());
  }
  return w;
}

// The floor: the same files, the same sizes, plain writes into a fresh folder.
Run WriteFloor(const fs::path& root, const Written& written) {
  // The floor folder is emptied first, so every file is created new, as in a first generation.
  fs::remove_all(root);
  fs::create_directories(root);
  // At least 1 MiB, grown to the largest file seen; only the byte counts matter.
  std::string buffer(1 << 20, 'x');
  rusage before{}, after{};
  // Measured on this process itself, so only the before-and-after difference counts. peakKb stays
  // 0, and Report then prints no peak.
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [rel, size] : written.files) {
    const fs::path path = root / rel;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (buffer.size() < size) buffer.resize(size, 'x');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    // One write of the full size per file; a partial write throws.
    if (write(fd, buffer.data(), size) != static_cast<ssize_t>(size)) {
      throw std::runtime_error("short write " + path.string());
    }
    close(fd);
  }
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
            seconds(before.ru_stime);
  return run;
}

// Returns the first PATH entry, in order, that holds an executable of this name.
std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string list = path;
  size_t start = 0;
  // The <= bound also tries an empty last entry, as when PATH ends in ':'. An empty entry leaves
  // the bare name, checked in the current directory. "/usr/bin:/bin" tries /usr/bin/hugo, then
  // /bin/hugo.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    const fs::path candidate = fs::path(list.substr(start, colon - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = colon + 1;
  }
  return std::nullopt;
}

void Report(const char* what, size_t pages, const Run& run) {
  std::printf("%-26s %8zu pages %8.2f s wall %9.0f pages/s %8.2f s CPU", what, pages, run.wall,
              run.wall > 0 ? static_cast<double>(pages) / run.wall : 0.0, run.cpu);
  // Zero only for WriteFloor, whose Run never sets a peak.
  if (run.peakKb > 0) std::printf(" %7.1f MB peak", static_cast<double>(run.peakKb) / 1024.0);
  std::printf("\n");
  std::fflush(stdout);
}

int Usage() {
  std::cerr << "usage: bench_publish_site --tavro PATH [--articles N] [--scale N] [--db CONNINFO] "
               "[--work DIR] [--keep] [--no-hugo]\n";
  return 2;
}

// Pages per wall second, 0 when no time was measured.
double PerSecond(size_t pages, const Run& run) {
  return run.wall > 0 ? static_cast<double>(pages) / run.wall : 0.0;
}

// Makes a site of `articles` articles under root/name (on PostgreSQL in database `database`
// of the server `db`) and prints how long that took.
fs::path MakeBenchSite(const fs::path& root, const std::string& name, const std::string& db,
                       const std::string& database, int articles) {
  const fs::path site = root / name;
  std::printf("Making a site of %d articles in %d channels on %s...\n", articles,
              kTopChannels * (kChildren + 1), db.empty() ? "SQLite" : "PostgreSQL");
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  std::string connection;
  // With --db each site gets its own database; dropping first replaces one left by an earlier run.
  if (!db.empty()) {
    // A fresh database of our own on the given server.
    auto admin = Connection::Open("postgresql:" + db);
    admin->Execute("drop database if exists " + database);
    admin->Execute("create database " + database);
    connection = "postgresql:" + db + " dbname=" + database;
  }
  MakeSite(site.string(), connection, articles);
  std::printf("  made in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return site;
}

// One run of tavro publish --all on `site` and the files it wrote.
std::pair<Run, Written> PublishOnce(const std::string& tavro, const fs::path& site,
                                    const fs::path& log) {
  // Taken before the child starts, so every file the run writes has a time at or after it.
  const auto since = fs::file_time_type::clock::now();
  const Run run = RunChild({tavro, "publish", "--all", "--site", site.string()}, log.string());
  if (run.status != 0) {
    throw std::runtime_error("tavro publish failed (" + std::to_string(run.status) + "); see " +
                             log.string());
  }
  // Every written file counts, not only HTML.
  return {run, WrittenFiles(site, since, "")};
}

}  // namespace

int main(int argc, char** argv) {
  std::string tavro;
  int articles = 10000;
  int scale = 0;
  std::string db;
  std::string work = "/tmp/tavro-bench";
  bool keep = false;
  bool withHugo = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--tavro") {
        tavro = value();
      } else if (a == "--articles") {
        articles = std::stoi(value());
      } else if (a == "--scale") {
        scale = std::stoi(value());
      } else if (a == "--db") {
        db = value();
      } else if (a == "--work") {
        work = value();
      } else if (a == "--keep") {
        keep = true;
      } else if (a == "--no-hugo") {
        withHugo = false;
      } else {
        return Usage();
      }
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return Usage();
    }
  }
  // scale 0, the default, skips the larger site.
  if (tavro.empty() || articles < 1 || scale < 0) return Usage();
  // Absolute, so execvp runs the named file instead of searching PATH for a bare name.
  tavro = fs::absolute(tavro).string();

  try {
    const fs::path root = fs::absolute(work);
    // An old work folder is moved aside and removed only when the timings are done: ext4 without
    // a journal looks at every inode freed in the last minute or more before it hands out a new
    // one, so files made right after a large removal are slow to create, for tavro and the floor
    // alike.
    const fs::path old = root.string() + ".old";
    // A leftover from an interrupted earlier run goes now, before any timing starts.
    fs::remove_all(old);
    if (fs::exists(root)) fs::rename(root, old);
    fs::create_directories(root);
    const fs::path site = MakeBenchSite(root, "site", db, "tavro_bench_publish", articles);
    const auto [first, written1] = PublishOnce(tavro, site, root / "publish-1.log");
    // The floor right after the first generation: the same new files, made the same way.
    const Run floor = WriteFloor(root / "floor", written1);
    // The second run also fills the lists of related articles, which the first run wrote before
    // any article was marked published; the third finds nothing to change.
    const auto [second, written2] = PublishOnce(tavro, site, root / "publish-2.log");
    const auto [third, written3] = PublishOnce(tavro, site, root / "publish-3.log");

    std::printf("\n");
    Report("tavro publish (first)", written1.files.size(), first);
    Report("tavro publish (again)", written2.files.size(), second);
    Report("tavro publish (unchanged)", written3.files.size(), third);
    Report("plain writes (floor)", written1.files.size(), floor);
    // Each ratio is tavro over the floor, in wall and in CPU time; 12 s against 3 s prints 4.0x.
    std::printf(
        "  ratio to the floor: first %.1fx, again %.1fx, unchanged %.1fx (CPU time: first %.1fx, "
        "again %.1fx, unchanged %.1fx)\n",
        first.wall / floor.wall, second.wall / floor.wall, third.wall / floor.wall,
        first.cpu / floor.cpu, second.cpu / floor.cpu, third.cpu / floor.cpu);
    std::fflush(stdout);

    // --no-hugo skips the lookup altogether; without hugo on the PATH only a note is printed.
    const auto hugo = withHugo ? OnPath("hugo") : std::nullopt;
    if (hugo) {
      const fs::path hugoSite = root / "hugo";
      MakeHugoSite(hugoSite, articles);
      const auto since = fs::file_time_type::clock::now();
      const Run run = RunChild(
          {*hugo, "--quiet", "-s", hugoSite.string(), "-d", (hugoSite / "public").string()},
          (root / "hugo.log").string());
      if (run.status != 0) {
        std::fprintf(stderr, "hugo failed (%d); see %s\n", run.status, (root / "hugo.log").c_str());
        return 1;
      }
      // Only HTML under public counts for Hugo, so its copied stylesheet is left out.
      const Written hugoPages = WrittenFiles(hugoSite / "public", since, ".html");
      Report("hugo", hugoPages.files.size(), run);
      const double theirs = PerSecond(hugoPages.files.size(), run);
      // Tavro's pages per second over Hugo's; above 1 means tavro wrote pages faster.
      std::printf("  pages per second against hugo: first %.2fx, again %.2fx\n",
                  PerSecond(written1.files.size(), first) / theirs,
                  PerSecond(written2.files.size(), second) / theirs);
    } else if (withHugo) {
      std::printf("(hugo is not on the PATH: no comparison; apt-get install hugo adds it)\n");
    }

    if (scale > 0) {
      // A larger site: how the time per page and the memory grow with the number of articles.
      std::printf("\n");
      // Its own folder and database name, so the first site's figures and files stay as they are.
      const fs::path large = MakeBenchSite(root, "large", db, "tavro_bench_publish_large", scale);
      const auto [run, written] = PublishOnce(tavro, large, root / "publish-large.log");
      Report(("tavro publish (" + std::to_string(scale) + ")").c_str(), written.files.size(), run);
      // Time per page of the large site over that of the first site. 0.02 s against 0.01 s a page
      // prints 2.00x; 1.00x means time grows in step with the page count.
      const double perPage = run.wall / static_cast<double>(written.files.size());
      const double perPageBase = first.wall / static_cast<double>(written1.files.size());
      const double cpuPerPage = run.cpu / static_cast<double>(written.files.size());
      const double cpuPerPageBase = first.cpu / static_cast<double>(written1.files.size());
      std::printf("  time per page at %d against %d articles: %.2fx (CPU time: %.2fx)\n", scale,
                  articles, perPage / perPageBase, cpuPerPage / cpuPerPageBase);
      if (!db.empty()) {
        // This process's pool may still hold a connection to it.
        auto admin = Connection::Open("postgresql:" + db);
        admin->ExecuteDirect("drop database if exists tavro_bench_publish_large with (force)");
      }
    }
    // The old work folder is removed only now, after every timing.
    fs::remove_all(old);
    if (!keep) fs::remove_all(root);
  } catch (...) {
    // Exceptions of any type end here with status 1 and the description, number and source that
    // CurrentError reports.
    CmsError e = CurrentError();
    std::fprintf(stderr, "bench_publish_site: %s (%d, %s)\n", e.Description().c_str(),
                 static_cast<int>(e.Number()), e.Source().c_str());
    return 1;
  }
  return 0;
}
