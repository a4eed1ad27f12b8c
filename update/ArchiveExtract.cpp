/*
 * Unpacks a 7z archive from an open descriptor into a folder in two passes over the same fd. The
 * first pass checks every item's path, type and encryption and writes nothing. The second pass
 * reopens the archive from the start and writes each file to a temporary file that is renamed over
 * its target. The whole run uses a UTF-8 locale for this thread. Problems with the archive throw
 * ArchiveOpenError, and problems with the disk throw ArchiveWriteError.
 */
#include "update/ArchiveExtract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/FileUtil.h"

namespace update {
namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

std::string ErrorText(archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "unreadable data";
}

Reader Open(int fd) {
  // Seeking back to the start lets both passes read the same descriptor.
  if (lseek(fd, 0, SEEK_SET) != 0) throw ArchiveOpenError("cannot read the downloaded archive");
  Reader a(archive_read_new());
  archive_read_support_format_7zip(a.get());
  archive_read_support_filter_all(a.get());
  // The reader is opened with a block size of 1 << 20 bytes.
  if (archive_read_open_fd(a.get(), fd, 1 << 20) != ARCHIVE_OK)
    throw ArchiveOpenError(std::string("not a readable 7z archive: ") + ErrorText(a.get()));
  return a;
}

// The stored name as UTF-8, whatever the process's locale (7z stores names as UTF-16).
const char* PathOf(archive_entry* e) {
  const char* utf8 = archive_entry_pathname_utf8(e);
  // When no UTF-8 form is available, the name is read through the current locale instead.
  return utf8 ? utf8 : archive_entry_pathname(e);
}

// The stored path as a relative path below the folder, or an error for one that would leave it.
std::string SafeRelativePath(const char* stored) {
  // A null or empty name is rejected before p[0] is read below.
  if (!stored || !*stored) throw ArchiveOpenError("an item without a name");
  std::string p = stored;
  for (auto& c : p)
    if (c == '\\') c = '/';
  // Backslashes have already become '/', so a path starting with "\" is also caught here as
  // absolute.
  if (p[0] == '/') throw ArchiveOpenError("an item with an absolute path: " + std::string(stored));
  if (p.find(':') != std::string::npos) throw ArchiveOpenError("an item that names a drive: " + std::string(stored));
  // Each '/'-separated segment is compared as a whole. For example, "a/../b" gives the segments
  // "a", "..", "b" and throws, while "a..b" passes. A trailing '/' only adds an empty segment.
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0) throw ArchiveOpenError("an item with a \"..\" step: " + std::string(stored));
    start = end + 1;
  }
  return p;
}

void CheckAllItems(int fd) {
  Reader a = Open(fd);
  archive_entry* e;
  int r;
  // An ARCHIVE_WARN header is still checked as a readable item.
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    SafeRelativePath(PathOf(e));
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFLNK || archive_entry_hardlink(e) || archive_entry_symlink(e))
      throw ArchiveOpenError("an item that is a link: " + std::string(PathOf(e)));
    // A type of 0 is accepted along with files and folders.
    if (type != AE_IFREG && type != AE_IFDIR && type != 0)
      throw ArchiveOpenError("an item that is no file: " + std::string(PathOf(e)));
    if (archive_entry_is_encrypted(e)) throw ArchiveOpenError("an encrypted item: " + std::string(PathOf(e)));
  }
  // Any stop other than the end of the archive means a damaged archive.
  if (r != ARCHIVE_EOF) throw ArchiveOpenError(std::string("a damaged archive: ") + ErrorText(a.get()));
}

// Repeats write until every byte is out, because write can take fewer bytes than it is given.
void WriteAll(int fd, const void* data, size_t n, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // A write interrupted by a signal is simply tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw ArchiveWriteError("cannot write " + name + ": " + std::strerror(errno));
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes the current item's data to a temporary file beside target, then renames it over target.
void ExtractFile(archive* a, archive_entry* e, const std::string& target) {
  std::string dir = platform::DirName(target);
  if (!platform::DirectoryExists(dir) && !platform::ForceDirectories(dir))
    throw ArchiveWriteError("cannot create the folder " + dir);
  // The temporary file sits in the target's own folder, so the rename stays within one filesystem.
  // Its name starts with a dot.
  std::string tmp = dir + "/." + platform::BaseName(target) + ".part-XXXXXX";
  // mkostemp replaces the XXXXXX in tmp with a unique suffix and opens the file.
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) throw ArchiveWriteError("cannot create " + target + ": " + std::strerror(errno));
  try {
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    la_int64_t written = 0;
    while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
      // For example, with written at 4096 and offset at 8192, ftruncate extends the file with
      // zeros to 8192, and the next block is written from there.
      if (offset != written) {  // a sparse gap: zeros
        if (ftruncate(fd, offset) != 0 || lseek(fd, offset, SEEK_SET) < 0)
          throw ArchiveWriteError("cannot write " + target + ": " + std::strerror(errno));
      }
      WriteAll(fd, block, size, target);
      written = offset + static_cast<la_int64_t>(size);
    }
    if (r != ARCHIVE_EOF) throw ArchiveOpenError(std::string("a damaged archive: ") + ErrorText(a));
    mode_t mode = archive_entry_perm(e) & 0777;
    // Stored permissions of 0 become 0644. Any other value gets owner read and write added, so
    // 0444 becomes 0644. fsync runs before the rename.
    if (fchmod(fd, mode ? mode | 0600 : 0644) != 0 || fsync(fd) != 0)
      throw ArchiveWriteError("cannot write " + target + ": " + std::strerror(errno));
    if (close(fd) != 0) {
      // fd is cleared even when close fails, so the handler does not close it a second time.
      fd = -1;
      throw ArchiveWriteError("cannot write " + target + ": " + std::strerror(errno));
    }
    fd = -1;
    if (rename(tmp.c_str(), target.c_str()) != 0)
      throw ArchiveWriteError("cannot replace " + target + ": " + std::strerror(errno));
  } catch (...) {
    // On any failure the temporary file is removed and the target is left as it was.
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    throw;
  }
}

// libarchive converts 7z's UTF-16 names through the locale: a UTF-8 one for this thread, so
// Chinese names come out right whatever the process's locale is.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    // If the locale cannot be created, the thread keeps its current locale and the destructor does
    // nothing.
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8ThreadLocale() {
    if (loc_) {
      uselocale(old_);
      freelocale(loc_);
    }
  }

 private:
  locale_t loc_;
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace

void ExtractArchive(int fd, const std::string& folder) {
  Utf8ThreadLocale utf8;
  CheckAllItems(fd);  // nothing is written unless every item is acceptable
  Reader a = Open(fd);
  archive_entry* e;
  int r;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    std::string rel = SafeRelativePath(PathOf(e));
    // A folder item writes nothing, because ExtractFile creates the parent folders of each file.
    if (archive_entry_filetype(e) == AE_IFDIR) continue;  // folder items create nothing
    // The folder and the path are joined with no separator, so folder is expected to end in '/'.
    ExtractFile(a.get(), e, folder + rel);
  }
  if (r != ARCHIVE_EOF) throw ArchiveOpenError(std::string("a damaged archive: ") + ErrorText(a.get()));
}

}  // namespace update
