/*
 * Converts between UTF-8 and UTF-16 and measures UTF-8 text in UTF-16 code units. DecodeOne is the
 * one strict UTF-8 decoder, shared by the strict converter, the validator and the lossy repair.
 * Utf8PrefixOfUnits and Utf16Length read only lead bytes and assume valid input. A code point
 * above U+FFFF counts as two units throughout, as a surrogate pair does.
 */
#include "platform/Utf16.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Decodes one strict UTF-8 sequence at s[i]; returns the code point and advances i, or -1.
long DecodeOne(std::string_view s, size_t& i) {
  // Callers must pass i < s.size(); i moves only on success.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len;
  long cp;
  long min;
  // Lead bytes C0 and C1 are left out because they can only start overlong 2-byte forms, and F5
  // and above because they exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2; cp = c & 0x1F; min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3; cp = c & 0x0F; min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4; cp = c & 0x07; min = 0x10000;
  } else {
    return -1;
  }
  if (i + len > s.size()) return -1;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = byte(i + k);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min rejects overlong 3- and 4-byte forms; E2 82 AC yields 2, then 0x82, then 0x20AC.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    long cp = DecodeOne(utf8, i);
    if (cp < 0) return std::nullopt;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 minus 0x10000 is 0xF600, giving the pair D83D DE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Each unit yields at most 3 bytes, since a pair of two units yields 4.
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // Any byte with its top bit set in the 8-byte word ends the fast path; memcpy avoids
      // unaligned reads.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (DecodeOne(s, i) < 0) return false;
  }
  return true;
}

std::string Utf8Lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    if (DecodeOne(s, i) < 0) {
      // Only one byte is skipped, so each bad byte gets its own U+FFFD: C3 followed by "(" gives
      // U+FFFD then "(".
      out += "\xEF\xBF\xBD";
      i = start + 1;
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string Utf8PrefixOfUnits(std::string_view s, size_t units) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < units) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte alone, so the input must be valid; for "a" plus an emoji
    // with units 2, the emoji needs 2 more and "a" plus U+FFFD comes back.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t w = len == 4 ? 2 : 1;
    if (n + w > units) {
      return std::string(s.substr(0, i)) + "\xEF\xBF\xBD";
    }
    n += w;
    i += len;
  }
  return std::string(s.substr(0, i));
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes are not counted and a 4-byte lead counts 2, so "a€" plus an emoji gives
    // 4.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace platform
