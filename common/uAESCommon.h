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

// The same with the process's settings.
std::string EncryptText(const std::string& text, const std::string& keyText);
std::string DecryptText(const std::string& cipherText, const std::string& keyText);

}  // namespace common
