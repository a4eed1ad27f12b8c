#pragma once
// The browser emulation setting of the launcher's executable, and the two facts it is made from.
#include <string>

#include "platform/Registry.h"

namespace app {

inline constexpr const char* kEmulationKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr const char* kEmulationKeyWow64 =
    "SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr const char* kVersionKey = "Software\\Microsoft\\Internet Explorer";

// The installed browser version text ("svcVersion", else "Version"), or "".
std::string GetIEVersion(const platform::IRegistry& registry);

// A 32-bit launcher on a 64-bit kernel.
bool IsWow64();

// Writes the emulation value of the browser version under exeFileName. Never fails; returns true.
bool SetBrowserEmulation(platform::IRegistry& registry, const std::string& exeFileName, bool wow64 = IsWow64());

}  // namespace app
