#pragma once
// Reader and writer of INI ("profile") files with the rules our settings files rely on:
// section and key names compared without regard to letter case, blanks around a value removed,
// one pair of enclosing quotes removed, at most 2047 characters of a value, a file that begins
// with a UTF-16 LE byte-order mark read as UTF-16, any other in the ANSI code page. A write
// creates file, section and key as needed and leaves every other line of the file as it was.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

inline constexpr size_t kProfileValueMaxChars = 2047;

class ProfileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of key in section, or nullopt when the file cannot be read or has no such key.
std::optional<std::string> ReadProfileValue(const std::string& path, const std::string& section,
                                            const std::string& key);

// As the system's profile read: the default for a missing key or an unreadable file.
std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue);

// All keys of a section in file order (first occurrence of each name wins), values as read.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                    const std::string& section);

// Sets key=value in section. The file is replaced whole through a temporary file, so a crash
// never leaves it half written. Throws ProfileWriteError("Unable to write to " + path).
void WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// Whether the file has a section of that name (an empty one counts).
bool ProfileSectionExists(const std::string& path, const std::string& section);

// Adds "[section]" at the end when the file has no such section (creating the file as needed).
// Throws ProfileWriteError like WriteProfileString.
void EnsureProfileSection(const std::string& path, const std::string& section);

}  // namespace platform
