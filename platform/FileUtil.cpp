/*
 * Thin POSIX wrappers for files and paths. Reads refuse anything that is not a regular file.
 * Writes go through a temporary sibling file and a rename, so readers never see half-written
 * content. Path splitting works on "/" only.
 */
#include "platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>

namespace platform {

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  // readlink adds no terminating null, so the returned length sets the string's size; a link that
  // cannot be read gives the empty text.
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps open from blocking on a FIFO, and fstat then refuses anything that is not a
  // regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string data;
  // The size only reserves memory; the loop reads until end of file, so a file that grows during
  // the read is still read in full.
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
  std::string dir = DirName(path);
  // For "/a/b.ini" the temporary file is "/a/.b.ini.<random>.tmp": hidden, and in the same folder
  // so the rename stays on one file system.
  std::string tmp = (dir.empty() ? std::string() : dir + "/") + "." + BaseName(path) + ".";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  tmp += std::to_string(rng() % 1000000000) + ".tmp";

  mode_t mode = 0644;
  struct stat st;
  // The new content keeps the old file's permission bits; a path that does not exist yet gets
  // 0644.
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // O_EXCL never reuses or follows a name that already exists.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  size_t off = 0;
  while (ok && off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false; else off += static_cast<size_t>(n);
  }
  // fsync runs before the rename, so the renamed file already holds the data on disk.
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close runs even when earlier steps failed, and a failed close also counts as a failure.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Errors from create_directories are ignored; only whether the folder exists afterwards matters,
  // so a folder that already exists gives true.
  return DirectoryExists(path);
}

std::string DirName(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) return {};
  // DirName("/x") is "/" and DirName("a/b") is "a".
  return p == 0 ? "/" : path.substr(0, p);
}

std::string BaseName(const std::string& path) {
  size_t p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace platform
