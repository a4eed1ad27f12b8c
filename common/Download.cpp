/*
 * Streams an HTTP(S) response body into a file descriptor and builds two callers on it.
 * OpenBlockingStream fetches into a nameless temporary file and rewinds it. DownloadToFile fetches
 * into a hidden sibling file, syncs it and renames it over the target. Fetch allows only http and
 * https, follows up to five redirects, fails on status 400 and up, and compares the received size
 * with Content-Length.
 */
#include "common/Download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/CurlHandle.h"
#include "platform/FileUtil.h"

namespace common {
namespace {

constexpr long kReceiveBuffer = 512 * 1024;

struct Transfer {
  int fd;
  const TDownloadOptions* options;
  // Starting at UINT64_MAX lets the first report pass the duplicate check.
  uint64_t lastReceived = UINT64_MAX, lastTotal = UINT64_MAX;
  bool writeFailed = false;

  void Report(uint64_t received, uint64_t total) {
    if (!options->Progress || (received == lastReceived && total == lastTotal)) return;
    lastReceived = received;
    lastTotal = total;
    options->Progress->OnProgress(received, total);
  }
};

size_t WriteToFd(char* data, size_t size, size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  size_t len = size * n, off = 0;
  while (off < len) {
    // write may store fewer bytes than asked, so it loops. EINTR retries, while an error or a
    // zero-byte write sets writeFailed and returns a short count, which libcurl treats as a write
    // error.
    ssize_t w = write(t->fd, data + off, len - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t->writeFailed = true;
      return 0;  // makes the transfer fail
    }
    off += static_cast<size_t>(w);
  }
  return len;
}

// Fetches url into fd; true when the whole body of a status below 400 arrived.
bool Fetch(const std::string& url, int fd, const TDownloadOptions& options, std::string& error) {
  try {
    CurlHandle http;
    CURL* c = http.get();
    Transfer t{fd, &options};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.ConnectTimeoutMs);
    if (!options.CaBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.CaBundle.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFd);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    http.Watch(options.StallTimeoutMs, [&t](uint64_t received, uint64_t total) { t.Report(received, total); },
               options.Cancelled);
    if (http.Perform(error) != CURLE_OK) {
      // libcurl reports the short write only as a generic failure, so the message is replaced to
      // name the write.
      if (t.writeFailed) error = "cannot write the downloaded data: " + std::string(std::strerror(errno));
      return false;
    }
    // libcurl accepts a body cut short only without a length; a status below 400 is success.
    curl_off_t size = 0, expected = -1;
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &size);
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // With Content-Length 1000 and only 600 bytes received, this is a failure. Without a length
    // (expected stays -1), any size is accepted.
    if (expected >= 0 && size != expected) {
      error = "the body ended early";
      return false;
    }
    // The final (size, size) report tells the listener the body is complete, even when the total
    // was unknown until now.
    t.Report(static_cast<uint64_t>(size), static_cast<uint64_t>(size));
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

int UnnamedTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  // O_TMPFILE makes a file with no name. Where that fails, a named mkostemp file is unlinked at
  // once, so either way the data goes away when the descriptor closes.
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string tmpl = folder + "/vuzov-download-XXXXXX";
  fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) unlink(tmpl.c_str());
  return fd;
}

}  // namespace

TDownloadStream::~TDownloadStream() { close(fd_); }

uint64_t TDownloadStream::Size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string TDownloadStream::ReadAll() const {
  std::string data(Size(), '\0');
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = pread(fd_, data.data() + off, data.size() - off, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot read the downloaded data: " + std::string(std::strerror(errno)));
    off += static_cast<size_t>(n);
  }
  return data;
}

std::unique_ptr<TDownloadStream> OpenBlockingStream(const std::string& url, const TDownloadOptions& options,
                                                    std::string* error) {
  std::string message;
  int fd = UnnamedTempFile();
  if (fd < 0) {
    if (error) *error = "cannot create a temporary file: " + std::string(std::strerror(errno));
    return nullptr;
  }
  // From here the stream owns fd, so the failure return below closes it.
  auto stream = std::make_unique<TDownloadStream>(fd);
  if (!Fetch(url, fd, options, message)) {
    if (error) *error = message;
    return nullptr;
  }
  // Fetch left the offset at the end of the body; readers of fd start from offset 0.
  lseek(fd, 0, SEEK_SET);
  return stream;
}

bool DownloadToFile(const std::string& url, const std::string& target, const TDownloadOptions& options,
                    std::string* error) {
  std::string message;
  std::string dir = platform::DirName(target);
  // The temporary file sits in the target's folder so the rename stays within one file system. For
  // example, target "a/b.bin" gives "a/.b.bin.part-XXXXXX".
  std::string tmpl = (dir.empty() ? std::string(".") : dir) + "/." + platform::BaseName(target) + ".part-XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  bool ok = Fetch(url, fd, options, message);
  // Mode and fsync come before the rename, so the target name only ever points at a finished file.
  if (ok && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) {
    ok = false;
    message = "cannot write " + target + ": " + std::strerror(errno);
  }
  close(fd);
  if (ok && rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    message = "cannot replace " + target + ": " + std::strerror(errno);
  }
  if (!ok) {
    // Every failure after creation removes the temporary file, leaving the target as it was.
    unlink(tmpl.c_str());
    if (error) *error = message;
  }
  return ok;
}

}  // namespace common
