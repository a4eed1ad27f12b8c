// The appended-signature parser and verifier on any file: refused with SignatureError or, never
// for fuzzed bytes, accepted.
#include <cstdint>
#include <string>

#include "platform/FileUtil.h"
#include "selfupdate/SignatureCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char tmpl[] = "/tmp/vuzov-fuzz-signature-XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/update.tmp";
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)selfupdate::SplitSignedFile(bytes);
  } catch (const selfupdate::SignatureError&) {
  }
  platform::WriteFileAtomically(path, bytes);
  try {
    selfupdate::VerifySignedFile(path, {std::string(64, 'a'), "/nonexistent-ca.pem"});
    __builtin_trap();  // nothing fuzzed is signed by a publisher whose fingerprint is all "a"
  } catch (const selfupdate::SignatureError&) {
  }
  return 0;
}
