#pragma once
// Small file-system helpers shared by the layers and the logic.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable.
std::string ExecutablePath();

bool FileExists(const std::string& path);       // a regular file (a folder does not count)
bool DirectoryExists(const std::string& path);

// The whole content of a regular file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes data to a temporary file beside path and renames it over path, so readers see either
// the old or the new content. Keeps the old file's permission bits. False on any failure, in
// which case path is untouched and no temporary file is left.
bool WriteFileAtomically(const std::string& path, std::string_view data);

// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// Folder part of a path ("" when it has no "/"), and the part after the last "/".
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace platform
