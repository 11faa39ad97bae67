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

  void Touch(const std::string& id);
  void Drop(const std::string& id);
  size_t Count() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<Session> session;
    Clock::time_point lastUsed;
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

// The Set-Cookie value that hands out a session identifier, and the one that removes it.
std::string SessionCookie(const std::string& id);
std::string ExpiredSessionCookie();

}  // namespace tavro
