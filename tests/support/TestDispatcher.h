#pragma once
// A UI thread for tests: the test's own thread plays it by calling RunPending / RunUntil.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/UiDispatcher.h"

namespace testsupport {

class TestDispatcher : public platform::UiDispatcher {
 public:
  TestDispatcher() : ui_(std::this_thread::get_id()) {}

  void Synchronize(const std::function<void()>& fn) override {
    if (std::this_thread::get_id() == ui_) {
      fn();
      return;
    }
    bool done = false;
    {
      std::lock_guard g(m_);
      queue_.push_back([&] {
        fn();
        std::lock_guard g2(m_);
        done = true;
        cv_.notify_all();
      });
      cv_.notify_all();
    }
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return done; });
  }

  void Post(std::function<void()> fn) override {
    std::lock_guard g(m_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }

  // Runs what is queued now; returns how many calls ran.
  int RunPending() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard g(m_);
        if (queue_.empty()) return n;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++n;
    }
  }

  // Serves calls until done() holds or the time is up; true when done() held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      RunPending();
      if (done()) return true;
      std::unique_lock l(m_);
      if (std::chrono::steady_clock::now() > end) return false;
      cv_.wait_for(l, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
    }
  }

 private:
  std::thread::id ui_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace testsupport
