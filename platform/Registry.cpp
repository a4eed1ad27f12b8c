/*
 * Implements the registry interface on one INI hive file through the profile functions, with each
 * key path a section and each value a line carrying a type prefix. Writes take an exclusive flock
 * on "<hive>.lock" for the length of one profile write and turn any exception into RegistryError.
 * Reads take no lock and rely on the profile writer replacing the file atomically.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Profile.h"

namespace platform {
namespace {

// An exclusive lock on "<hive>.lock" for one read-modify-write of the hive.
class HiveLock {
 public:
  // O_CREAT makes the lock file on first use; flock blocks until any other holder closes its
  // descriptor, which the destructor does here.
  explicit HiveLock(const std::string& hive) : fd_(open((hive + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw RegistryError("cannot lock " + hive);
  }
  ~HiveLock() { close(fd_); }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  int fd_;
};

}  // namespace

void FileRegistry::CreateKey(const std::string& keyPath) {
  HiveLock lock(hive_);
  try {
    EnsureProfileSection(hive_, keyPath);
  } catch (const std::exception& e) {
    throw RegistryError(e.what());
  }
}

void FileRegistry::Write(const std::string& keyPath, const std::string& name, const std::string& stored) {
  HiveLock lock(hive_);
  try {
    WriteProfileString(hive_, keyPath, name, stored);
  } catch (const std::exception& e) {
    throw RegistryError(e.what());
  }
}

void FileRegistry::WriteDword(const std::string& keyPath, const std::string& name, uint32_t value) {
  char buf[32];
  // For 42 this stores "dword:0000002a".
  std::snprintf(buf, sizeof buf, "dword:%08x", value);
  Write(keyPath, name, buf);
}

void FileRegistry::WriteText(const std::string& keyPath, const std::string& name, const std::string& value) {
  Write(keyPath, name, "sz:" + value);
}

bool FileRegistry::KeyExists(const std::string& keyPath) const { return ProfileSectionExists(hive_, keyPath); }

std::optional<std::string> FileRegistry::ReadText(const std::string& keyPath, const std::string& name) const {
  auto v = ReadProfileValue(hive_, keyPath, name);
  if (!v) return std::nullopt;
  // A value that exists but lacks the "sz:" prefix, such as a dword, throws rather than returning
  // nullopt.
  if (v->rfind("sz:", 0) != 0) throw RegistryError("the value " + name + " is no text");
  return v->substr(3);
}

std::optional<uint32_t> FileRegistry::ReadDword(const std::string& keyPath, const std::string& name) const {
  auto v = ReadProfileValue(hive_, keyPath, name);
  if (!v || v->rfind("dword:", 0) != 0) return std::nullopt;
  // "dword:0000002a" gives 42; strtoul stops at the first non-hex character.
  return static_cast<uint32_t>(std::strtoul(v->c_str() + 6, nullptr, 16));
}

}  // namespace platform
