#pragma once
// 7z archives written with libarchive at test time, including ones a server should never send.
#include <string>
#include <vector>

namespace testsupport {

struct ArchiveItem {
  enum Kind { File, Folder, Symlink };
  ArchiveItem(std::string p, std::string c, Kind k = File, std::string link = {})
      : path(std::move(p)), content(std::move(c)), kind(k), linkTarget(std::move(link)) {}
  std::string path;
  std::string content;
  Kind kind;
  std::string linkTarget;
};

std::string Make7z(const std::vector<ArchiveItem>& items);

}  // namespace testsupport
