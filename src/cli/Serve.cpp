// `tavro serve`: the site and its administration over HTTP.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cli/Commands.h"
#include "frame/SystemAction.h"
#include "host/HttpHost.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "platform/CmsError.h"
#include "remote/SynchroReceiver.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "template/TemplateCommon.h"

namespace tavro::cli {

namespace {

namespace fs = std::filesystem;

// Serves a site over HTTP until SIGINT or SIGTERM arrives. RunServe resolves the site folder,
// starts the application, fills HttpHostOptions from the command's options and the site settings,
// and binds. It then runs the host on the calling thread while a watcher thread waits for a stop
// signal and calls Stop. The stop signals are blocked before the host starts its threads, so only
// the watcher receives them. Posts to synchronisation receiver paths are answered by the postHook
// through SynchroReceiver.
struct ServeOptions {
  std::string site;
  std::string listen;
  std::string web;
  int threads = 16;
  int maxBodyMb = 64;
};

// "127.0.0.1:8080", "[::1]:8080", "localhost:80" to address and port.
std::pair<std::string, int> SplitListen(const std::string& text) {
  // The last colon splits the text, so "[::1]:8080" gives address ::1 and port 8080 once the
  // brackets are stripped; ":8080" and "host:" are rejected.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    throw CliExit(2, "--listen expects ADDRESS:PORT, got '" + text + "'");
  }
  std::string address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  int port = -1;
  try {
    size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    // The whole rest must be the number: "80x" parses 80 with 2 of its 3 characters used and is
    // rejected. Port 0 is allowed and means any free port.
    if (used != text.size() - colon - 1) port = -1;
  } catch (const std::exception&) {
    port = -1;
  }
  if (port < 0 || port > 65535) throw CliExit(2, "--listen: bad port in '" + text + "'");
  return {address, port};
}

// The administration application: the given folder, else the web/ folder that comes with the
// program (installed beside it, or the source tree it was built from), else the site's cms/.
std::string FindAdminFolder(const std::string& given) {
  std::error_code ec;
  if (!given.empty()) {
    if (!fs::is_directory(given, ec)) throw CliExit(2, "--web: no such folder: " + given);
    return fs::absolute(given).string();
  }
  std::vector<fs::path> candidates;
  // Candidates beside the executable come from its /proc/self/exe link; if that link cannot be
  // read, only the source-tree path is tried.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(exe.parent_path().parent_path() / "share" / "tavro" / "web");
    candidates.push_back(exe.parent_path().parent_path() / "web");
    candidates.push_back(exe.parent_path() / "web");
  }
  candidates.push_back(fs::path(__FILE__).parent_path().parent_path().parent_path() / "web");
  for (const auto& candidate : candidates) {
    // A candidate counts only when it holds default.asp. When none does, an empty path is returned
    // and the startup line names no administration folder.
    if (fs::is_regular_file(candidate / "default.asp", ec)) return candidate.string();
  }
  return {};
}

void RunServe(const ServeOptions& options) {
  std::error_code ec;
  std::string site = options.site.empty() ? fs::current_path().string() : options.site;
  if (!fs::is_directory(site, ec)) throw CliExit(2, "site folder not found: " + site);
  site = fs::weakly_canonical(fs::absolute(site)).string();

  SiteConfig config;
  auto app = std::make_shared<Application>();
  try {
    config = SiteConfig::Load(site);
    Site::StartApplication(site, config, *app);
  } catch (const CliExit&) {
    throw;
  } catch (...) {
    CmsError e = CurrentError();
    throw CliExit(1, "the application did not start: " + e.Description() + " (" +
                         std::to_string(e.Number()) + ", " + e.Source() + ")");
  }

  HttpHostOptions hostOptions;
  hostOptions.siteDir = site;
  hostOptions.adminDir = FindAdminFolder(options.web);
  // --listen overrides the address in the site's settings.
  auto [address, port] = SplitListen(options.listen.empty() ? config.listen : options.listen);
  hostOptions.address = address;
  hostOptions.port = port;
  if (options.threads < 1) throw CliExit(2, "--threads must be at least 1");
  hostOptions.threads = options.threads;
  if (options.maxBodyMb < 1) throw CliExit(2, "--max-body must be at least 1 (MB)");
  // With the default of 64 this is 67108864 bytes.
  hostOptions.maxBodyBytes = static_cast<size_t>(options.maxBodyMb) * 1024 * 1024;
  hostOptions.accessLog = &std::cout;

  // SIGINT and SIGTERM are taken by one watcher thread; every other thread (the server's
  // workers are started later and inherit this mask) leaves them alone.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignored so that writing to a closed connection yields an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  // Content synchronisation posts to a receiver token in /data: answered by the receiver alone.
  hostOptions.postHook = [site](const std::string& path, const auto& header, std::string_view body,
                                int& status, std::string& contentType, std::string& answer) {
    if (!SynchroReceiver::IsReceiverPath(path)) return false;
    SynchroReceiver::Answer a =
        SynchroReceiver::Receive(site, path, header(SynchroReceiver::kKeyHeader), body);
    status = a.status;
    contentType = "text/xml; charset=utf-8";
    answer = std::move(a.body);
    return true;
  };
  // Tells whether a request carries a receiver key that SynchroReceiver accepts for that path.
  hostOptions.trustedSender = [site](const std::string& path, const auto& header) {
    return SynchroReceiver::KeyAccepted(site, path, header(SynchroReceiver::kKeyHeader));
  };
  HttpHost host(hostOptions, app);
  int bound = 0;
  try {
    // Bind answers the port actually bound, which differs from the requested one when port 0 was
    // given.
    bound = host.Bind();
  } catch (...) {
    throw CliExit(1, CurrentError().Description());
  }
  // IPv6 addresses are bracketed so the printed URL is valid.
  std::string shown = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  std::cout << "tavro serve: listening on http://" << shown << ":" << bound << "/ (site " << site
            << (hostOptions.adminDir.empty() ? "" : ", administration " + hostOptions.adminDir)
            << ")" << std::endl;

  std::thread watcher([&host, stopSignals] {
    int signalNumber = 0;
    // The signals are blocked in this thread too, so they stay pending until sigwait takes them.
    sigwait(&stopSignals, &signalNumber);
    host.Stop();
  });
  host.Run();
  // Stopped by a signal, or otherwise: wake the watcher so it can be joined.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  std::cout << "tavro serve: stopped" << std::endl;
}

void AddServeCommand(CLI::App& app) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand("serve", "Serve the site and its administration over HTTP");
  serve->add_option("--site", options->site, "Web root of the site (default: current folder)");
  serve->add_option("--listen", options->listen,
                    "ADDRESS:PORT to listen on (default: the site's setting, 127.0.0.1:8080); "
                    "port 0 takes any free port");
  serve->add_option("--threads", options->threads, "Requests served at once (default 16)");
  serve->add_option("--web", options->web,
                    "Folder of the administration application served at /cms/");
  serve->add_option("--max-body", options->maxBodyMb,
                    "Largest request body in MB (default 64); larger ones get 413");
  serve->callback([options] { RunServe(*options); });
}

const SubcommandRegistrar kServe("serve", AddServeCommand);

}  // namespace

}  // namespace tavro::cli
