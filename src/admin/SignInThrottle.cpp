#include "admin/SignInThrottle.h"

#include <algorithm>
#include <map>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Sha256.h"
#include "store/Store.h"

namespace tavro {

namespace {

// Past this many keys, entries whose failures are all older than the window are dropped.
constexpr size_t kPruneAbove = 4096;
// Past this many keys even after that, only the keys that block attempts are kept.
constexpr size_t kHardCap = 100000;

}  // namespace

SignInThrottle& SignInThrottle::Instance() {
  static SignInThrottle throttle;
  return throttle;
}

std::vector<std::string> SignInThrottle::Keys(std::string_view site, std::string_view adminName,
                                              std::string_view clientAddress) {
  std::vector<std::string> keys;
  keys.push_back(std::string(site) + "\nname\n" + Ascii::Lower(Ascii::TrimBlanks(adminName)));
  if (!clientAddress.empty()) {
    keys.push_back(std::string(site) + "\naddress\n" + std::string(clientAddress));
  }
  return keys;
}

int64_t SignInThrottle::WaitSeconds(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t wait = 0;
  for (const std::string& key : keys) {
    auto it = failures_.find(key);
    if (it == failures_.end() || it->second.size() < kMaxFailures) continue;
    const auto until = it->second.front() + kWindow;
    if (until <= now) continue;
    const int64_t seconds = std::chrono::ceil<std::chrono::seconds>(until - now).count();
    wait = std::max(wait, seconds);
  }
  return wait;
}

void SignInThrottle::Failed(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failures_.size() > kPruneAbove) DropExpired(now);
  for (const std::string& key : keys) {
    auto& times = failures_[key];
    times.push_back(now);
    while (times.size() > kMaxFailures) times.pop_front();
  }
}

void SignInThrottle::Succeeded(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& key : keys) failures_.erase(key);
}

void SignInThrottle::DropExpired(Clock::time_point now) {
  std::erase_if(failures_, [&](const auto& entry) {
    return entry.second.empty() || entry.second.back() + kWindow <= now;
  });
  if (failures_.size() > kHardCap) {
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.size() < kMaxFailures; });
  }
}

// ---- In the database ----

namespace {

int64_t EpochMs(SharedSignInThrottle::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

constexpr int64_t kWindowMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(SignInThrottle::kWindow).count();

// "?, ?, ..." for n values.
std::string Placeholders(size_t n, std::string_view one) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ", ";
    text += one;
  }
  return text;
}

}  // namespace

SharedSignInThrottle& SharedSignInThrottle::Instance() {
  static SharedSignInThrottle throttle;
  return throttle;
}

std::string SharedSignInThrottle::Digest(std::string_view key) { return Sha256Hex(key); }

int64_t SharedSignInThrottle::WaitSeconds(Connection& conn, const std::vector<std::string>& keys,
                                          Clock::time_point now) {
  if (keys.empty()) return 0;
  const int64_t nowMs = EpochMs(now);
  Params params;
  for (const std::string& key : keys) params.emplace_back(Digest(key));
  params.emplace_back(nowMs - kWindowMs);
  // The failures within the window, latest first, under every key at once.
  std::map<std::string, std::vector<int64_t>> times;
  for (RecordSet rs = conn.Query("select FailureKey, FailedAt from SignInFailure where FailureKey "
                                 "in (" +
                                     Placeholders(keys.size(), "?") +
                                     ") and FailedAt > ? order by FailedAt desc",
                                 params);
       !rs.Eof(); rs.MoveNext()) {
    auto& list = times[rs.Text(0)];
    if (list.size() < SignInThrottle::kMaxFailures) list.push_back(rs.Int(1));
  }
  int64_t waitMs = 0;
  for (const auto& [key, list] : times) {
    // Held up until the oldest of the latest kMaxFailures failures leaves the window.
    if (list.size() < SignInThrottle::kMaxFailures) continue;
    waitMs = std::max(waitMs, list.back() + kWindowMs - nowMs);
  }
  return (waitMs + 999) / 1000;
}

void SharedSignInThrottle::Failed(Connection& conn, const std::vector<std::string>& keys,
                                  Clock::time_point now) {
  if (keys.empty()) return;
  const int64_t nowMs = EpochMs(now);
  int64_t last = lastSweep_.load();
  const int64_t everyMs = std::chrono::milliseconds(kSweepEvery).count();
  if ((nowMs - last >= everyMs || nowMs < last) &&
      lastSweep_.compare_exchange_strong(last, nowMs)) {
    conn.Execute("delete from SignInFailure where FailedAt <= ?", {Variant(nowMs - kWindowMs)});
  }
  Params params;
  for (const std::string& key : keys) {
    params.emplace_back(Digest(key));
    params.emplace_back(nowMs);
  }
  conn.Execute("insert into SignInFailure (FailureKey, FailedAt) values " +
                   Placeholders(keys.size(), "(?, ?)"),
               params);
}

void SharedSignInThrottle::Succeeded(Connection& conn, const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  Params params;
  for (const std::string& key : keys) params.emplace_back(Digest(key));
  conn.Execute(
      "delete from SignInFailure where FailureKey in (" + Placeholders(keys.size(), "?") + ")",
      params);
}

}  // namespace tavro
