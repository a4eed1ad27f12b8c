// The address encoding: refuses, or gives an address whose path and query hold nothing that
// needed encoding (the host is left as it is).
#include <cstdint>
#include <string>

#include "common/UrlEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string address(reinterpret_cast<const char*>(data), size);
  try {
    std::string out = common::UrlEncodeAddress(address);
    size_t hostStart = out.find("://") + 3;
    size_t pathStart = out.find('/', hostStart);
    if (pathStart == std::string::npos) __builtin_trap();  // there is always a path, "/" at least
    for (size_t i = pathStart; i < out.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (c < 0x21 || c >= 0x80 || c == '#' || c == '\\') __builtin_trap();  // every such byte is percent-encoded
    }
  } catch (const common::UrlEncodeError&) {
  }
  return 0;
}
