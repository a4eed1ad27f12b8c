#pragma once
#include <string>

namespace vuzovtool {

// Writes the download-server layout of a client folder into outDir: UpdateList.txt with one
// "relative path,0,CRC" line per file (CR LF, UTF-8 with byte-order mark, "\" separators) and one
// 7z archive per file holding it under its plain name; "7z.dll" is copied as it is.
// Returns the number of files published; throws std::runtime_error.
size_t PublishClientFolder(const std::string& clientDir, const std::string& outDir);

}  // namespace vuzovtool
