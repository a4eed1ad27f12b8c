/*
 * Converts text between UTF-8 and a per-process charset through iconv. The charset name is a
 * global guarded by a lock, and an empty name resets it to the default. AnsiConverter opens one
 * iconv descriptor for each direction in its constructor and closes both in its destructor. The
 * free functions build a converter for a single call. Both directions run through Convert, and
 * they differ only in how many bytes are skipped where conversion fails.
 */
#include "platform/AnsiCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

std::mutex g_nameLock;
std::string g_name = kDefaultAnsiCodePage;

// Length of the whole UTF-8 sequence at p, or 1 for a byte that starts no valid sequence.
size_t Utf8SeqLen(const char* p, size_t left) {
  unsigned char c = static_cast<unsigned char>(*p);
  // Lead bytes C2–DF, E0–EF and F0–F4 start sequences of 2, 3 and 4 bytes; any other byte counts
  // as 1. Example: E4 B8 AD gives 3 when both following bytes match 10xxxxxx, and 1 when the
  // second byte is ASCII.
  size_t len = (c >= 0xF0 && c <= 0xF4) ? 4 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xC2 && c <= 0xDF) ? 2 : 1;
  if (len > left) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 1;
  return len;
}

iconv_t Open(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // iconv_open signals failure with (iconv_t)-1, not null; the message names whichever charset is
  // not UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("unknown charset " + (to == "UTF-8" ? from : to));
  return cd;
}

// Converts everything; an input sequence that cannot be converted is skipped and "?" is
// written in its place, so the result never loses the line structure around it.
template <typename Skip>
std::string Convert(iconv_t cd, std::string_view input, Skip skip) {
  std::string out;
  // Output can be longer than input (two GBK bytes become three UTF-8 bytes), hence half again
  // plus some slack.
  out.reserve(input.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buf[16384];
  // Resets the shift state, so a descriptor reused across calls starts fresh.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means buf is full; what was converted has already been appended, so the loop
      // goes on with an empty buffer.
      if (errno == E2BIG) continue;
      // EILSEQ (not representable or invalid) or EINVAL (incomplete at the end).
      size_t n = std::min(inLeft, skip(in, inLeft, errno == EINVAL));
      in += n;
      inLeft -= n;
      out += '?';
      // After a skip the shift state is reset, so the rest of the input converts as from a clean
      // start.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buf;
  size_t oLeft = sizeof buf;
  // Flushes any closing shift sequence that a stateful charset must write at the end.
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<size_t>(o - buf));
  return out;
}

}  // namespace

std::string AnsiCodePageName() {
  std::lock_guard lock(g_nameLock);
  return g_name;
}

void SetAnsiCodePageName(std::string charset) {
  std::lock_guard lock(g_nameLock);
  g_name = charset.empty() ? kDefaultAnsiCodePage : std::move(charset);
}

AnsiConverter::AnsiConverter(const std::string& charset)
    : toUtf8_(Open("UTF-8", charset)), fromUtf8_(nullptr) {
  // The second descriptor is opened in the body so that, if opening it fails, the first one can be
  // closed before the exception leaves; no destructor runs for a half-built object.
  try {
    fromUtf8_ = Open(charset, "UTF-8");
  } catch (...) {
    iconv_close(static_cast<iconv_t>(toUtf8_));
    throw;
  }
}

AnsiConverter::~AnsiConverter() {
  iconv_close(static_cast<iconv_t>(toUtf8_));
  iconv_close(static_cast<iconv_t>(fromUtf8_));
}

std::string AnsiConverter::ToUtf8(std::string_view bytes) {
  return Convert(static_cast<iconv_t>(toUtf8_), bytes,
                 [](const char*, size_t left, bool incomplete) { return incomplete ? left : size_t{1}; });
}

std::string AnsiConverter::FromUtf8(std::string_view utf8) {
  // The whole UTF-8 character is skipped, so one character the charset lacks gives one "?" rather
  // than one per byte.
  return Convert(static_cast<iconv_t>(fromUtf8_), utf8, [](const char* p, size_t left, bool) { return Utf8SeqLen(p, left); });
}

std::string Utf8ToAnsi(std::string_view utf8, const std::string& charset) {
  return AnsiConverter(charset).FromUtf8(utf8);
}

std::string AnsiToUtf8(std::string_view bytes, const std::string& charset) {
  return AnsiConverter(charset).ToUtf8(bytes);
}

}  // namespace platform
