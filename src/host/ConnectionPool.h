#pragma once
// The threads that hold the HTTP host's connections. A connection takes a thread of its own
// while it is read and answered, so a client that sends its request slowly holds only its own
// thread; the work of answering (commands, files) is limited separately (WorkLimit).

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace httplib {
class TaskQueue;
}

namespace tavro {

// A pool that starts a thread for each connection when none is idle, up to maxThreads; beyond
// that, connections wait for a thread. Idle threads end after a while.
httplib::TaskQueue* NewConnectionPool(size_t maxThreads);

// At most `limit` holders at once; the others wait.
class WorkLimit {
 public:
  explicit WorkLimit(size_t limit) : free_(limit < 1 ? 1 : limit) {}

  class Hold {
   public:
    explicit Hold(WorkLimit& limit) : limit_(limit) { limit_.Acquire(); }
    ~Hold() { limit_.Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    WorkLimit& limit_;
  };

 private:
  void Acquire();
  void Release();

  std::mutex mutex_;
  std::condition_variable freed_;
  size_t free_;
};

}  // namespace tavro
