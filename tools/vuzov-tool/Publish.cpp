/*
 * Publishes a client folder for the download server. Every regular file below clientDir is
 * collected as a relative path, and the paths are sorted. Each file is read and written under
 * outDir at the same relative place, packed alone into a 7z archive, or copied as it is in the
 * case of 7z.dll. Each file also adds one line to a list that is written as UTF-8 with a
 * byte-order mark. The list goes out last as UpdateList.txt, so any failure throws before it is
 * written.
 */
#include "tools/vuzov-tool/Publish.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "common/FileCrc.h"
#include "platform/FileUtil.h"

namespace vuzovtool {
namespace {

// Writes a 7z archive holding one regular file. This thread's locale is switched to C.UTF-8 for
// the libarchive calls and is restored before anything is thrown.
void Write7z(const std::string& target, const std::string& name, const std::string& content, mode_t mode) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t old = uselocale(utf8);
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  // ok collects every failure without returning early, so the archive is always closed and freed
  // and the entry is always released.
  bool ok = archive_write_open_filename(a, target.c_str()) == ARCHIVE_OK;
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname_utf8(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  // Only the permission bits are stored; the file type is set on the line above.
  archive_entry_set_perm(e, mode & 0777);
  archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
  ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
  // An empty file writes no data; its header with size 0 is the whole entry.
  ok = ok && (content.empty() || archive_write_data(a, content.data(), content.size()) == static_cast<la_ssize_t>(content.size()));
  archive_entry_free(e);
  // close is written first so that it still runs when ok is already false; with ok first,
  // short-circuiting would skip it.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  // The message is copied out before archive_write_free, because the string belongs to the archive
  // object.
  std::string error = archive_error_string(a) ? archive_error_string(a) : "";
  archive_write_free(a);
  uselocale(old);
  freelocale(utf8);
  if (!ok) throw std::runtime_error("cannot write " + target + ": " + error);
}

}  // namespace

size_t PublishClientFolder(const std::string& clientDir, const std::string& outDir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (auto& entry : fs::recursive_directory_iterator(clientDir))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), clientDir));
  // Directory iteration order is unspecified, so sorting keeps the list and its order the same
  // from run to run.
  std::sort(files.begin(), files.end());
  std::string list = "\xEF\xBB\xBF";
  for (const auto& rel : files) {
    std::string slashRel = rel.generic_string();
    // The list separates its fields with commas, so a comma inside a name would split the path
    // field.
    if (slashRel.find(',') != std::string::npos) throw std::runtime_error("a file name with \",\" cannot be listed: " + slashRel);
    std::string listRel = slashRel;
    std::replace(listRel.begin(), listRel.end(), '/', '\\');
    std::string source = clientDir + "/" + slashRel;
    auto content = platform::ReadWholeFile(source);
    if (!content) throw std::runtime_error("cannot read " + source);
    struct stat st;
    stat(source.c_str(), &st);
    // For example, "bin/app.exe" becomes outDir/bin/app.exe.7z. Only a top-level 7z.dll keeps its
    // name, because a nested one has the list form "x\7z.dll", which does not match.
    std::string target = outDir + "/" + slashRel + (listRel == "7z.dll" ? "" : ".7z");
    if (!platform::ForceDirectories(platform::DirName(target))) throw std::runtime_error("cannot create " + platform::DirName(target));
    if (listRel == "7z.dll") {
      if (!platform::WriteFileAtomically(target, *content)) throw std::runtime_error("cannot write " + target);
    } else {
      // The entry gets only the file name, not its folders, since the archive already sits in the
      // matching folder.
      Write7z(target, rel.filename().string(), *content, st.st_mode);
    }
    // The CRC is taken over the unpacked content; the middle field is always 0.
    list += listRel + ",0," + common::CrcText(common::Crc32(*content)) + "\r\n";
  }
  if (!platform::WriteFileAtomically(outDir + "/UpdateList.txt", list)) throw std::runtime_error("cannot write UpdateList.txt");
  return files.size();
}

}  // namespace vuzovtool
