#pragma once
// One libcurl easy handle with its header list, released on every path.
#include <curl/curl.h>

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
  // Runs the transfer; on failure the message says what went wrong.
  CURLcode Perform(std::string& message);
  long Status() const;

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// Whether the address selects TLS: its first five characters are "https" in any letter case.
bool StartsWithHttps(const std::string& url);

}  // namespace common
