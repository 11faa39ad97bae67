/*
 * Wraps one connection's socket as an httplib stream, with a small read buffer, time-outs on each
 * read and write, and an optional deadline bounding a whole request. WaitForRequest resets the
 * per-request state and waits for the first byte of the next request. Reads then go through
 * WaitReadable, which shortens each poll to the deadline and sets timedOut_ when the deadline cut
 * it off. A thread-local pointer names the stream the current thread serves.
 */
#include "host/TimedStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

using std::chrono::milliseconds;

// Polls one socket for `events`; > 0 ready, 0 time-out, < 0 error. Interrupted polls resume.
int PollFor(socket_t sock, short events, milliseconds wait) {
  pollfd fd{sock, events, 0};
  // The wait is clamped to 0..2^30 ms so it fits poll's int argument.
  int timeout = static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, 1 << 30));
  int ready;
  do {
    ready = ::poll(&fd, 1, timeout);
  } while (ready < 0 && errno == EINTR);
  // An error or invalid descriptor counts as failure only when none of the requested events came
  // with it.
  if (ready > 0 && (fd.revents & (POLLERR | POLLNVAL)) != 0 && (fd.revents & events) == 0) {
    return -1;
  }
  return ready;
}

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

}  // namespace

TimedStream::TimedStream(socket_t sock, milliseconds readTimeout, milliseconds writeTimeout)
    : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

TimedStream*& TimedStream::Current() {
  thread_local TimedStream* current = nullptr;
  return current;
}

bool TimedStream::WaitForRequest(milliseconds idle, const std::atomic<socket_t>& listening) {
  written_ = 0;
  timedOut_ = false;
  ClearDeadline();
  // Bytes still buffered belong to the next pipelined request, so it starts at once.
  if (bufferStart_ < bufferEnd_) return true;
  const auto end = Clock::now() + idle;
  // In short slices, so that a server that stops does not wait for idle connections.
  while (listening != INVALID_SOCKET) {
    auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    int ready = PollFor(sock_, POLLIN, std::min(left, milliseconds(200)));
    if (ready < 0) return false;
    if (ready > 0) {
      char byte;
      ssize_t n;
      do {
        // MSG_PEEK leaves the byte in the socket for the parser, and 0 means the peer closed.
        n = ::recv(sock_, &byte, 1, MSG_PEEK);
      } while (n < 0 && errno == EINTR);
      return n > 0;
    }
  }
  return false;
}

bool TimedStream::WaitReadable() const {
  milliseconds wait = readTimeout_;
  bool untilDeadline = false;
  if (deadline_ != Clock::time_point::max()) {
    // Rounding up makes a deadline 0.3 ms away wait 1 ms instead of polling with 0.
    auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      timedOut_ = true;
      return false;
    }
    untilDeadline = left <= wait;
    wait = std::min(wait, left);
  }
  int ready = PollFor(sock_, POLLIN, wait);
  // timedOut_ is set only when the deadline, not readTimeout_, limited this wait.
  if (ready == 0 && untilDeadline) timedOut_ = true;
  return ready > 0;
}

bool TimedStream::is_readable() const { return bufferStart_ < bufferEnd_ || WaitReadable(); }

bool TimedStream::is_writable() const {
  if (PollFor(sock_, POLLOUT, writeTimeout_) <= 0) return false;
  // A peer that closed its side reads as end of stream.
  if (PollFor(sock_, POLLIN, milliseconds(0)) > 0 && bufferStart_ == bufferEnd_) {
    char byte;
    if (::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
  }
  return true;
}

ssize_t TimedStream::read(char* ptr, size_t size) {
  if (bufferStart_ < bufferEnd_) {
    size_t n = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(ptr, buffer_.data() + bufferStart_, n);
    bufferStart_ += n;
    return static_cast<ssize_t>(n);
  }
  // After a time-out every unbuffered read fails at once, until WaitForRequest clears the flag.
  if (timedOut_ || !WaitReadable()) return -1;
  ssize_t n;
  // Reads smaller than the 4096-byte buffer fill it and recurse to copy from it. Larger reads go
  // straight into the caller's memory.
  if (size < buffer_.size()) {
    do {
      n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    bufferStart_ = 0;
    bufferEnd_ = static_cast<size_t>(n);
    return read(ptr, size);
  }
  do {
    n = ::recv(sock_, ptr, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t TimedStream::write(const char* ptr, size_t size) {
  if (PollFor(sock_, POLLOUT, writeTimeout_) <= 0) return -1;
  ssize_t n;
  do {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. Fewer bytes than asked may be sent,
    // and only bytes actually sent are counted.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n > 0) written_ += static_cast<size_t>(n);
  return n;
}

void TimedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // When the call fails, ip and port keep their previous values.
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    AddressOf(address, ip, port);
  }
}

void TimedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    AddressOf(address, ip, port);
  }
}

}  // namespace tavro
