#pragma once
// The files of the web root and of the administration application, with server-side includes
// expanded in HTML pages and conditional GET. An answer with includes grows to the page size
// limit (PageLimit) at most, and a page never includes itself or a page that includes it. The
// site's own folders (/data, /backup, /templates; /cms only as the administration application), dot
// files, temporary files of page writes and anything reached through a link that leaves the root
// are never served.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tavro {

class Application;

class StaticFiles {
 public:
  // siteRoot and adminRoot canonical without a trailing "/"; adminRoot empty: the site's own
  // cms/ folder is served at /cms/. The application store gives the configured index name.
  StaticFiles(std::string siteRoot, std::string adminRoot, std::shared_ptr<Application> app);

  void Serve(const httplib::Request& req, httplib::Response& res) const;

  // Answers an administration page itself instead of sending the file (list pages); returns
  // false to let the file go out as it is.
  using PageHandler = std::function<bool(const httplib::Request& req, httplib::Response& res,
                                         const std::string& physical)>;
  void SetPageHandler(PageHandler handler) { pageHandler_ = std::move(handler); }

  // The physical file of a site path, or nothing when the path is never served.
  std::optional<std::string> Map(std::string_view sitePath) const;

 private:
  struct Expansion;
  // Appends content to out with its includes expanded.
  void ExpandIncludes(std::string_view content, const std::string& docSitePath, Expansion& run,
                      std::string& out) const;
  // Appends what one directive stands for to out.
  void Include(std::string_view directive, const std::string& docSitePath, Expansion& run,
               std::string& out) const;

  std::string siteRoot_;
  std::string adminRoot_;
  std::shared_ptr<Application> app_;
  PageHandler pageHandler_;
};

}  // namespace tavro
