#pragma once
// How worker threads reach the UI thread. Synchronize runs fn on the UI thread and waits for it
// (served by modal loops too); Post queues fn and returns at once (the analogue of posting a
// window message). Never call Synchronize from the UI thread while it is blocked outside a loop.
#include <functional>

namespace platform {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  virtual void Synchronize(const std::function<void()>& fn) = 0;
  virtual void Post(std::function<void()> fn) = 0;
};

}  // namespace platform
