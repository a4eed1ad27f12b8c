#include "common/uAESCommon.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// Writes the Base64 of n bytes at out; the caller places line breaks (n is a multiple of 57
// for whole 76-character lines, or the final piece).
char* Base64(const unsigned char* data, size_t n, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
    out += 4;
  }
  if (n - i == 1) {
    uint32_t v = uint32_t{data[i]} << 16;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = '=';
  }
  return out;
}

// Base64 in lines of 76 characters (57 bytes), a CR LF after every 76th character.
char* Base64Lines(const unsigned char* data, size_t n, char* out) {
  constexpr size_t kLineBytes = kLineLength / 4 * 3;
  size_t i = 0;
  for (; i + kLineBytes <= n; i += kLineBytes) {
    out = Base64(data + i, kLineBytes, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  return Base64(data + i, n - i, out);
}

size_t Base64LinesSize(size_t n) {
  size_t chars = (n + 2) / 3 * 4;
  return chars + chars / kLineLength * 2;
}

const std::array<int8_t, 256>& DecodeTable() {
  static const auto table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    t['='] = 64;
    return t;
  }();
  return table;
}

// Decodes the alphabet characters and "=", skipping everything else, into out (room for
// n * 3 / 4 + 3 bytes). Groups of four: "=" third gives one byte, "=" fourth two, else three.
// An unfinished group stays in group/have for the next call; FlushGroup ends it.
void DecodeGroup(const uint32_t group[4], int count, unsigned char*& o) {
  auto val = [&](int k) { return group[k] == 64 ? 0u : group[k]; };
  uint32_t v = (val(0) << 18) | (count > 1 ? val(1) << 12 : 0) | (count > 2 ? val(2) << 6 : 0) | (count > 3 ? val(3) : 0);
  int bytes = count == 4 ? 3 : count - 1;  // a final short group gives what its characters hold
  if (count >= 3 && group[2] == 64) bytes = 1;
  else if (count == 4 && group[3] == 64) bytes = 2;
  *o++ = static_cast<unsigned char>(v >> 16);
  if (bytes > 1) *o++ = static_cast<unsigned char>((v >> 8) & 0xFF);
  if (bytes > 2) *o++ = static_cast<unsigned char>(v & 0xFF);
}

size_t Base64Decode(const char* text, size_t n, unsigned char* out, uint32_t group[4], int& have) {
  const auto& table = DecodeTable();
  unsigned char* o = out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + n;
  while (p < end) {
    // Whole groups of four alphabet characters without "=" are the common case.
    if (have == 0 && end - p >= 4) {
      int a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
      if ((a | b | c | d) >= 0 && a < 64 && b < 64 && c < 64 && d < 64) {
        uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                     (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
        p += 4;
        continue;
      }
    }
    int v = table[*p++];
    if (v < 0) continue;
    group[have++] = static_cast<uint32_t>(v);
    if (have == 4) {
      DecodeGroup(group, 4, o);
      have = 0;
    }
  }
  return static_cast<size_t>(o - out);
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

namespace {

EVP_CIPHER_CTX* NewContext(bool encrypt, const std::string& keyText, const TCipherSettings& settings) {
  auto key = KeyBytesFromText(keyText, settings);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), settings.InitVector.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, encrypt ? 1 : 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("the cipher library failed");
  }
  return ctx;
}

constexpr size_t kLineBytes = kLineLength / 4 * 3;  // 57 cipher bytes make one line
// The padding takes at most 0xFFFF UTF-16 units off the end, each at most 3 UTF-8 bytes.
constexpr size_t kHoldBack = 3 * 0xFFFF + 4;

}  // namespace

TEncryptStream::TEncryptStream(const std::string& keyText, const TCipherSettings& settings)
    : ctx_(NewContext(true, keyText, settings)) {}

TEncryptStream::~TEncryptStream() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

void TEncryptStream::Update(const char* data, size_t n, std::string& out) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  constexpr size_t kPiece = 57 * 256;  // whole AES blocks and whole lines
  unsigned char buf[kPiece + 32];
  while (n > 0) {
    size_t take = std::min(n, kPiece);
    int len = 0;
    if (EVP_EncryptUpdate(ctx, buf, &len, reinterpret_cast<const unsigned char*>(data), static_cast<int>(take)) != 1)
      throw std::runtime_error("the cipher library failed");
    any_ = any_ || take > 0;
    data += take;
    n -= take;
    const unsigned char* c = buf;
    size_t have = static_cast<size_t>(len);
    if (!carry_.empty()) {  // complete the line begun by the previous piece
      size_t fill = std::min(have, kLineBytes - carry_.size());
      carry_.append(reinterpret_cast<const char*>(c), fill);
      c += fill;
      have -= fill;
      if (carry_.size() < kLineBytes) continue;
      size_t at = out.size();
      out.resize(at + kLineLength + 2);
      Base64Lines(reinterpret_cast<const unsigned char*>(carry_.data()), kLineBytes, out.data() + at);
      carry_.clear();
    }
    size_t whole = have / kLineBytes * kLineBytes;
    size_t at = out.size();
    out.resize(at + Base64LinesSize(whole));
    Base64Lines(c, whole, out.data() + at);
    carry_.append(reinterpret_cast<const char*>(c + whole), have - whole);
  }
}

void TEncryptStream::Final(std::string& out) {
  if (!any_) return;  // the empty text gives the empty text
  unsigned char buf[32];
  int len = 0;
  if (EVP_EncryptFinal_ex(static_cast<EVP_CIPHER_CTX*>(ctx_), buf, &len) != 1)
    throw std::runtime_error("the cipher library failed");
  carry_.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  size_t at = out.size();
  out.resize(at + Base64LinesSize(carry_.size()));
  char* end = Base64Lines(reinterpret_cast<const unsigned char*>(carry_.data()), carry_.size(), out.data() + at);
  out.resize(static_cast<size_t>(end - out.data()));
  carry_.clear();
}

TDecryptStream::TDecryptStream(const std::string& keyText, const TCipherSettings& settings)
    : ctx_(NewContext(false, keyText, settings)) {}

TDecryptStream::~TDecryptStream() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

void TDecryptStream::Update(const char* data, size_t n, std::string& out) {
  size_t at = cipher_.size();
  cipher_.resize(at + n / 4 * 3 + 4);
  cipher_.resize(at + Base64Decode(data, n, reinterpret_cast<unsigned char*>(cipher_.data()) + at, group_, have_));
  bytes_ += cipher_.size() - at;
  DecryptWholeBlocks(out);
}

void TDecryptStream::DecryptWholeBlocks(std::string& out) {
  size_t whole = cipher_.size() / 16 * 16;
  if (whole == 0) return;
  size_t hat = held_.size();
  held_.resize(hat + whole);
  int len = 0;
  if (EVP_DecryptUpdate(static_cast<EVP_CIPHER_CTX*>(ctx_), reinterpret_cast<unsigned char*>(held_.data()) + hat, &len,
                        reinterpret_cast<const unsigned char*>(cipher_.data()), static_cast<int>(whole)) != 1)
    throw DecryptError("Decryption failed");
  held_.resize(hat + static_cast<size_t>(len));
  cipher_.erase(0, whole);
  Release(out, false);
}

// Checks the new text as UTF-8 and passes on all but the last kHoldBack bytes (on whole
// characters), which the padding rule may still take away.
void TDecryptStream::Release(std::string& out, bool all) {
  size_t check = held_.size();
  if (!all) {  // an unfinished character at the end waits for its other bytes
    size_t k = check;
    size_t cont = 0;
    while (k > heldFrom_ && cont < 3 && (static_cast<unsigned char>(held_[k - 1]) & 0xC0) == 0x80) --k, ++cont;
    if (k > heldFrom_) {
      unsigned char lead = static_cast<unsigned char>(held_[k - 1]);
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > 1 && cont + 1 < need) check = k - 1;
    }
  }
  if (invalid_) return;
  std::string_view fresh(held_.data() + heldFrom_, check - heldFrom_);
  // Not UTF-8: reported at Final, after the length check, which comes first.
  invalid_ = !platform::IsValidUtf8(fresh);
  if (invalid_) return;
  units_ += platform::Utf16Length(fresh);
  heldFrom_ = check;
  if (all || heldFrom_ <= kHoldBack) return;
  size_t give = heldFrom_ - kHoldBack;
  while (give > 0 && (static_cast<unsigned char>(held_[give]) & 0xC0) == 0x80) --give;
  out.append(held_, 0, give);
  held_.erase(0, give);
  heldFrom_ -= give;
}

void TDecryptStream::Final(std::string& out) {
  if (have_ >= 2) {  // a final short group gives what its characters hold
    unsigned char tail[3];
    unsigned char* o = tail;
    DecodeGroup(group_, have_, o);
    cipher_.append(reinterpret_cast<const char*>(tail), static_cast<size_t>(o - tail));
    bytes_ += static_cast<size_t>(o - tail);
    DecryptWholeBlocks(out);
  }
  have_ = 0;
  if (bytes_ == 0) throw DecryptError("No data to decrypt");
  if (bytes_ % 16 != 0 || !cipher_.empty()) throw DecryptError("Invalid buffer size for decryption");
  Release(out, true);
  if (invalid_) throw DecryptError("No mapping for the Unicode character exists in the target multi-byte code page");
  // The padding is removed on UTF-16 code units, not bytes: the last unit's value N cuts N units
  // off a text of L units when N < L, else the result is empty.
  size_t N = static_cast<unsigned char>(held_.back());
  if (N >= 0x80) {  // the text ends in a non-ASCII character: take its last UTF-16 unit
    size_t last = held_.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(held_[last]) & 0xC0) == 0x80) --last;
    N = platform::Utf8ToUtf16Strict(std::string_view(held_).substr(last))->back();
  }
  const size_t L = units_;
  if (N >= L) {
    held_.clear();
    return;
  }
  size_t heldUnits = platform::Utf16Length(held_);
  out += platform::Utf8PrefixOfUnits(held_, heldUnits - N);
  held_.clear();
}

std::string EncryptText(const std::string& text, const std::string& keyText, const TCipherSettings& settings) {
  std::string out;
  out.reserve(Base64LinesSize((text.size() / 16 + 1) * 16));
  TEncryptStream stream(keyText, settings);
  stream.Update(text.data(), text.size(), out);
  stream.Final(out);
  return out;
}

std::string DecryptText(const std::string& cipherText, const std::string& keyText, const TCipherSettings& settings) {
  std::string out;
  TDecryptStream stream(keyText, settings);
  stream.Update(cipherText.data(), cipherText.size(), out);
  stream.Final(out);
  return out;
}

std::string EncryptText(const std::string& text, const std::string& keyText) {
  return EncryptText(text, keyText, ProcessCipherSettings());
}

std::string DecryptText(const std::string& cipherText, const std::string& keyText) {
  return DecryptText(cipherText, keyText, ProcessCipherSettings());
}

}  // namespace common
