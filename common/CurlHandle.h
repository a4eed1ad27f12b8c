#pragma once
// One libcurl easy handle with its header list, released on every path.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common {

class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }
  void AddHeader(const std::string& header);  // applied by Perform
  // Ends the transfer as "Read timed out." when no byte moves for idleMs; reports download
  // progress (received, total or 0) and ends the transfer when cancelled() turns true.
  void Watch(long idleMs, std::function<void(uint64_t, uint64_t)> progress = {}, std::function<bool()> cancelled = {});
  // Runs the transfer; on failure the message says what went wrong.
  CURLcode Perform(std::string& message);
  long Status() const;

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  static int OnXferInfo(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  long idleMs_ = 0;
  std::function<void(uint64_t, uint64_t)> progress_;
  std::function<bool()> cancelled_;
  curl_off_t lastDown_ = -1, lastUp_ = -1;
  std::chrono::steady_clock::time_point lastMove_;
  bool timedOut_ = false;
};

// Whether the address selects TLS: its first five characters are "https" in any letter case.
bool StartsWithHttps(const std::string& url);

}  // namespace common
