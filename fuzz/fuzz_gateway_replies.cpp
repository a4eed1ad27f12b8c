// The readers of the gateway's replies: the update list of a page command and the launcher
// version check. Each either gives its result or throws a std::exception.
#include <cstdint>
#include <string>

#include "selfupdate/uUpdateSelf.h"
#include "shell/uMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    (void)shell::ParseUpdateListReply(reply);
  } catch (const std::exception&) {
  }
  try {
    (void)selfupdate::NewLauncherAddress(reply);
  } catch (const std::exception&) {
  }
  return 0;
}
