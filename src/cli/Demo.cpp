// `tavro demo [--password PASSWORD] [SITE]`: a small but complete site, published.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "admin/SignIn.h"
#include "cli/Commands.h"
#include "cli/Publish.h"
#include "cli/demo/DemoContent.h"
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
#include "template/TemplateCommon.h"

namespace tavro::cli {

namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  // A relative site is resolved against the current folder by RunDemo.
  std::string site = "demo-site";
  std::string password;
  std::string listen;  // saved as the site's address when given
};

// {ID:key} replaced by the channel ids.
std::string WithIds(std::string text, const std::map<std::string, int64_t>& ids) {
  // Every occurrence of each key's marker is replaced. With ids {news: 3}, "a{ID:news}b{ID:news}"
  // becomes "a3b3". Markers for keys not in ids stay as they are.
  for (const auto& [key, id] : ids) {
    const std::string marker = "{ID:" + key + "}";
    for (size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p)) {
      text.replace(p, marker.size(), std::to_string(id));
    }
  }
  return text;
}

// Adds the channels through the channel command, as the administration pages do.
std::map<std::string, int64_t> AddChannels(InProcessHost& host, Connection& conn) {
  std::map<std::string, int64_t> ids;
  for (const demo::Channel& c : demo::Channels()) {
    // A parent must come before its children in demo::Channels, since ids.at throws for a key not
    // yet added. Top-level channels get ParentID 0.
    const int64_t parent = c.parentKey.empty() ? 0 : ids.at(c.parentKey);
    const char* namedRule = c.key == "about" ? "0" : (c.parentKey == "tech" ? "3" : "1");
    InProcessRequest request;
    request.Form("ChannelName", c.name)
        .Form("ParentID", std::to_string(parent))
        .Form("ChannelPath", c.channelPath)
        .Form("ImagePath", c.imagePath)
        .Form("NamedRule", namedRule)
        .Form("FileExpend", ".html")
        .Form("TitleListNum", "8")
        .Form("IndexPage", "index.html")
        .Form("IndexTemplate", "/templates/channel.html")
        .Form("DetailTemplate", c.detailTemplate)
        .Form("IsClose", "0")
        .Form("StateAfterAdd", "1")
        .Form("IndexCount", "10")
        .Form("IsPublicBy", "1");
    // The insert runs through the host with the signed-in session, so the channel command applies
    // its own checks. A refusal shows up as a body naming the error-back page and is raised as an
    // input error carrying that body.
    RecordingResponse response = host.Call("ActionChannel.Insert", std::move(request));
    if (response.Body().find("/cms/other/errorBack.asp") != std::string::npos) {
      Raise(ErrNo::Input, "ActionChannel.Insert",
            "频道 " + c.name + " 没有加上: " + response.Body());
    }
    // The new channel's id is taken as the highest ChannelID in the store right after its insert.
    ids[c.key] = conn.Scalar("select max(ChannelID) from Channel").ToInt64();
  }
  return ids;
}

// Custom fields, extra pages, the saved condition and the articles, straight into the store.
void AddContent(Connection& conn, const std::map<std::string, int64_t>& ids, int16_t adminID) {
  // imagePaths gives each article's upload folder a prefix taken from its channel.
  std::map<std::string, std::string> imagePaths;
  for (const demo::Channel& c : demo::Channels()) imagePaths[c.key] = c.imagePath;

  // The custom fields, extra pages, saved condition and articles are all committed together by
  // tx.Commit at the end.
  Transaction tx(conn);
  std::map<std::string, int64_t> fieldIDs;
  for (const demo::CustomField& f : demo::CustomFields()) {
    // Field ids are kept by field name so article fields can find them. An article naming an
    // unknown field makes fieldIDs.at throw.
    fieldIDs[f.fieldName] = conn.Insert("CustomField", "FieldID",
                                        {{"ChannelID", Variant(ids.at(f.channelKey))},
                                         {"FieldName", Variant(f.fieldName)},
                                         {"FieldType", Variant(1)},
                                         {"Attribute", Variant("")},
                                         {"FieldViewName", Variant(f.viewName)}});
  }
  for (const demo::Additive& a : demo::Additives()) {
    // An extra page with no channel key gets ChannelID 0.
    conn.Insert("Additive", "AdditiveID",
                {{"AdditiveName", Variant(a.name)},
                 {"ChannelID", Variant(a.channelKey.empty() ? int64_t{0} : ids.at(a.channelKey))},
                 {"AdditiveTemplate", Variant(a.templatePath)},
                 {"FileName", Variant(a.fileName)},
                 {"IsPublicBy", Variant(1)}});
  }
  conn.Insert("ConditionMaster", "CMasterID",
              {{"CMasterChannelID", Variant(0)},
               {"CMasterName", Variant(demo::ConditionName())},
               {"CMasterDescription", Variant("阅读次数在 600 以上的文章")},
               {"CMasterSQL", Variant(demo::ConditionSql())}});

  const DateTime now = DateTime::Now();
  int n = 0;
  int64_t previous = 0;
  for (const demo::Article& a : demo::Articles()) {
    ++n;
    // n counts every article, so upload folders stay distinct across channels. For example,
    // imagePath "/images/news/" and the third article give "/images/news/a3".
    const std::string upload = imagePaths.at(a.channelKey) + "a" + std::to_string(n);
    // An article with hoursAgo 5 is dated 18000 seconds before now. Its milliseconds are cleared
    // so whole seconds are stored.
    DateTime added = now.AddSeconds(-3600LL * a.hoursAgo);
    added.millisecond = 0;
    const int64_t id = conn.Insert(
        "Article", "ArticleID",
        {{"ChannelID", Variant(ids.at(a.channelKey))},
         {"Title", Variant(a.title)},
         {"Source", Variant(a.source)},
         {"SourcePath", Variant("")},
         {"Author", Variant(a.author)},
         {"Keywords", Variant(a.keywords)},
         {"Summary", Variant(a.summary)},
         {"Content", Variant(a.content)},
         {"ImagePath", Variant("")},
         {"IsIndexShow", Variant(1)},
         {"IsTop", Variant(a.isTop ? 1 : 0)},
         {"IsCommend", Variant(a.isCommend ? 1 : 0)},
         {"AddTime", Variant(added)},
         {"Clicks", Variant(a.clicks)},
         {"UploadPath", Variant(upload)},
         {"InsertManID", Variant(static_cast<int>(adminID))},
         // Each article names the one before it as related.
         {"CorrelationIDs", Variant(previous == 0 ? std::string() : std::to_string(previous))}});
    for (const auto& [field, value] : a.fields) {
      conn.Insert("FieldContent", "PKid",
                  {{"FieldID", Variant(fieldIDs.at(field))},
                   {"ArticleID", Variant(id)},
                   {"Content", Variant(value)}});
    }
    // The first article gets an empty CorrelationIDs; each later one names the article inserted
    // just before it.
    previous = id;
  }
  tx.Commit();
}

void WriteFiles(const std::string& site, const std::string& codePage,
                const std::map<std::string, int64_t>& ids) {
  // Server is used here only to map site paths to files. Each file is written in the site's code
  // page after its {ID:...} markers are replaced.
  Server server(site);
  for (const demo::SiteFile& f : demo::Files()) {
    Files::WriteText(server.MapPath(f.sitePath), WithIds(f.text, ids), codePage);
  }
}

// The full path of this program, so that the hint works without it on PATH.
std::string ProgramPath() {
  std::error_code ec;
  // Reads the Linux /proc link to the running executable. If that fails, it falls back to the bare
  // name "tavro".
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec || self.empty() ? std::string("tavro") : self.string();
}

int RunDemo(const DemoOptions& options) {
  std::error_code ec;
  // weakly_canonical accepts a site folder that does not exist yet.
  std::string site = fs::weakly_canonical(fs::absolute(options.site)).string();
  std::string password;
  // A site counts as new when it has no settings file. Only then does InitSite answer a password,
  // generated when none was given, so it can be printed.
  const bool made = !SiteConfig::Exists(site);
  if (made) {
    SiteInitOptions init;
    init.site = site;
    init.password = options.password;
    password = InitSite(init);
    std::cout << "Made the site " << site << ".\n";
  }
  // The listen address is saved before anything else reads the settings; it is loaded again for
  // the closing hint.
  if (!options.listen.empty()) {
    SiteConfig config = SiteConfig::Load(site);
    config.listen = options.listen;
    config.Save(site);
  }

  std::string adminName;
  {
    // The application, session and connection live only in this block. Publishing later receives
    // the site path and the administrator's name, not these objects.
    auto app = std::make_shared<Application>();
    auto session = std::make_shared<Session>();
    const SiteConfig config = SiteConfig::Load(site);
    Site::StartApplication(site, config, *app);
    auto conn = Site::Connect(*app);
    {
      // The first super administrator by AdminID signs in for the channel inserts and is the one
      // named to publishing.
      RecordSet rs = conn->Query("select AdminName from Admin where IsAdmin <> 0 order by AdminID");
      if (rs.Eof()) throw CliExit(1, "tavro demo: the site has no super administrator");
      adminName = rs.Text(0);
    }
    // Content is added only when the site has no channels, so running demo again on a filled site
    // just publishes it again.
    if (conn->Scalar("select count(*) from Channel").ToInt64() == 0) {
      // The session must hold the administrator before the channel command runs through the host.
      if (!FillAdminSession(*conn, *session, adminName)) {
        throw CliExit(1, "tavro demo: cannot sign in as " + adminName);
      }
      InProcessHost host(site, app, session);
      const std::map<std::string, int64_t> ids = AddChannels(host, *conn);
      // The signed-in administrator's id becomes each article's InsertManID.
      AddContent(*conn, ids, SystemCommon::SessionAdminId(*session));
      WriteFiles(site, config.codePage, ids);
      std::cout << "Filled it with " << demo::Channels().size() << " channels, "
                << demo::Articles().size() << " articles and their templates.\n";
    } else {
      std::cout << "The site " << site << " already has channels; publishing them again.\n";
    }
  }

  PublishOptions publish;
  publish.site = site;
  publish.asName = adminName;
  publish.what = PublishOptions::What::All;
  publish.terminal = ::isatty(STDOUT_FILENO) == 1;
  PublishResult result = RunPublish(publish, std::cout, std::cerr);
  // The second pass runs only after a successful first one. Its progress goes to a discarded
  // stream, and its status becomes the program's exit status.
  if (result.status == 0) {
    // Article pages are generated before their articles are marked published, so the related
    // lists of a first run see only what was published before; a second run fills them.
    std::cout << "Generating the pages once more, now that every article is published...\n";
    std::ostringstream quiet;
    publish.terminal = false;
    result = RunPublish(publish, quiet, std::cerr);
  }

  std::cout << "\nThe demo site is in " << site << "\n"
            << "  home page:      " << site << "/index.html\n"
            << "  administrator:  " << adminName << "\n";
  if (made) {
    std::cout << "  password:       " << password
              << (options.password.empty() ? "   (generated; shown only now)" : "") << "\n";
  } else {
    std::cout << "  password:       as set when the site was made\n";
  }
  const std::string listen = SiteConfig::Load(site).listen;
  const bool anyPort = listen.size() >= 2 && listen.compare(listen.size() - 2, 2, ":0") == 0;
  std::cout << "See it in a browser: " << ProgramPath() << " serve --site " << site
            << "   then open "
            << (anyPort ? std::string("the address it prints") : "http://" + listen + "/") << "\n";
  std::cout.flush();
  return result.status;
}

void AddDemoCommand(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo", "Make a demo site with channels, templates and articles, and publish it");
  demo->add_option("--password", options->password,
                   "Password of the administrator of a new site (default: a generated one)");
  demo->add_option("--listen", options->listen,
                   "ADDRESS:PORT saved as the site's address (where tavro serve listens)");
  demo->add_option("SITE", options->site, "Web root of the demo site")->capture_default_str();
  // A CliExit passes through unchanged. Any other error becomes exit 1 with its description,
  // number and source. A non-zero status from RunDemo is thrown with an empty message, so main
  // prints nothing more.
  demo->callback([options] {
    int status = 0;
    try {
      status = RunDemo(*options);
    } catch (const CliExit&) {
      throw;
    } catch (...) {
      CmsError e = CurrentError();
      throw CliExit(1, "tavro demo: " + e.Description() + " (" + std::to_string(e.Number()) + ", " +
                           e.Source() + ")");
    }
    if (status != 0) throw CliExit(status, "");
  });
}

const SubcommandRegistrar kDemo("demo", AddDemoCommand);

}  // namespace

}  // namespace tavro::cli
