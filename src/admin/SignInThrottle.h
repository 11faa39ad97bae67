#pragma once
// Slows down password guessing without locking others out: failed sign-ins are counted (per site)
// under the pair of account name and client address, under the name alone and under the address
// alone, each within kWindow.
//  - the pair: after kMaxFailures failures, that name from that address is refused until the
//    oldest of those failures is kWindow old (nobody else is held up by it);
//  - the name from any address, the address for any name: past kSlowNameAfter and
//    kSlowAddressAfter failures, each further attempt waits 1, 2, 4 ... seconds (at most
//    kSlowestSeconds) after the latest failure, so that guessing stays slow while the account's
//    owner and the others behind the same address still sign in.
// A successful sign-in clears the counts of its pair, name and address.
//
// Two stores of the counts: this process's memory (SignInThrottle), or the site's database
// (SharedSignInThrottle), so that every `tavro serve` process on one database counts the same
// failures. The database keeps a digest of each key, never the name or address itself.

#include <atomic>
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
  static constexpr size_t kSlowNameAfter = 10;
  static constexpr size_t kSlowAddressAfter = 30;
  static constexpr int64_t kSlowestSeconds = 60;
  static constexpr std::chrono::seconds kWindow{15 * 60};

  // What Keys made a key for: the rule that applies to it.
  enum class KeyKind { Pair, Name, Address };
  static KeyKind KindOf(std::string_view key);
  // How many of the latest failures under a key of that kind the rule reads.
  static size_t Kept(KeyKind kind);
  // Milliseconds to wait after `now`, given the key's latest failures within the window
  // (newest first, at most Kept of them, as milliseconds on any one clock).
  static int64_t WaitMs(KeyKind kind, const std::vector<int64_t>& newestFirst, int64_t nowMs);

  // The one throttle of the process.
  static SignInThrottle& Instance();

  // The keys an attempt is counted under: the site (empty for a store of one site's own), the
  // pair of account name (letter case ignored) and client address, the name, and, when known,
  // the address.
  static std::vector<std::string> Keys(std::string_view site, std::string_view adminName,
                                       std::string_view clientAddress);

  // Seconds to wait before the next attempt under any of the keys; 0 when it may go ahead.
  int64_t WaitSeconds(const std::vector<std::string>& keys, Clock::time_point now);
  void Failed(const std::vector<std::string>& keys, Clock::time_point now);
  void Succeeded(const std::vector<std::string>& keys);

 private:
  void DropExpired(Clock::time_point now);

  std::mutex mutex_;
  // The times of the latest failures (at most Kept of the key's kind) under each key.
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

class Connection;

// The same rules with the failures in the table SignInFailure of the site's database: one row per
// failure under each key, the SHA-256 of the key and the time in milliseconds since the epoch
// (UTC, the clock of the server process). Rows older than the window are swept away now and then.
class SharedSignInThrottle {
 public:
  using Clock = std::chrono::system_clock;

  // The one shared throttle of the process (it keeps only the time of its last sweep).
  static SharedSignInThrottle& Instance();

  int64_t WaitSeconds(Connection& conn, const std::vector<std::string>& keys,
                      Clock::time_point now);
  void Failed(Connection& conn, const std::vector<std::string>& keys, Clock::time_point now);
  void Succeeded(Connection& conn, const std::vector<std::string>& keys);

  // What the table keeps in place of a key: 64 lower-case hexadecimal digits.
  static std::string Digest(std::string_view key);

  // Expired rows are deleted at most this often by one process.
  static constexpr std::chrono::seconds kSweepEvery{60};

 private:
  std::atomic<int64_t> lastSweep_{0};
};

}  // namespace tavro
