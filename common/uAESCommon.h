#pragma once
// The one payload cipher: UTF-8, PKCS#7, AES-256-CBC with a fixed IV, Base64 in lines of 76
// characters each followed by CR LF. The web site, the gateway and the desktop client speak it.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace common {

struct TCipherSettings {
  std::array<uint8_t, 16> InitVector{};
  std::string DefaultKey;  // taken when the key text is empty
};

class DecryptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings of this process (from the deployment settings).
TCipherSettings ProcessCipherSettings();

std::array<uint8_t, 32> KeyBytesFromText(const std::string& keyText, const TCipherSettings& settings);

std::string EncryptText(const std::string& text, const std::string& keyText, const TCipherSettings& settings);
// Throws DecryptError.
std::string DecryptText(const std::string& cipherText, const std::string& keyText, const TCipherSettings& settings);

// The same cipher over a text that arrives in pieces (for large files): what Update and Final
// return, joined, is exactly what EncryptText returns for the whole text.
class TEncryptStream {
 public:
  TEncryptStream(const std::string& keyText, const TCipherSettings& settings);
  ~TEncryptStream();
  TEncryptStream(const TEncryptStream&) = delete;
  TEncryptStream& operator=(const TEncryptStream&) = delete;
  void Update(const char* data, size_t n, std::string& out);  // appends finished lines to out
  void Final(std::string& out);

 private:
  void* ctx_;
  std::string carry_;  // cipher bytes not yet making a whole line
  bool any_ = false;
};

// Joined, what Update and Final return is exactly what DecryptText returns; both throw
// DecryptError as DecryptText does (for some inputs only at Final, after output was returned).
class TDecryptStream {
 public:
  TDecryptStream(const std::string& keyText, const TCipherSettings& settings);
  ~TDecryptStream();
  TDecryptStream(const TDecryptStream&) = delete;
  TDecryptStream& operator=(const TDecryptStream&) = delete;
  void Update(const char* data, size_t n, std::string& out);
  void Final(std::string& out);

 private:
  void DecryptWholeBlocks(std::string& out);
  void Release(std::string& out, bool all);
  void* ctx_;
  uint32_t group_[4] = {};
  int have_ = 0;
  std::string cipher_;    // decoded bytes not yet a whole block
  std::string held_;      // decrypted text held back until the padding is known
  size_t heldFrom_ = 0;   // bytes of held_ already checked as UTF-8
  size_t units_ = 0;      // UTF-16 units of all text so far
  uint64_t bytes_ = 0;    // decoded bytes so far
  bool invalid_ = false;  // the text is not UTF-8
};

// The same with the process's settings.
std::string EncryptText(const std::string& text, const std::string& keyText);
std::string DecryptText(const std::string& cipherText, const std::string& keyText);

}  // namespace common
