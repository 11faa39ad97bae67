#pragma once
// Visitor sessions of the HTTP host, by the identifier of their cookie. A session is kept only
// once something is stored in it, idle sessions expire, and their number is capped (the
// longest idle go first). Sessions of signed-in administrators and anonymous ones are capped
// apart: a flood of anonymous sessions never pushes a signed-in one out.
//
// Two stores: in this process's memory (the default on the file database), or in the site's
// database (the default on a database server), so that several `tavro serve` processes on one
// database share their visitors' sessions. The database keeps a digest of each identifier, never
// the identifier itself.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/Host.h"

namespace tavro {

class ValueStore;

class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // The live session of `id`, or nothing when the id is empty, unknown or expired.
  virtual std::shared_ptr<Session> Find(const std::string& id) = 0;

  // Keeps `session` under a new identifier and answers it.
  virtual std::string Add(std::shared_ptr<Session> session) = 0;

  // Gives the session a new identifier (after a sign-in) and answers it.
  virtual std::string Rotate(const std::string& id, std::shared_ptr<Session> session) = 0;

  // After a request of the known session `id`: restarts its idle time and keeps what the request
  // stored in it. Never fails (a store that cannot keep it says so on standard error).
  virtual void Keep(const std::string& id, const std::shared_ptr<Session>& session) = 0;

  virtual void Drop(const std::string& id) = 0;
  virtual size_t Count() const = 0;

  // The token the administration pages send with each command (header X-Tavro-Token) to prove
  // they are pages of this site. It is derived from the session identifier one way, so every
  // server of a site gives the same token and the token does not give the identifier away;
  // empty for an identifier the host cannot have handed out.
  std::string Token(const std::string& id) const;
};

class MemorySessionStore final : public SessionStore {
 public:
  MemorySessionStore(std::chrono::minutes idle, size_t maxSessions);

  std::shared_ptr<Session> Find(const std::string& id) override;
  std::string Add(std::shared_ptr<Session> session) override;
  std::string Rotate(const std::string& id, std::shared_ptr<Session> session) override;
  void Keep(const std::string& id, const std::shared_ptr<Session>& session) override;
  void Drop(const std::string& id) override;
  size_t Count() const override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<Session> session;
    Clock::time_point lastUsed;
    bool signedIn = false;
  };

  void Sweep(Clock::time_point now);
  // Room for one more session of that kind, made among the sessions of the same kind.
  void MakeRoom(bool signedIn);
  void Put(const std::string& id, std::shared_ptr<Session> session);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::chrono::minutes idle_;
  size_t maxSessions_;
  Clock::time_point lastSweep_{};
};

// Sessions in the table HostSession of the site's database: the SHA-256 of the identifier, the
// stored values, and the time (milliseconds since the epoch) after which the session is gone. A
// request reads its session; it writes it back only when it changed something, or when a good
// part of the idle time has passed since the expiry was last moved.
class DatabaseSessionStore final : public SessionStore {
 public:
  DatabaseSessionStore(std::string connectionString, std::chrono::minutes idle, size_t maxSessions);

  std::shared_ptr<Session> Find(const std::string& id) override;
  std::string Add(std::shared_ptr<Session> session) override;
  std::string Rotate(const std::string& id, std::shared_ptr<Session> session) override;
  void Keep(const std::string& id, const std::shared_ptr<Session>& session) override;
  void Drop(const std::string& id) override;
  size_t Count() const override;

  // True when the database has the session table.
  static bool Available(const std::string& connectionString);

 private:
  void Insert(const std::string& id, const Session& session, int64_t now);
  // Before a new session: drops expired sessions and, past the cap, the longest idle anonymous
  // ones (signed-in sessions go only when they expire or sign out); every 30 seconds or after a
  // tenth of the cap of new sessions.
  void Sweep(int64_t now);

  std::string connectionString_;
  int64_t idleMs_;
  size_t maxSessions_;
  std::mutex sweepMutex_;
  int64_t lastSweep_ = 0;
  size_t addedSinceSweep_ = 0;
};

// The session values as text and back (the database store's column). Every kind of value
// survives: empty, null, boolean, integer, double, text, date.
std::string EncodeSessionItems(const Session& session);
// Fills `session` from text EncodeSessionItems made; false (and nothing added) when it is
// malformed.
bool DecodeSessionItems(std::string_view text, Session& session);

// The store of a started site: its application store names the connection string and, under
// "SessionStore", "database" or "memory" (Site::StartApplication sets it from host.conf).
// "database" falls back to memory, with a warning on standard error, when the database has no
// session table.
std::unique_ptr<SessionStore> MakeSessionStore(const ValueStore& app, std::chrono::minutes idle,
                                               size_t maxSessions);

// A session of a signed-in administrator (it holds an AdminId).
bool IsSignedInSession(const Session& session);

// Name of the session cookie.
inline constexpr const char* kSessionCookie = "TavroSession";

// The Set-Cookie value that hands out a session identifier, and the one that removes it.
std::string SessionCookie(const std::string& id);
std::string ExpiredSessionCookie();

// Name of the cookie that gives the administration pages their session's token (readable by
// their scripts; pages outside /cms/ do not get it).
inline constexpr const char* kTokenCookie = "TavroToken";
// Header that carries the token back.
inline constexpr const char* kTokenHeader = "X-Tavro-Token";
// The same for the session's token.
std::string TokenCookie(const std::string& token);
std::string ExpiredTokenCookie();

}  // namespace tavro
