/*
 * Exercises the log writer against a temporary folder. Each line goes into
 * LogFile/VuzovAviLog<yyyymmdd>.txt under the given folder, is stamped with the local time from a
 * replaceable clock, ends with CR LF and is converted to the GBK code page. The tests cover the
 * day boundary, write failures that must stay silent, and four threads writing at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <thread>

#include "common/uLogCommon.h"
#include "platform/AnsiCodePage.h"
#include "tests/support/TempDir.h"

namespace {

using common::TErpLogManage;
using testsupport::TempDir;

// tm_isdst = -1 lets mktime decide whether summer time applies, so the printed stamp matches the
// fields given.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(Log, CreatesFolderAppendsLinesInAnsiCodePage) {
  TempDir dir;
  TErpLogManage log(dir.path());
  log.SetClockForTesting([] { return LocalTime(2024, 3, 5, 9, 30, 5); });
  log.WriteLog("PostProcess->Exception->连接失败");
  log.WriteLog("");
  log.WriteError("two\r\nlines");
  // The empty message still gets a stamped line. WriteError's text carries the same "Log:" tag,
  // and its inner CR LF is written unchanged.
  std::string expected = "2024/03/05 09:30:05 => Log: PostProcess->Exception->连接失败\r\n"
                         "2024/03/05 09:30:05 => Log: \r\n"
                         "2024/03/05 09:30:05 => Log: two\r\nlines\r\n";
  EXPECT_EQ(dir.Read("LogFile/VuzovAviLog20240305.txt"), platform::Utf8ToAnsi(expected, "GBK"));
}

TEST(Log, DateAloneInTheFirstSecondAndOneFilePerDay) {
  TempDir dir;
  TErpLogManage log(dir.path());
  std::time_t now = LocalTime(2024, 1, 1, 23, 59, 59);
  log.SetClockForTesting([&] { return now; });
  log.WriteLog("late");
  // At exactly 00:00:00 the stamp holds only the date; one second later the time is back, and each
  // day's lines go to that day's file.
  now = LocalTime(2024, 1, 2, 0, 0, 0);
  log.WriteLog("midnight");
  now = LocalTime(2024, 1, 2, 0, 0, 1);
  log.WriteLog("after");
  EXPECT_EQ(dir.Read("LogFile/VuzovAviLog20240101.txt"), "2024/01/01 23:59:59 => Log: late\r\n");
  EXPECT_EQ(dir.Read("LogFile/VuzovAviLog20240102.txt"),
            "2024/01/02 => Log: midnight\r\n2024/01/02 00:00:01 => Log: after\r\n");
}

TEST(Log, FailuresAreSwallowed) {
  TempDir dir;
  // The folder cannot be created: a file stands where it should be.
  dir.Write("LogFile", "not a folder");
  TErpLogManage blocked(dir.path());
  EXPECT_NO_THROW(blocked.WriteLog("lost"));
  // A FIFO under the file's name never holds the caller.
  TempDir dir2;
  mkdir((dir2 / "LogFile").c_str(), 0755);
  TErpLogManage log(dir2.path());
  std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  // The clock is set to the same moment, so WriteLog targets this FIFO. Opening a FIFO for writing
  // blocks until a reader appears, so a return here shows the writer does not wait on it.
  ASSERT_EQ(mkfifo(log.LogFilePath(t).c_str(), 0644), 0);
  log.SetClockForTesting([now] { return now; });
  EXPECT_NO_THROW(log.WriteLog("lost too"));
  // A later line into a usable folder works again.
  TErpLogManage ok(dir.path() + "/sub");
  ok.WriteLog("kept");
  // Only the file name is taken from LogFilePath and read under sub/LogFile; non-empty content
  // shows the missing folders were created.
  EXPECT_NE(dir.Read("sub/LogFile/" + ok.LogFilePath(t).substr(ok.LogFilePath(t).rfind('/') + 1)), "");
}

TEST(Log, ConcurrentLinesNeverInterleave) {
  TempDir dir;
  TErpLogManage log(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) log.WriteLog(std::string(100, static_cast<char>('a' + t)));
    });
  for (auto& t : threads) t.join();
  std::time_t now = std::time(nullptr);
  std::tm tm;
  localtime_r(&now, &tm);
  std::string path = log.LogFilePath(tm);
  std::string content = dir.Read(path.substr(dir.path().size() + 1));
  size_t lines = 0;
  for (size_t p = 0; (p = content.find("\r\n", p)) != std::string::npos; p += 2) {
    // Each CR LF ends a line whose body starts eight characters after the last "=> Log: " before
    // it. The body must be one letter repeated 100 times, so any mixing of two threads' bytes
    // fails; 4 threads × 200 lines gives 800.
    size_t start = content.rfind("=> Log: ", p) + 8;
    std::string body = content.substr(start, p - start);
    EXPECT_EQ(body, std::string(100, body[0]));
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
