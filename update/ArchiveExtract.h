#pragma once
// Unpacking one downloaded 7z archive into a client folder. Every item path is checked before
// anything is written; each file goes to a temporary name in its folder and is renamed over the
// old one, so a crash or a full disk never leaves a half-written client file.
#include <stdexcept>
#include <string>

namespace update {

// The archive cannot be read, or holds an item that would leave the folder (absolute, a drive,
// a ".." step, a link) or that is encrypted: nothing was written.
class ArchiveOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A folder or file could not be created or written (in use, no rights, disk full).
class ArchiveWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive is in the regular file fd (read from its start). Items are written below folder
// (which must end in "/"); missing sub-folders are created, folder items create nothing.
void ExtractArchive(int fd, const std::string& folder);

}  // namespace update
