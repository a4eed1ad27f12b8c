// The address encoding: refuses or gives an address with nothing left to encode in its path.
#include <cstdint>
#include <string>

#include "common/UrlEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string address(reinterpret_cast<const char*>(data), size);
  try {
    std::string out = common::UrlEncodeAddress(address);
    for (unsigned char c : out)
      if (c < 0x21 || c >= 0x80) __builtin_trap();  // every such byte is percent-encoded
  } catch (const common::UrlEncodeError&) {
  }
  return 0;
}
