#include "app/uCloundLoginCommon.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

namespace app {

std::string GetIEVersion(const platform::IRegistry& registry) {
  if (!registry.KeyExists(kVersionKey)) return {};
  if (auto v = registry.ReadText(kVersionKey, "svcVersion")) return *v;
  if (auto v = registry.ReadText(kVersionKey, "Version")) return *v;
  return {};
}

bool IsWow64() {
  if (sizeof(void*) != 4) return false;
  struct utsname u;
  if (uname(&u) != 0) return false;
  return std::strcmp(u.machine, "x86_64") == 0 || std::strcmp(u.machine, "aarch64") == 0;
}

bool SetBrowserEmulation(platform::IRegistry& registry, const std::string& exeFileName, bool wow64) {
  try {
    const char* key = wow64 ? kEmulationKeyWow64 : kEmulationKey;
    registry.CreateKey(key);
    // The major version: the text before the first "." as a decimal integer, else 0.
    std::string version = GetIEVersion(registry);
    int major = 0;
    size_t dot = version.find('.');
    if (dot != std::string::npos && dot > 0) {
      std::string head = version.substr(0, dot);
      char* end = nullptr;
      long v = std::strtol(head.c_str(), &end, 10);
      if (*end == '\0' && head.find_first_not_of("0123456789") == std::string::npos) major = v > 1000 ? 1000 : static_cast<int>(v);
    }
    uint32_t value;
    if (major <= 7) value = 7000;
    else if (major == 8) value = 8000;
    else if (major == 9) value = 9000;
    else if (major == 10) value = 10000;
    else if (major == 11) value = 11001;
    else return true;  // 12 or more: nothing is written
    registry.WriteDword(key, exeFileName, value);
  } catch (...) {
    // No rights, an unwritable hive, a value of the wrong kind: the start goes on.
  }
  return true;
}

}  // namespace app
