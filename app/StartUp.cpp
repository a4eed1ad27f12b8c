#include "app/StartUp.h"

#include <unistd.h>

#include <cctype>

#include "platform/FileUtil.h"
#include "shell/uMain.h"

namespace app {

bool IsQueryEditionArgument(const char* firstArgument) {
  if (!firstArgument) return false;
  std::string a = firstArgument;
  size_t b = 0, e = a.size();
  while (b < e && static_cast<unsigned char>(a[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(a[e - 1]) <= 0x20) --e;
  a = a.substr(b, e - b);
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == "/q" || a == "q";
}

std::string ApplicationTitle(bool queryEdition) { return queryEdition ? shell::kTitleQuery : shell::kTitleFull; }

void RemoveLeftovers(const std::string& appFolder) {
  for (const char* name : {"old.tmp", "update.bat", "update.tmp"}) {
    std::string path = appFolder + name;
    if (platform::FileExists(path)) unlink(path.c_str());
  }
}

}  // namespace app
