#pragma once
// Encoding of whole addresses: scheme, host, port (left out when it is the scheme's default),
// path, document and query, with the unsafe characters of path and query percent-encoded.
#include <stdexcept>
#include <string>

namespace common {

class UrlEncodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws UrlEncodeError for an address without scheme or host.
std::string UrlEncodeAddress(const std::string& address);

}  // namespace common
