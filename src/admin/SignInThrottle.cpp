#include "admin/SignInThrottle.h"

#include <algorithm>

#include "platform/Ascii.h"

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

}  // namespace tavro
