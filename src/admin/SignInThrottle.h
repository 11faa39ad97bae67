#pragma once
// Slows down password guessing: failed sign-ins are counted per account name and per client
// address (in this process's memory, per site). After kMaxFailures failures within kWindow,
// further attempts for that name or from that address are refused until the oldest of those
// failures is kWindow old. A successful sign-in clears the counts of its name and address.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxFailures = 5;
  static constexpr std::chrono::seconds kWindow{15 * 60};

  // The one throttle of the process.
  static SignInThrottle& Instance();

  // The keys an attempt is counted under: the site, the account name (letter case ignored) and,
  // when known, the client address.
  static std::vector<std::string> Keys(std::string_view site, std::string_view adminName,
                                       std::string_view clientAddress);

  // Seconds to wait before the next attempt under any of the keys; 0 when it may go ahead.
  int64_t WaitSeconds(const std::vector<std::string>& keys, Clock::time_point now);
  void Failed(const std::vector<std::string>& keys, Clock::time_point now);
  void Succeeded(const std::vector<std::string>& keys);

 private:
  void DropExpired(Clock::time_point now);

  std::mutex mutex_;
  // The times of the latest failures (at most kMaxFailures) under each key.
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace tavro
