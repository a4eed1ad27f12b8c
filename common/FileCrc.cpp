/*
 * Computes the CRC text with the reflected gzip CRC-32 from ISA-L, either over bytes in memory or
 * over a regular file read in 256 KiB blocks.
 */
#include "common/FileCrc.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace common {

std::string CrcText(uint32_t crc) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", crc);
  return buf;
}

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> FileCrcText(const std::string& path) {
  constexpr size_t kBlock = 256 * 1024;
  // O_NONBLOCK keeps open from waiting on a FIFO; fstat then rejects anything but a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlock]);
  // Seed 0 with per-block chaining gives the same value as one pass over the whole file.
  uint32_t crc = 0;
  for (;;) {
    ssize_t n = read(fd, buf.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    crc = crc32_gzip_refl(crc, buf.get(), static_cast<uint64_t>(n));
  }
  close(fd);
  return CrcText(crc);
}

}  // namespace common
