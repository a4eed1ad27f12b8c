#pragma once
// One running launcher per executable path: an exclusive lock on a file in the user's runtime
// folder whose name comes from the executable's full path. Held until released or the process
// ends; a second start from the same path finds it taken.
#include <string>

namespace platform {

class InstanceLock {
 public:
  // Lock name for an executable path (the path with "\" as "/", as a file name).
  static std::string LockFilePath(const std::string& executablePath);

  // Tries to take the lock; held() tells whether it was taken.
  explicit InstanceLock(const std::string& executablePath);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return held_; }
  // True when another process holds the lock (the start must be refused).
  bool takenByAnother() const { return takenByAnother_; }
  void Release();
  bool Acquire();  // takes the lock (again); true when held

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
  bool takenByAnother_ = false;
};

}  // namespace platform
