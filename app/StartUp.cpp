/*
 * Start-up decisions kept apart from the GTK entry: the edition flag from the first argument, the
 * title it selects, and removal of files a self-replacement leaves in the application folder.
 */
#include "app/StartUp.h"

#include <unistd.h>

#include <cctype>

#include "common/uCommon.h"
#include "platform/FileUtil.h"
#include "shell/uMain.h"

namespace app {

bool IsQueryEditionArgument(const char* firstArgument) {
  if (!firstArgument) return false;
  std::string a = common::TrimControl(firstArgument);
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == "/q" || a == "q";
}

std::string ApplicationTitle(bool queryEdition) { return queryEdition ? shell::kTitleQuery : shell::kTitleFull; }

void RemoveLeftovers(const std::string& appFolder) {
  for (const char* name : {"old.tmp", "update.bat", "update.tmp"}) {
    // This is plain concatenation, so appFolder must already end with a separator.
    std::string path = appFolder + name;
    if (platform::FileExists(path)) unlink(path.c_str());
  }
}

}  // namespace app
