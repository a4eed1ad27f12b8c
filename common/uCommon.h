#pragma once
// Settings files beside the executable and the small text routines every part uses.
#include <string>

namespace common {

inline constexpr const char* kConfigFile = "CONFIG.INI";
inline constexpr const char* kTesterConfigFile = "TESTERCONFIG.INI";
inline constexpr const char* kSettingsSection = "SERVER";

// Number pattern of the file check's progress percentage.
inline constexpr const char* PercentPattern = "0.00";

// Folder of the running executable, without a trailing "/".
std::string GetAppDir();

// Value of key in section SERVER of CONFIG.INI / TESTERCONFIG.INI beside the executable. A
// missing file gives the empty text (the default is not used then); a missing key the default.
std::string ReadConfig(const std::string& key, const std::string& defaultValue);
std::string ReadTesterConfig(const std::string& key, const std::string& defaultValue);
// The same for the settings file `fileName` in `folder`.
std::string ReadSettingsFile(const std::string& folder, const std::string& fileName, const std::string& key,
                             const std::string& defaultValue);

// Writes key=value to section SERVER of the settings file at path, creating what is missing.
// Throws std::runtime_error("Unable to write to " + path).
void WriteSettingsValue(const std::string& path, const std::string& key, const std::string& value);

// n + 1 random letters and digits ("" for negative n); safe from any thread.
std::string MakeRandomKey(int n);

// Local time now as 17 digits, "yyyyMMddHHmmsszzz".
std::string MakeTimeStamp();

// Every occurrence of pattern replaced, letter case ignored; replacements are not scanned again.
std::string ReplaceAllText(const std::string& text, const std::string& pattern, const std::string& replacement);

// value formatted by a decimal pattern such as "0.00" (15 significant digits reach the format).
std::string FormatNumber(const std::string& pattern, double value);

// The text without the characters of code 32 or less at both ends (blanks, CR, LF, controls).
std::string TrimControl(const std::string& text);

// The value as a settings file holds "T"/"t" for yes.
bool IsSettingTrue(const std::string& value);

}  // namespace common
