#pragma once
// A small HTTP server on a loopback port that serves the remote pictures of the tests:
//   /pics/good.jpg      200, kGoodBytes
//   /pics/other.png     200, kOtherBytes
//   /pics/UPPER.JPG     200, kUpperBytes
//   /pics/missing.jpg   404 with an HTML page
//   /pics/moved.jpg     302 to /pics/other.png
//   /pics/loop.jpg      302 to itself
//   /pics/big.jpg       200, 2 MB
//   /pics/slow.jpg      200 after two seconds
// It counts the requests per path.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tavro::test {

class PictureServer {
 public:
  // The length 19 is given because the literal holds a NUL byte (4 signature bytes, "good-jpeg",
  // NUL, "bytes"); without it the string would end at the NUL.
  static inline const std::string kGoodBytes = std::string("\xFF\xD8\xFF\xE0good-jpeg\0bytes", 19);
  // 13 bytes: a 8-byte PNG signature followed by "other".
  static inline const std::string kOtherBytes = std::string("\x89PNG\r\n\x1A\nother", 13);
  static inline const std::string kUpperBytes = "upper-case picture";

  PictureServer() {
    Serve("/pics/good.jpg", kGoodBytes, "image/jpeg");
    Serve("/pics/other.png", kOtherBytes, "image/png");
    Serve("/pics/UPPER.JPG", kUpperBytes, "image/jpeg");
    Serve("/pics/big.jpg", std::string(2 * 1024 * 1024, 'b'), "image/jpeg");
    server_.Get("/pics/missing.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      res.status = 404;
      res.set_content("<html>not found</html>", "text/html");
    });
    server_.Get("/pics/moved.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      res.set_redirect("/pics/other.png");
    });
    server_.Get("/pics/loop.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      res.set_redirect("/pics/loop.jpg");
    });
    server_.Get("/pics/slow.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      res.set_content("late", "image/jpeg");
    });
    // The port is read back from the bind; `Running` treats a value that is not positive as a
    // failed bind.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits at most 500 × 10 ms = 5 s for the listen thread; if the server never starts, `Running`
    // stays false and the tests assert on it.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ~PictureServer() {
    // `stop` must come first, because `listen_after_bind` returns, and the thread can be joined,
    // only after the server stops.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  bool Running() const { return port_ > 0 && server_.is_running(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // `operator[]` adds a zero entry for a path never requested, so unseen paths answer 0.
    return hits_[path];
  }
  void ResetHits() {
    std::lock_guard<std::mutex> lock(mutex_);
    hits_.clear();
  }

 private:
  void Serve(const std::string& path, std::string bytes, const char* type) {
    // `bytes` is captured by value, so each route keeps its own copy after `Serve` returns.
    server_.Get(path, [this, bytes, type](const httplib::Request& req, httplib::Response& res) {
      // Counts are keyed by the requested path, so a followed redirect also counts under its
      // target.
      Count(req.path);
      res.set_content(bytes, type);
    });
  }
  void Count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++hits_[path];
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
};

}  // namespace tavro::test
