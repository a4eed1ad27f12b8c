#pragma once
// The daily log file LogFile/VuzovAviLogYYYYMMDD.txt beside the executable. Writing a line
// never fails for the caller: whatever goes wrong is swallowed and the line is lost.
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace common {

class TErpLogManage {
 public:
  // logFolderParent: the folder that receives "LogFile"; empty means the executable's folder.
  explicit TErpLogManage(std::string logFolderParent = {});
  TErpLogManage(const TErpLogManage&) = delete;
  TErpLogManage& operator=(const TErpLogManage&) = delete;

  void WriteLog(const std::string& logStr);
  void WriteError(const std::string& logStr);

  // Time source, replaceable for tests of the midnight and day-change rules.
  void SetClockForTesting(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  // Also hands every line (UTF-8, without time stamp) to echo, as a command-line tool wants.
  void SetEcho(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }

  // "YYYY/MM/DD HH:MM:SS", the date alone in the first second after midnight.
  static std::string TimeStampText(const std::tm& t);
  std::string LogFilePath(const std::tm& t) const;

 private:
  std::recursive_mutex FLock;
  std::string base_;
  std::function<std::time_t()> clock_;
  std::function<void(const std::string&)> echo_;
};

// The process's log writer: created before anything else runs and destroyed last (see app/).
extern TErpLogManage* ErpLogManage;

// Writes through ErpLogManage when it exists; quiet otherwise (code used by tools and tests).
void WriteLog(const std::string& logStr);

}  // namespace common
