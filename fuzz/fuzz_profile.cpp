// The profile reader and writer on any file content: never a crash, and a write is read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/FileUtil.h"
#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char tmpl[] = "/tmp/vuzov-fuzz-profile-XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/CONFIG.INI";
  }();
  platform::WriteFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size));
  (void)platform::ReadProfileValue(path, "SERVER", "CloudUserName");
  (void)platform::ReadProfileSection(path, "SERVER");
  try {
    platform::WriteProfileString(path, "SERVER", "SERVERPORT", "8090");
    if (platform::ReadProfileValue(path, "SERVER", "SERVERPORT") != "8090") __builtin_trap();
  } catch (const platform::ProfileWriteError&) {
  }
  return 0;
}
