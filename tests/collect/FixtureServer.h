/*
 * Runs an httplib server on a loopback port picked at construction, in its own thread, answering
 * every GET from a path-to-page table that Set fills and counting requests per path. The listener
 * thread reads the maps while the test thread writes them, so the handler, Set and Hits all take
 * the same mutex. The constructor waits up to about five seconds (500 × 10 ms) for the server to
 * start, and Running reports whether it did.
 */
#pragma once
// A small HTTP server on a loopback port serving fixed pages: each path answers its bytes with
// its status and content type; other paths answer 404. It counts the requests per path.

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tavro::test {

class FixtureServer {
 public:
  struct Page {
    int status = 200;
    std::string contentType;
    std::string bytes;
  };

  FixtureServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The count is raised before the lookup, so requests for unknown paths are counted too.
      ++hits_[req.path];
      auto it = pages_.find(req.path);
      if (it == pages_.end()) {
        res.status = 404;
        res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.bytes, it->second.contentType.c_str());
    });
    // httplib returns a negative port if binding fails; Running rejects any port that is not
    // positive.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FixtureServer() {
    // stop must come first, or listen_after_bind never returns and the join blocks.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  void Set(const std::string& path, std::string bytes, std::string contentType = "text/html",
           int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = Page{status, std::move(contentType), std::move(bytes)};
  }
  bool Running() const { return port_ > 0 && server_.is_running(); }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_[path];
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::map<std::string, Page> pages_;
  std::map<std::string, int> hits_;
};

}  // namespace tavro::test
