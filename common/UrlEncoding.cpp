/*
 * Splits an absolute address into scheme, authority, path, document and query, and rebuilds it
 * with the port dropped when it is the scheme's default. Path, document and query are
 * percent-encoded, while scheme and host are copied unchanged. UrlEncodeError is thrown when "://"
 * is missing or starts the text, or when the host is empty.
 */
#include "common/UrlEncoding.h"

#include <algorithm>
#include <cctype>

namespace common {
namespace {

// Bytes below 0x21 (controls and space), every byte from 0x80 up, and the listed punctuation are
// encoded. '+' stays literal only inside the query.
bool NeedsEncoding(unsigned char c, bool inQuery) {
  if (c < 0x21 || c >= 0x80) return true;
  switch (c) {
    case '*': case '<': case '>': case '#': case '%': case '{': case '}':
    case '|': case '\\': case '^': case '[': case ']': case '"': case '`':
      return true;
    case '+':
      return !inQuery;
    default:
      return false;
  }
}

std::string Encode(const std::string& s, bool inQuery) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (NeedsEncoding(c, inQuery)) {
      out += '%';
      // High nibble first, then low nibble, so a space becomes "%20". A multi-byte UTF-8 character
      // is encoded byte by byte.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string UrlEncodeAddress(const std::string& address) {
  size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0)
    throw UrlEncodeError("The address has no scheme: " + address);
  std::string scheme = address.substr(0, schemeEnd);
  std::string rest = address.substr(schemeEnd + 3);

  // The query starts at the first '?' anywhere after the scheme, and the '?' itself is not kept.
  size_t q = rest.find('?');
  std::string query = q == std::string::npos ? "" : rest.substr(q + 1);
  std::string beforeQuery = rest.substr(0, q);
  size_t slash = beforeQuery.find('/');
  std::string authority = beforeQuery.substr(0, slash);
  std::string fullPath = slash == std::string::npos ? "/" : beforeQuery.substr(slash);

  // host[:port]; a bracketed IPv6 host keeps its colons.
  std::string host = authority, port;
  size_t colon = authority.rfind(':');
  // A colon counts as the port separator only when no ']' follows it. "[::1]" keeps its colons,
  // and "[::1]:8080" gives port "8080".
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) throw UrlEncodeError("The address has no host: " + address);

  // fullPath always begins with '/', so lastSlash is found and path keeps its trailing slash.
  size_t lastSlash = fullPath.rfind('/');
  std::string path = fullPath.substr(0, lastSlash + 1);
  std::string document = fullPath.substr(lastSlash + 1);

  std::string s = Lower(scheme);
  bool defaultPort = port.empty() || (s == "http" && port == "80") || (s == "https" && port == "443");
  std::string out = scheme + "://" + host;
  if (!defaultPort) out += ":" + port;
  out += Encode(path, false) + Encode(document, false);
  if (!query.empty()) out += "?" + Encode(query, true);
  return out;
}

}  // namespace common
