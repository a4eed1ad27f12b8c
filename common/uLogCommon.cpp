/*
 * Appends time-stamped lines to one log file per calendar day, under the given folder or else the
 * executable's folder. The free WriteLog forwards to the process-wide ErpLogManage only when it is
 * set, and the member WriteLog hands the line to WriteError. WriteError holds the lock for the
 * whole line, so lines from different threads never interleave, and it calls the clock and echo
 * hooks inside that lock.
 */
#include "common/uLogCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/uCommon.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileUtil.h"

namespace common {

TErpLogManage* ErpLogManage = nullptr;

void WriteLog(const std::string& logStr) {
  if (ErpLogManage) ErpLogManage->WriteLog(logStr);
}

TErpLogManage::TErpLogManage(std::string logFolderParent)
    : base_(std::move(logFolderParent)), clock_([] { return std::time(nullptr); }) {}

void TErpLogManage::WriteLog(const std::string& logStr) { WriteError(logStr); }

std::string TErpLogManage::TimeStampText(const std::tm& t) {
  char buf[64];
  // The date alone is written only at exactly 00:00:00; tm_year counts from 1900 and tm_mon from
  // 0, hence the +1900 and +1.
  if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0)
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  else
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string TErpLogManage::LogFilePath(const std::tm& t) const {
  char name[64];
  std::snprintf(name, sizeof name, "/LogFile/VuzovAviLog%04d%02d%02d.txt", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday);
  // The name begins with "/", so it joins straight onto the folder; an empty base asks GetAppDir
  // again on each call.
  return (base_.empty() ? GetAppDir() : base_) + name;
}

void TErpLogManage::WriteError(const std::string& logStr) {
  try {
    std::lock_guard lock(FLock);
    if (echo_) echo_(logStr);
    std::time_t now = clock_();
    std::tm t;
    // One local time picks both the stamp and the file, so a line written just after midnight goes
    // into the new day's file.
    localtime_r(&now, &t);
    // The line is converted from UTF-8 to the ANSI code page; characters that code page lacks
    // become "?".
    std::string line = platform::Utf8ToAnsi(TimeStampText(t) + " => Log: " + logStr + "\r\n");
    std::string path = LogFilePath(t);
    std::string folder = platform::DirName(path);
    // Without the folder no line can be written, so the line is dropped and nothing is reported.
    if (!platform::DirectoryExists(folder) && !platform::ForceDirectories(folder)) return;
    // O_NONBLOCK: a FIFO or a device planted under the file's name must never hold the caller.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return;
    size_t off = 0;
    while (off < line.size()) {
      ssize_t n = write(fd, line.data() + off, line.size() - off);
      // A write interrupted by a signal is retried; any other error or a zero-length write stops
      // the loop, and only part of the line may be kept.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(fd);
  } catch (...) {
    // A lost line leaves no trace; the next call tries afresh.
  }
}

}  // namespace common
