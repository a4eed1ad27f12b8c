#include "common/uAESCommon.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/Deployment.h"
#include "platform/Utf16.h"

namespace common {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::string Base64Lines(const unsigned char* data, size_t n) {
  std::string out;
  size_t chars = (n + 2) / 3 * 4;
  out.reserve(chars + chars / kLineLength * 2);
  size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (++column == kLineLength) {
      out += "\r\n";
      column = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    uint32_t v = uint32_t{data[i]} << 16;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  return out;
}

// Decodes the alphabet characters and "=", skipping everything else. Groups of four: "=" third
// gives one byte, "=" fourth two, else three. A final short group gives what its characters hold.
std::string Base64Decode(const std::string& text) {
  static const auto table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    t['='] = 64;
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int group[4];
  int have = 0;
  auto flush = [&](int count) {
    auto val = [&](int k) { return group[k] == 64 ? 0u : static_cast<uint32_t>(group[k]); };
    uint32_t v = (val(0) << 18) | (count > 1 ? val(1) << 12 : 0) | (count > 2 ? val(2) << 6 : 0) |
                 (count > 3 ? val(3) : 0);
    int bytes;
    if (count == 4) bytes = group[2] == 64 ? 1 : group[3] == 64 ? 2 : 3;
    else bytes = count - 1;  // 2 characters -> 1 byte, 3 -> 2
    if (count >= 3 && group[2] == 64) bytes = 1;
    out += static_cast<char>(v >> 16);
    if (bytes > 1) out += static_cast<char>((v >> 8) & 0xFF);
    if (bytes > 2) out += static_cast<char>(v & 0xFF);
  };
  for (unsigned char c : text) {
    int v = table[c];
    if (v < 0) continue;
    group[have++] = v;
    if (have == 4) {
      flush(4);
      have = 0;
    }
  }
  if (have >= 2) flush(have);
  return out;
}

}  // namespace

TCipherSettings ProcessCipherSettings() {
  const auto& d = platform::Deployment();
  return TCipherSettings{d.CipherInitVector, d.DefaultCipherKey};
}

std::array<uint8_t, 32> KeyBytesFromText(const std::string& keyText, const TCipherSettings& settings) {
  const std::string& text = keyText.empty() ? settings.DefaultKey : keyText;
  // The first 32 UTF-16 code units, as UTF-8. The deployment's keys are 32 ASCII characters and
  // give exactly 32 bytes; anything else is cut to, or zero-filled up to, 32 bytes.
  std::string first;
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t w = len == 4 ? 2 : 1;
    if (units + w > 32) break;
    units += w;
    first.append(text, i, len);
    i += len;
  }
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size() && i < first.size(); ++i) key[i] = static_cast<uint8_t>(first[i]);
  return key;
}

std::string EncryptText(const std::string& text, const std::string& keyText, const TCipherSettings& settings) {
  if (text.empty()) return {};
  auto key = KeyBytesFromText(keyText, settings);
  Ctx ctx(EVP_CIPHER_CTX_new());
  std::string cipher(text.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), settings.InitVector.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &n1, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + n1, &n2) != 1)
    throw std::runtime_error("the cipher library failed");  // only on memory exhaustion
  return Base64Lines(out, static_cast<size_t>(n1 + n2));
}

std::string DecryptText(const std::string& cipherText, const std::string& keyText, const TCipherSettings& settings) {
  std::string data = Base64Decode(cipherText);
  if (data.empty()) throw DecryptError("No data to decrypt");
  if (data.size() % 16 != 0) throw DecryptError("Invalid buffer size for decryption");
  auto key = KeyBytesFromText(keyText, settings);
  Ctx ctx(EVP_CIPHER_CTX_new());
  std::string plain(data.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), settings.InitVector.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1)
    throw DecryptError("Decryption failed");
  plain.resize(static_cast<size_t>(n1 + n2));

  // The padding is removed on UTF-16 code units, not bytes: the last unit's value N cuts N units
  // off a text of L units when N < L, else the result is empty.
  if (!platform::IsValidUtf8(plain))
    throw DecryptError("No mapping for the Unicode character exists in the target multi-byte code page");
  size_t L = platform::Utf16Length(plain);
  size_t N = static_cast<unsigned char>(plain.back());  // the last unit (a pad byte is ASCII)
  if (N >= 0x80) {  // the text ends in a non-ASCII character: take its last UTF-16 unit
    size_t last = plain.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(plain[last]) & 0xC0) == 0x80) --last;
    N = platform::Utf8ToUtf16Strict(std::string_view(plain).substr(last))->back();
  }
  if (N >= L) return {};
  return platform::Utf8PrefixOfUnits(plain, L - N);
}

std::string EncryptText(const std::string& text, const std::string& keyText) {
  return EncryptText(text, keyText, ProcessCipherSettings());
}

std::string DecryptText(const std::string& cipherText, const std::string& keyText) {
  return DecryptText(cipherText, keyText, ProcessCipherSettings());
}

}  // namespace common
