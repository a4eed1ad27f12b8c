#include "common/CurlHandle.h"

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace common {

CurlHandle::CurlHandle() {
  static std::once_flag once;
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

CURLcode CurlHandle::Perform(std::string& message) {
  if (headers_) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  errorBuffer_[0] = '\0';
  CURLcode rc = curl_easy_perform(curl_);
  if (rc != CURLE_OK) message = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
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
