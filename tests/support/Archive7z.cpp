/*
 * Builds a 7z archive in memory with libarchive's writer, whose write callback appends each output
 * chunk to the returned string. Items are written in list order. Folders, symbolic links and files
 * each get their type and fixed permissions, and only non-empty files get data. The calling thread
 * runs under a C.UTF-8 character-type locale while the archive is written, so the UTF-8 path and
 * link names are handled under a UTF-8 character set. The previous locale is restored before
 * returning.
 */
#include "tests/support/Archive7z.h"

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <stdexcept>

namespace testsupport {

std::string Make7z(const std::vector<ArchiveItem>& items) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale changes only the calling thread's locale, so other test threads keep theirs.
  locale_t old = uselocale(utf8);
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  std::string out;
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* userdata, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(userdata)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, item.path.c_str());
    if (item.kind == ArchiveItem::Folder) {
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
    } else if (item.kind == ArchiveItem::Symlink) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink_utf8(e, item.linkTarget.c_str());
      archive_entry_set_perm(e, 0777);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size in the header must match the bytes written afterwards. An empty file has size 0
      // and gets no data call below.
      archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (item.kind == ArchiveItem::File && !item.content.empty())
      archive_write_data(a, item.content.data(), item.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  uselocale(old);
  freelocale(utf8);
  return out;
}

}  // namespace testsupport
