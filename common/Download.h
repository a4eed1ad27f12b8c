#pragma once
// Blocking downloads from the download server: into an unnamed temporary file that the caller
// reads and seeks in, or into a named file that is replaced only when the whole body arrived.
// Success means every byte of a response with a status below 400 was received.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace common {

// Receives (received so far, total or 0 while unknown) on the downloading thread, in order.
class IDownloadProgress {
 public:
  virtual ~IDownloadProgress() = default;
  virtual void OnProgress(uint64_t received, uint64_t total) = 0;
};

struct TDownloadOptions {
  IDownloadProgress* Progress = nullptr;
  std::function<bool()> Cancelled;     // polled during the transfer; true ends it as a failure
  long ConnectTimeoutMs = 30000;
  long StallTimeoutMs = 120000;         // no byte for this long ends the transfer as a failure
  std::string CaBundle;                 // extra trust anchors for https (tests)
};

// A seekable unnamed temporary file holding a downloaded body.
class TDownloadStream {
 public:
  explicit TDownloadStream(int fd) : fd_(fd) {}
  ~TDownloadStream();
  TDownloadStream(const TDownloadStream&) = delete;
  TDownloadStream& operator=(const TDownloadStream&) = delete;
  int fd() const { return fd_; }
  uint64_t Size() const;
  std::string ReadAll() const;  // the whole body, from the start

 private:
  int fd_;
};

// The role of URLOpenBlockingStreamW. nullptr on failure, with the reason in *error.
std::unique_ptr<TDownloadStream> OpenBlockingStream(const std::string& url, const TDownloadOptions& options,
                                                    std::string* error = nullptr);

// The role of URLDownloadToFileW. The body goes to a temporary file beside target and is renamed
// over target only when complete; on failure target is untouched and no temporary file stays.
bool DownloadToFile(const std::string& url, const std::string& target, const TDownloadOptions& options,
                    std::string* error = nullptr);

}  // namespace common
