#include "host/ConnectionPool.h"

#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace tavro {

namespace {

// Shared by the pool and its threads, so that a thread that ends after the pool has been
// shut down still finds it.
struct PoolState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  size_t idle = 0;  // threads waiting for a job
  size_t live = 0;  // threads started and not yet ended
  bool stopping = false;
};

void Work(const std::shared_ptr<PoolState>& state) {
  PoolState& s = *state;
  std::unique_lock lock(s.mutex);
  while (true) {
    if (s.jobs.empty()) {
      if (s.stopping) break;
      ++s.idle;
      // An idle thread waits a while for the next connection, then ends.
      bool woke = s.changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return s.stopping || !s.jobs.empty(); });
      --s.idle;
      if (!woke) break;
      continue;
    }
    std::function<void()> job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --s.live;
  s.changed.notify_all();
}

class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t maxThreads)
      : max_(maxThreads < 1 ? 1 : maxThreads), state_(std::make_shared<PoolState>()) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(fn));
    // A new thread when the waiting connections outnumber the idle threads.
    if (state_->jobs.size() > state_->idle && state_->live < max_) {
      ++state_->live;
      std::thread([state = state_] { Work(state); }).detach();
    }
    state_->changed.notify_one();
  }

  // Lets the threads finish the connections they hold and waits until every thread has ended.
  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->live == 0; });
  }

 private:
  const size_t max_;
  std::shared_ptr<PoolState> state_;
};

}  // namespace

httplib::TaskQueue* NewConnectionPool(size_t maxThreads) { return new ConnectionPool(maxThreads); }

void WorkLimit::Acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return free_ > 0; });
  --free_;
}

void WorkLimit::Release() {
  std::lock_guard lock(mutex_);
  ++free_;
  freed_.notify_one();
}

}  // namespace tavro
