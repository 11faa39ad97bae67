#pragma once
// The socket stream of one HTTP connection with total time bounds on receiving a request: its
// headers must arrive within one bound from their first byte, its body within a bound that
// grows with its length (a minimum rate), whatever the time-out of each single read.

#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

namespace tavro {

class TimedStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  TimedStream(socket_t sock, std::chrono::milliseconds readTimeout,
              std::chrono::milliseconds writeTimeout);

  // Waits up to `idle` for the first byte of the next request (bytes already buffered count);
  // false when none came, the peer closed, or `stopped` turned true meanwhile.
  bool WaitForRequest(std::chrono::milliseconds idle, const std::atomic<socket_t>& listening);
  // From now on reads fail once `deadline` has passed.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void ClearDeadline() { deadline_ = Clock::time_point::max(); }
  // A read failed because the deadline had passed.
  bool TimedOut() const { return timedOut_; }
  // Bytes written since the last WaitForRequest.
  size_t Written() const { return written_; }
  // The answer said "Connection: close": no further request is read.
  void CloseAfterAnswer() { closing_ = true; }
  bool Closing() const { return closing_; }

  // The stream of the connection this thread serves, or nullptr.
  static TimedStream*& Current();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  // Polls for reading up to the read time-out or the deadline, whichever comes first.
  bool WaitReadable() const;

  socket_t sock_;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
  Clock::time_point deadline_ = Clock::time_point::max();
  mutable bool timedOut_ = false;
  size_t written_ = 0;
  bool closing_ = false;
  std::array<char, 4096> buffer_{};
  size_t bufferStart_ = 0;
  size_t bufferEnd_ = 0;
};

}  // namespace tavro
