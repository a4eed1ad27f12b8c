/*
 * Wraps one libcurl easy handle. The constructor initializes the library once per process and
 * points error text at a member buffer. AddHeader collects headers that Perform attaches, and
 * Watch installs a progress callback that tracks stalls and cancellation. Perform resets the idle
 * clock and timeout flag before each transfer. It turns a failure into a message, preferring the
 * stall timeout, then libcurl's buffered text, then the generic text for the code.
 */
#include "common/CurlHandle.h"

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace common {

CurlHandle::CurlHandle() {
  static std::once_flag once;
  // call_once limits global initialization to the first handle made, whichever thread makes it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
  if (!curl_) throw std::runtime_error("the HTTP library could not start");
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
}

CurlHandle::~CurlHandle() {
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void CurlHandle::AddHeader(const std::string& header) { headers_ = curl_slist_append(headers_, header.c_str()); }

void CurlHandle::Watch(long idleMs, std::function<void(uint64_t, uint64_t)> progress, std::function<bool()> cancelled) {
  idleMs_ = idleMs;
  progress_ = std::move(progress);
  cancelled_ = std::move(cancelled);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, OnXferInfo);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
}

int CurlHandle::OnXferInfo(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* self = static_cast<CurlHandle*>(p);
  auto now = std::chrono::steady_clock::now();
  // Any change in either byte count counts as movement and restarts the idle clock. Only an
  // unchanged call past idleMs aborts: with idleMs 120000 and no new byte for 121 s, timedOut_ is
  // set.
  if (dlnow != self->lastDown_ || ulnow != self->lastUp_) {
    self->lastDown_ = dlnow;
    self->lastUp_ = ulnow;
    self->lastMove_ = now;
    if (self->progress_ && (dlnow > 0 || dltotal > 0))
      self->progress_(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
  } else if (self->idleMs_ > 0 && now - self->lastMove_ > std::chrono::milliseconds(self->idleMs_)) {
    self->timedOut_ = true;
    return 1;
  }
  // A nonzero return makes libcurl abort the transfer, so cancellation is checked on every
  // callback, not only when bytes move.
  return self->cancelled_ && self->cancelled_() ? 1 : 0;
}

CURLcode CurlHandle::Perform(std::string& message) {
  if (headers_) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  errorBuffer_[0] = '\0';
  lastMove_ = std::chrono::steady_clock::now();
  timedOut_ = false;
  CURLcode rc = curl_easy_perform(curl_);
  if (rc != CURLE_OK) message = timedOut_ ? "Read timed out." : errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
  return rc;
}

long CurlHandle::Status() const {
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool StartsWithHttps(const std::string& url) {
  static const char kHttps[] = "https";
  if (url.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
  return true;
}

}  // namespace common
