#pragma once
// Visitor sessions of the HTTP host, by the identifier of their cookie. A session is kept only
// once something is stored in it, idle sessions expire, and their number is capped (the
// longest idle go first).

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/Host.h"

namespace tavro {

class SessionStore {
 public:
  SessionStore(std::chrono::minutes idle, size_t maxSessions);

  // The live session of `id`, or nothing when the id is empty, unknown or expired.
  std::shared_ptr<Session> Find(const std::string& id);

  // Keeps `session` under a new identifier and answers it.
  std::string Add(std::shared_ptr<Session> session);

  // Gives the session a new identifier (after a sign-in) and answers it.
  std::string Rotate(const std::string& id, std::shared_ptr<Session> session);

  // The token the administration pages send with each command (header X-Tavro-Token) to prove
  // they are pages of this site: one per session identifier; empty for an unknown session.
  std::string Token(const std::string& id) const;

  void Touch(const std::string& id);
  void Drop(const std::string& id);
  size_t Count() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<Session> session;
    Clock::time_point lastUsed;
    std::string token;
  };

  void Sweep(Clock::time_point now);
  void MakeRoom();
  static std::string NewId();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::chrono::minutes idle_;
  size_t maxSessions_;
  Clock::time_point lastSweep_{};
};

// Name of the session cookie.
inline constexpr const char* kSessionCookie = "TavroSession";

// Name of the cookie that gives the administration pages their session's token (readable by
// their scripts; pages outside /cms/ do not get it).
inline constexpr const char* kTokenCookie = "TavroToken";
// Header that carries the token back.
inline constexpr const char* kTokenHeader = "X-Tavro-Token";

// The Set-Cookie value that hands out a session identifier, and the one that removes it.
std::string SessionCookie(const std::string& id);
std::string ExpiredSessionCookie();
// The same for the session's token.
std::string TokenCookie(const std::string& token);
std::string ExpiredTokenCookie();

}  // namespace tavro
