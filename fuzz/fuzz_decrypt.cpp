// DecryptText on arbitrary text: it throws DecryptError or returns; nothing else.
#include <cstdint>
#include <string>

#include "common/uAESCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::TCipherSettings s;
  s.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::string plain = common::DecryptText(text, "0123456789abcdef0123456789abcdef", s);
    // Whatever decrypts must encrypt and decrypt back to itself.
    if (!plain.empty() && common::DecryptText(common::EncryptText(plain, "k", s), "k", s) != plain) __builtin_trap();
  } catch (const common::DecryptError&) {
  }
  return 0;
}
