/*
 * Counts failed sign-ins under the keys built by Keys and turns the counts into a wait, kept
 * either in a mutex-guarded map of this process or in the SignInFailure table. Both stores share
 * the same static rules: KindOf reads the rule back from the key text, Kept bounds how many recent
 * failures are read, and WaitMs turns a newest-first list into milliseconds, which WaitSeconds
 * rounds up to whole seconds. Callers ask WaitSeconds before an attempt, then report Failed or
 * Succeeded with the same keys. The memory store prunes itself as it grows, and the database store
 * sweeps expired rows at most once per kSweepEvery.
 */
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
  const std::string name = Ascii::Lower(Ascii::TrimBlanks(adminName));
  std::vector<std::string> keys;
  keys.push_back(std::string(site) + "\npair\n" + name + "\n" + std::string(clientAddress));
  keys.push_back(std::string(site) + "\nname\n" + name);
  if (!clientAddress.empty()) {
    keys.push_back(std::string(site) + "\naddress\n" + std::string(clientAddress));
  }
  return keys;
}

SignInThrottle::KeyKind SignInThrottle::KindOf(std::string_view key) {
  // The site comes first and may be empty, so the kind is read after the first newline; any text
  // that is neither "name" nor "address" falls to the pair rule.
  const size_t first = key.find('\n');
  const std::string_view kind = first == std::string_view::npos ? key : key.substr(first + 1);
  if (kind.starts_with("name\n")) return KeyKind::Name;
  if (kind.starts_with("address\n")) return KeyKind::Address;
  return KeyKind::Pair;
}

size_t SignInThrottle::Kept(KeyKind kind) {
  // The slow-down doubles up to kSlowestSeconds: six more failures reach it.
  switch (kind) {
    case KeyKind::Name:
      // Name keys keep 16 failures and address keys 36, while pair keys keep kMaxFailures (5),
      // exactly what WaitMs reads.
      return kSlowNameAfter + 6;
    case KeyKind::Address:
      return kSlowAddressAfter + 6;
    case KeyKind::Pair:
      break;
  }
  return kMaxFailures;
}

int64_t SignInThrottle::WaitMs(KeyKind kind, const std::vector<int64_t>& newestFirst,
                               int64_t nowMs) {
  constexpr int64_t windowMs = std::chrono::milliseconds(kWindow).count();
  if (kind == KeyKind::Pair) {
    // Held up until the oldest of the latest kMaxFailures failures leaves the window.
    if (newestFirst.size() < kMaxFailures) return 0;
    // With 5 or more failures in the window, the wait lasts until the fifth newest is kWindow old.
    return std::max<int64_t>(0, newestFirst[kMaxFailures - 1] + windowMs - nowMs);
  }
  const size_t after = kind == KeyKind::Name ? kSlowNameAfter : kSlowAddressAfter;
  if (newestFirst.size() < after) return 0;
  // 12 name failures give a shift of 2, so 4 s after the newest failure; 16 give 64, capped at 60
  // s. Kept bounds the list, so the shift never passes 6.
  const int64_t delayMs =
      std::min<int64_t>(kSlowestSeconds, int64_t{1} << (newestFirst.size() - after)) * 1000;
  // Clamped to 0 once the newest failure is older than the delay.
  return std::max<int64_t>(0, newestFirst.front() + delayMs - nowMs);
}

namespace {

// Steady-clock milliseconds are compared only with nowMs from the same clock, so their origin does
// not matter.
int64_t SteadyMs(SignInThrottle::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

int64_t SignInThrottle::WaitSeconds(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t waitMs = 0;
  const int64_t nowMs = SteadyMs(now);
  constexpr int64_t windowMs = std::chrono::milliseconds(kWindow).count();
  for (const std::string& key : keys) {
    auto it = failures_.find(key);
    if (it == failures_.end()) continue;
    std::vector<int64_t> newestFirst;
    // The deque is appended in time order, so reverse iteration yields newest first; failures
    // outside the window are skipped.
    for (auto t = it->second.rbegin(); t != it->second.rend(); ++t) {
      if (SteadyMs(*t) + windowMs > nowMs) newestFirst.push_back(SteadyMs(*t));
    }
    waitMs = std::max(waitMs, WaitMs(KindOf(key), newestFirst, nowMs));
  }
  // Ceiling division: 1 ms becomes 1 s, and 0 stays 0.
  return (waitMs + 999) / 1000;
}

void SignInThrottle::Failed(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pruning runs before the new failures are added, and only once the map exceeds kPruneAbove
  // keys.
  if (failures_.size() > kPruneAbove) DropExpired(now);
  for (const std::string& key : keys) {
    auto& times = failures_[key];
    times.push_back(now);
    while (times.size() > Kept(KindOf(key))) times.pop_front();
  }
}

void SignInThrottle::Succeeded(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& key : keys) failures_.erase(key);
}

void SignInThrottle::DropExpired(Clock::time_point now) {
  std::erase_if(failures_, [&](const auto& entry) {
    // The back is the newest failure; once it has left the window, every failure of the key has.
    return entry.second.empty() || entry.second.back() + kWindow <= now;
  });
  if (failures_.size() > kHardCap) {
    std::erase_if(failures_, [&](const auto& entry) {
      // min(5, 10) is 5: below 5 failures no rule yields a wait, since pair keys need 5, name keys
      // 10 and address keys 30.
      return entry.second.size() < std::min(kMaxFailures, kSlowNameAfter);
    });
  }
}

// ---- In the database ----

namespace {

// Epoch milliseconds of the system clock, so every process writing the table uses the same time
// scale.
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
  // The parameters follow the placeholders: one digest per key, then the window start.
  for (const std::string& key : keys) params.emplace_back(Digest(key));
  params.emplace_back(nowMs - kWindowMs);
  std::map<std::string, SignInThrottle::KeyKind> kinds;
  // Rows return only digests, so this map leads each one back to its rule.
  for (const std::string& key : keys) kinds[Digest(key)] = SignInThrottle::KindOf(key);
  // The failures within the window, latest first, under every key at once.
  std::map<std::string, std::vector<int64_t>> times;
  for (RecordSet rs = conn.Query("select FailureKey, FailedAt from SignInFailure where FailureKey "
                                 "in (" +
                                     Placeholders(keys.size(), "?") +
                                     ") and FailedAt > ? order by FailedAt desc",
                                 params);
       !rs.Eof(); rs.MoveNext()) {
    const std::string digest = rs.Text(0);
    auto& list = times[digest];
    // Rows arrive newest first, so keeping the first Kept per digest keeps the latest ones.
    if (list.size() < SignInThrottle::Kept(kinds[digest])) list.push_back(rs.Int(1));
  }
  int64_t waitMs = 0;
  for (const auto& [digest, list] : times) {
    // Keys with no rows in the window never reach WaitMs and add no wait.
    waitMs = std::max(waitMs, SignInThrottle::WaitMs(kinds[digest], list, nowMs));
  }
  return (waitMs + 999) / 1000;
}

void SharedSignInThrottle::Failed(Connection& conn, const std::vector<std::string>& keys,
                                  Clock::time_point now) {
  if (keys.empty()) return;
  const int64_t nowMs = EpochMs(now);
  int64_t last = lastSweep_.load();
  const int64_t everyMs = std::chrono::milliseconds(kSweepEvery).count();
  // A sweep is due after kSweepEvery or when the clock went backwards. Only the thread that wins
  // the exchange sweeps; the others skip. Since lastSweep_ starts at 0, the first failure sweeps.
  if ((nowMs - last >= everyMs || nowMs < last) &&
      lastSweep_.compare_exchange_strong(last, nowMs)) {
    // The bound matches WaitSeconds, which reads only FailedAt above the window start.
    conn.Execute("delete from SignInFailure where FailedAt <= ?", {Variant(nowMs - kWindowMs)});
  }
  Params params;
  for (const std::string& key : keys) {
    params.emplace_back(Digest(key));
    // One row per key, all with the same time, inserted by a single statement.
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
  // Every row of the keys goes, whatever its age.
  conn.Execute(
      "delete from SignInFailure where FailureKey in (" + Placeholders(keys.size(), "?") + ")",
      params);
}

}  // namespace tavro
