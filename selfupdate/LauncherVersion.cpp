// The version this executable reports and compares with the gateway's; set at build time.
#include "selfupdate/uUpdateSelf.h"

#ifndef VUZOV_LAUNCHER_VERSION
#error "VUZOV_LAUNCHER_VERSION must be defined by the build"
#endif

const char* selfupdate::LauncherVersion() { return VUZOV_LAUNCHER_VERSION; }
