/*
 * Reads and writes values under section SERVER of settings files beside the executable, using the
 * platform profile routines. It also provides small text helpers: random keys, time stamps,
 * case-blind replacing, decimal formatting and trimming. ReplaceAllText works on the code points
 * that Decode builds, but copies the bytes of the original text. FormatNumber rounds on decimal
 * text instead of on the double itself.
 */
#include "common/uCommon.h"

#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/FileUtil.h"
#include "platform/Profile.h"
#include "platform/Utf16.h"

namespace common {

std::string GetAppDir() { return platform::DirName(platform::ExecutablePath()); }

std::string ReadSettingsFile(const std::string& folder, const std::string& fileName, const std::string& key,
                             const std::string& defaultValue) {
  const std::string path = folder + "/" + fileName;
  // A missing file gives the empty text, not defaultValue.
  if (!platform::FileExists(path)) return {};
  return platform::GetProfileString(path, kSettingsSection, key, defaultValue);
}

std::string ReadConfig(const std::string& key, const std::string& defaultValue) {
  return ReadSettingsFile(GetAppDir(), kConfigFile, key, defaultValue);
}

std::string ReadTesterConfig(const std::string& key, const std::string& defaultValue) {
  return ReadSettingsFile(GetAppDir(), kTesterConfigFile, key, defaultValue);
}

void WriteSettingsValue(const std::string& path, const std::string& key, const std::string& value) {
  platform::WriteProfileString(path, kSettingsSection, key, value);
}

std::string MakeRandomKey(int n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  // The generator, its lock and the call counter are shared by all callers, so every call runs
  // under the mutex.
  static std::mutex lock;
  static std::mt19937_64 rng;
  static uint64_t calls = 0;
  if (n < 0) return {};
  std::lock_guard guard(lock);
  // Reseeded from the high-resolution clock each time; the call count keeps two calls in the
  // same clock tick apart.
  auto ticks = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seed{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32), static_cast<uint32_t>(++calls)};
  rng.seed(seed);
  std::uniform_int_distribution<int> pick(0, 61);
  std::string key;
  // The loop runs n + 1 times, so n = 0 gives one character. The range 0..61 covers all 62
  // alphabet characters.
  for (int i = 0; i <= n; ++i) key += kAlphabet[pick(rng)];
  return key;
}

std::string MakeTimeStamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm t;
  localtime_r(&tv.tv_sec, &t);
  char buf[96];
  // Gives 17 digits; the milliseconds come from the microseconds divided by 1000.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

namespace {

// Code points of a UTF-8 text, with the byte offset where each starts.
struct Decoded {
  std::u32string chars;
  std::vector<size_t> offsets;
};

Decoded Decode(const std::string& s) {
  Decoded d;
  auto u16 = platform::Utf8ToUtf16Strict(s);
  // Text that is not valid UTF-8 is treated as single bytes without case folding.
  if (!u16) {  // not UTF-8: compare byte by byte
    for (size_t i = 0; i < s.size(); ++i) {
      d.chars += static_cast<char32_t>(static_cast<unsigned char>(s[i]));
      d.offsets.push_back(i);
    }
    // offsets holds one more entry than chars, so offsets[i] is valid even after a match that ends
    // the text.
    d.offsets.push_back(s.size());
    return d;
  }
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Masks the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for four.
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Upper-cased by the C library's current locale, so case is ignored only where towupper maps
    // the character.
    d.chars += static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)));
    d.offsets.push_back(i);
    i += len;
  }
  d.offsets.push_back(s.size());
  return d;
}

}  // namespace

std::string ReplaceAllText(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  Decoded t = Decode(text), p = Decode(pattern);
  std::string out;
  size_t i = 0, copiedTo = 0;
  // Matches are compared in code points but copied from the original bytes, so text outside
  // matches keeps its case. After a match, the scan skips the whole pattern, so "aaa" with pattern
  // "aa" is replaced once.
  while (i + p.chars.size() <= t.chars.size()) {
    if (t.chars.compare(i, p.chars.size(), p.chars) == 0) {
      out.append(text, copiedTo, t.offsets[i] - copiedTo);
      out += replacement;
      i += p.chars.size();
      copiedTo = t.offsets[i];
    } else {
      ++i;
    }
  }
  out.append(text, copiedTo, std::string::npos);
  return out;
}

std::string FormatNumber(const std::string& pattern, double value) {
  // Pattern: minimum integer digits = the "0"s before ".", decimals = the "0"s after it.
  size_t dot = pattern.find('.');
  std::string intPart = pattern.substr(0, dot);
  std::string fracPart = dot == std::string::npos ? "" : pattern.substr(dot + 1);
  int minInt = 0, decimals = 0;
  for (char c : intPart) minInt += c == '0';
  // In the fraction both '0' and '#' count as decimals; in the integer part only '0' counts.
  for (char c : fracPart) decimals += (c == '0' || c == '#');
  if (!std::isfinite(value)) return value != value ? "NAN" : (value > 0 ? "INF" : "-INF");

  // Only 15 significant digits take part, then round half away from zero on the decimal text.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  // The round trip through 15 digits drops the binary tail: 2.345 is stored just below 2.345 but
  // still rounds up here.
  double v = std::strtod(buf, nullptr);
  bool negative = v < 0;
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(v));  // d.ddddddddddddddde±X
  std::string digits;
  for (const char* c = buf; *c && *c != 'e'; ++c)
    if (*c != '.') digits += *c;
  int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // value = 0.digits * 10^pointPos; put zeros in front so that pointPos >= 0.
  int pointPos = exp10 + 1;
  // For example, 0.001 with "0.00" gives exp10 -3. Two zeros are put in front and pointPos becomes
  // 0, so kept is "00" and the result is "0.00".
  if (pointPos < 0) {
    digits.insert(0, static_cast<size_t>(-pointPos), '0');
    pointPos = 0;
  }
  size_t keep = static_cast<size_t>(pointPos + decimals);
  std::string kept = digits.substr(0, std::min(keep, digits.size()));
  kept.resize(keep, '0');
  // Worked example, 2.345 with "0.00": digits "2345000…", pointPos 1, keep 3, kept "234". The next
  // digit is '5', so kept becomes "235" and the result "2.35".
  if (keep < digits.size() && digits[keep] >= '5') {  // half away from zero
    size_t k = kept.size();
    while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
    if (k > 0) {
      kept[k - 1]++;
    } else {
      // The carry runs past the first digit: 9.995 with "0.00" turns "999" into "1000" and
      // pointPos into 2, giving "10.00".
      kept.insert(0, "1");
      ++pointPos;
    }
  }
  std::string ip = pointPos > 0 ? kept.substr(0, static_cast<size_t>(pointPos)) : "";
  std::string fp = pointPos > 0 ? kept.substr(static_cast<size_t>(pointPos)) : kept;
  fp.resize(static_cast<size_t>(decimals), '0');
  size_t nz = ip.find_first_not_of('0');
  // Leading zeros are stripped and then padded back to minInt, so pattern "#.00" formats 0.5 as
  // ".50".
  ip = nz == std::string::npos ? "" : ip.substr(nz);
  while (static_cast<int>(ip.size()) < minInt) ip.insert(0, "0");
  std::string out = ip;
  if (decimals > 0) out += "." + fp;
  // A negative value that rounds to zero, such as -0.001 with "0.00", is written without a minus.
  bool allZero = out.find_first_not_of("0.") == std::string::npos;
  return (negative && !allZero ? "-" : "") + out;
}

std::string TrimControl(const std::string& s) {
  // Only bytes up to 0x20 are trimmed; bytes from 0x80 up are kept.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

// Only exactly "T" or "t" counts as yes; "true" or "1" count as no.
bool IsSettingTrue(const std::string& value) { return value == "T" || value == "t"; }

}  // namespace common
