#pragma once
// Team membership (AdminTeamR), added and removed by the account and the team pages alike.

#include <cstdint>
#include <string>

namespace tavro {

class Application;
class Response;
class Session;
class Request;

namespace Membership {

// Where the command was called from: the account's membership page or the team's.
enum class Page { Account, Team };

// ATRInsert (insert true, fields from the form) or ATRDelete (fields from the query string) of
// className: super check, the two IDs, the row, the log row, the navigation script. Errors are
// answered with ReportError.
void Change(Application& app, Session& session, const Request& request, Response& response,
            const std::string& className, bool insert, Page page);

}  // namespace Membership
}  // namespace tavro
