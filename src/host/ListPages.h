#pragma once
// Administration list pages: a file of the administration folder that starts with
// <!--#call Class.Method--> is answered by running that read-only command with the page's query
// and turning its XML through the style sheet the XML names (a file under /cms/) into HTML on
// the server. Any other answer (the error-back form, a redirect) goes to the browser as it is.

#include <optional>
#include <string>
#include <utility>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tavro {

struct CommandHost;
class StaticFiles;

// The command the page file names in its first line, or nothing.
std::optional<std::pair<std::string, std::string>> PageCommandOf(const std::string& physical);

void RunListPage(const CommandHost& host, const StaticFiles& files, const httplib::Request& req,
                 httplib::Response& res, const std::pair<std::string, std::string>& command);

}  // namespace tavro
