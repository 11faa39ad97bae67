#include "host/Sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include "platform/CmsError.h"

namespace tavro {

SessionStore::SessionStore(std::chrono::minutes idle, size_t maxSessions)
    : idle_(idle), maxSessions_(std::max<size_t>(1, maxSessions)) {}

std::shared_ptr<Session> SessionStore::Find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  Sweep(now);
  if (id.empty()) return nullptr;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (now - it->second.lastUsed > idle_) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.lastUsed = now;
  return it->second.session;
}

std::string SessionStore::Add(std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  MakeRoom();
  std::string id = NewId();
  sessions_[id] = Entry{std::move(session), Clock::now(), NewId()};
  return id;
}

std::string SessionStore::Rotate(const std::string& id, std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
  MakeRoom();
  std::string newId = NewId();
  sessions_[newId] = Entry{std::move(session), Clock::now(), NewId()};
  return newId;
}

std::string SessionStore::Token(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? std::string() : it->second.token;
}

void SessionStore::Touch(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) it->second.lastUsed = Clock::now();
}

void SessionStore::Drop(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

size_t SessionStore::Count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionStore::Sweep(Clock::time_point now) {
  // The session asked for is checked on its own; the others go at most 30 s late.
  if (now - lastSweep_ < std::chrono::seconds(30)) return;
  lastSweep_ = now;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.lastUsed > idle_ ? sessions_.erase(it) : std::next(it);
  }
}

void SessionStore::MakeRoom() {
  if (sessions_.size() < maxSessions_) return;
  Sweep(Clock::now() + std::chrono::seconds(30));
  if (sessions_.size() < maxSessions_) return;
  // The longest idle tenth (at least one) makes room, so a full store is not sorted per request.
  std::vector<std::pair<Clock::time_point, std::string>> byAge;
  byAge.reserve(sessions_.size());
  for (const auto& [id, entry] : sessions_) byAge.emplace_back(entry.lastUsed, id);
  size_t drop = std::max<size_t>(1, sessions_.size() - maxSessions_ + 1 + maxSessions_ / 10);
  drop = std::min(drop, byAge.size());
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                   byAge.end());
  for (size_t i = 0; i < drop; ++i) sessions_.erase(byAge[i].second);
}

std::string SessionStore::NewId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    Raise(ErrNo::InvalidArgument, "HttpHost.Session",
          "无法生成会话标识 (the random generator failed)");
  }
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

std::string SessionCookie(const std::string& id) {
  return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax";
}

std::string ExpiredSessionCookie() {
  return std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
}

std::string TokenCookie(const std::string& token) {
  return std::string(kTokenCookie) + "=" + token + "; Path=/cms/; SameSite=Strict";
}

std::string ExpiredTokenCookie() {
  return std::string(kTokenCookie) + "=; Path=/cms/; SameSite=Strict; Max-Age=0";
}

}  // namespace tavro
