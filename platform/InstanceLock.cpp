/*
 * Takes an exclusive advisory flock on a lock file named from a hash of the executable path. The
 * lock lasts as long as the open descriptor, so Release, destruction or the end of the process
 * frees it; the file itself stays on disk.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string InstanceLock::LockFilePath(const std::string& executablePath) {
  std::string name = executablePath;
  for (auto& c : name)
    if (c == '\\') c = '/';
  // The name may be long and hold "/": its SHA-256 makes a file name of fixed length.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(name.data(), name.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or unwritable XDG_RUNTIME_DIR falls back to /tmp.
  std::string folder = runtime && *runtime && access(runtime, W_OK) == 0 ? runtime : "/tmp";
  return folder + "/TorvelVuzovAVI-" + hex + ".lock";
}

InstanceLock::InstanceLock(const std::string& executablePath) : path_(LockFilePath(executablePath)) { Acquire(); }

bool InstanceLock::Acquire() {
  if (held_) return true;
  // O_NOFOLLOW refuses a symbolic link placed at the lock's name.
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;  // no lock can be had: run without it
  // LOCK_NB makes the call fail at once rather than wait for the other holder.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
  } else {
    // Only EWOULDBLOCK means another holder; any other flock error leaves takenByAnother false, so
    // the start is not refused.
    takenByAnother_ = errno == EWOULDBLOCK;
    close(fd_);
    fd_ = -1;
  }
  return held_;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  // Closing the descriptor drops the flock; calling Release a second time changes nothing.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace platform
