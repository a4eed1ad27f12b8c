/*
 * Reads and edits INI files held whole in memory. Load reads the bytes, treats a leading FF FE
 * byte-order mark as UTF-16 LE, and cuts the bytes into RawLine byte ranges. LineDecoder turns
 * each range into UTF-8 text and encodes new text back into the file's encoding. The readers walk
 * the decoded lines looking for section headers, comparing names without letter case for ASCII
 * letters, and return nullopt, false, an empty list or the default when loading or decoding
 * throws. A write splices one encoded line into the original bytes at a byte offset, so every
 * other line keeps its content, then replaces the file through WriteFileAtomically.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/AnsiCodePage.h"
#include "platform/FileUtil.h"
#include "platform/Utf16.h"

namespace platform {
namespace {

// Chosen only by the byte-order mark in Load; a file without one is read as ANSI even if its bytes
// are UTF-8.
enum class Encoding { Ansi, Utf16Le };

// One physical line of the file: [begin, end) is its content, [end, next) its line break.
struct RawLine {
  // Offsets index ProfileFile::bytes; next equals end only for a final line with no break, e.g.
  // "a\r\nb" gives {0,1,3} and {3,4,4}.
  size_t begin, end, next;
};

struct ProfileFile {
  Encoding encoding = Encoding::Ansi;
  std::string bytes;
  std::vector<RawLine> lines;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Only bytes below 0x80 are case-folded; other bytes must match exactly, so non-ASCII letters
// differing in case are different names.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x < 0x80 && y < 0x80) {
      if (std::tolower(x) != std::tolower(y)) return false;
    } else if (x != y) {
      return false;
    }
  }
  return true;
}

// Splits at CR LF, LF or CR; for UTF-16 the break characters are 2-byte units.
void SplitLines(ProfileFile& f) {
  const std::string& b = f.bytes;
  if (f.encoding == Encoding::Ansi) {
    size_t i = 0;
    while (i < b.size()) {
      size_t e = i;
      while (e < b.size() && b[e] != '\n' && b[e] != '\r') ++e;
      size_t n = e;
      // A CR alone also ends a line: for "a\rb", e is 1, the next byte is not LF, so n becomes 2
      // and the line is {0,1,2}.
      if (n < b.size()) n += (b[n] == '\r' && n + 1 < b.size() && b[n + 1] == '\n') ? 2 : 1;
      f.lines.push_back({i, e, n});
      i = n;
    }
  } else {
    // Reads the little-endian 16-bit unit at byte k; k + 1 is in range because Load drops a final
    // odd byte.
    auto unit = [&](size_t k) { return static_cast<unsigned char>(b[k]) | (static_cast<unsigned char>(b[k + 1]) << 8); };
    size_t size = b.size();
    size_t i = 2;                          // after the byte-order mark
    while (i < size) {
      size_t e = i;
      while (e < size && unit(e) != '\n' && unit(e) != '\r') e += 2;
      size_t n = e;
      // For BOM, 'a', CR, LF, e stops at byte 4, the CR LF pair gives n = 8, and the line is
      // {2,4,8}.
      if (n < size) n += (unit(n) == '\r' && n + 2 < size && unit(n + 2) == '\n') ? 4 : 2;
      f.lines.push_back({i, e, n});
      i = n;
    }
  }
}

std::optional<ProfileFile> Load(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  ProfileFile f;
  f.bytes = std::move(*bytes);
  if (f.bytes.size() >= 2 && static_cast<unsigned char>(f.bytes[0]) == 0xFF &&
      static_cast<unsigned char>(f.bytes[1]) == 0xFE)
    f.encoding = Encoding::Utf16Le;
  if (f.encoding == Encoding::Utf16Le && f.bytes.size() % 2) f.bytes.pop_back();  // a final odd byte carries nothing
  SplitLines(f);
  return f;
}

// Keeps a reference to the ProfileFile, so it must not outlive it; the ANSI converter exists only
// for ANSI files.
class LineDecoder {
 public:
  explicit LineDecoder(const ProfileFile& f) : f_(f) {
    if (f.encoding == Encoding::Ansi) ansi_.emplace();
  }
  std::string operator()(const RawLine& l) {
    std::string_view raw(f_.bytes.data() + l.begin, l.end - l.begin);
    if (ansi_) {
      bool ascii = true;
      for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      // Pure ASCII lines bypass the code-page converter and are copied as they are.
      return ascii ? std::string(raw) : ansi_->ToUtf8(raw);
    }
    std::u16string units(raw.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k)
      units[k] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * k]) |
                                       (static_cast<unsigned char>(raw[2 * k + 1]) << 8));
    return Utf16ToUtf8(units);
  }
  std::string Encode(const std::string& utf8) {
    if (ansi_) return ansi_->FromUtf8(utf8);
    std::string out;
    // Text that is not valid UTF-8 is written as a single "?" in place of the whole line.
    const std::u16string units = Utf8ToUtf16Strict(utf8).value_or(u"?");
    for (char16_t u : units) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  }

 private:
  const ProfileFile& f_;
  std::optional<AnsiConverter> ansi_;
};

// "[name]" -> name; nullopt for a line that is no section header.
std::optional<std::string> SectionName(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  size_t close = t.find(']');
  // Takes the text up to the first "]", or all of it when there is none; anything after "]" is
  // ignored, so "[ Main ] ; x" gives "Main".
  return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Splits "key = value"; nullopt for a line without "=".
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
  // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c"; the key may come out empty.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
}

// The value as a reader sees it: one pair of enclosing quotes removed, cut to 2047 characters.
std::string CleanValue(std::string v) {
  // Quotes go only when both ends carry the same quote character; a lone quote of size 1 stays.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  size_t units = 0, i = 0;
  for (; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    // Continuation bytes never end the loop, so the cut falls before a lead byte; a 4-byte lead
    // counts two units, so with 2046 units taken, a following emoji is dropped and 2046 remain.
    if ((c & 0xC0) == 0x80) continue;
    size_t w = c >= 0xF0 ? 2 : 1;
    if (units + w > kProfileValueMaxChars) break;
    units += w;
  }
  v.resize(i);
  return v;
}

// Visits the decoded lines of one section: fn(index, text) returns false to stop.
template <typename Fn>
void ForEachInSection(const ProfileFile& f, LineDecoder& dec, const std::string& section, Fn fn) {
  // Header lines are not passed to fn, lines before the first header are never visited, and every
  // section with a matching name is visited in turn.
  bool inside = false;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    std::string text = dec(f.lines[i]);
    if (auto name = SectionName(text)) {
      inside = EqualNoCase(*name, section);
      continue;
    }
    if (inside && !fn(i, text)) return;
  }
}

}  // namespace

// The first matching key in file order wins, even across repeated sections of the same name.
std::optional<std::string> ReadProfileValue(const std::string& path, const std::string& section,
                                            const std::string& key) {
  try {
    auto f = Load(path);
    if (!f) return std::nullopt;
    LineDecoder dec(*f);
    std::optional<std::string> found;
    ForEachInSection(*f, dec, section, [&](size_t, const std::string& text) {
      auto kv = KeyValue(text);
      if (kv && EqualNoCase(kv->first, key)) {
        found = CleanValue(kv->second);
        return false;
      }
      return true;
    });
    return found;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  auto v = ReadProfileValue(path, section, key);
  // The default goes through the same trimming and unquoting, so a default of "\"x\"" comes back
  // as x.
  return v ? *v : CleanValue(Trim(defaultValue));
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                    const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  try {
    auto f = Load(path);
    if (!f) return out;
    LineDecoder dec(*f);
    ForEachInSection(*f, dec, section, [&](size_t, const std::string& text) {
      auto kv = KeyValue(text);
      // Keys that are empty are skipped, and a name already collected is ignored, so the first
      // occurrence keeps its value.
      if (!kv || kv->first.empty()) return true;
      for (auto& [k, v] : out)
        if (EqualNoCase(k, kv->first)) return true;
      out.emplace_back(kv->first, CleanValue(kv->second));
      return true;
    });
  } catch (const std::exception&) {
    // On any exception the partial result is discarded, never returned in part.
    out.clear();
  }
  return out;
}

namespace {

// Sets key=value in section (key null: only makes sure the section exists).
void WriteEntry(const std::string& path, const std::string& section, const std::string* key, const std::string& value) {
  const std::string error = "Unable to write to " + path;
  try {
    ProfileFile f;
    if (auto loaded = Load(path)) {
      f = std::move(*loaded);
    } else if (FileExists(path)) {
      throw ProfileWriteError(error);  // there but unreadable: never overwrite what we cannot read
    }
    LineDecoder dec(f);
    const bool utf16 = f.encoding == Encoding::Utf16Le;
    // In UTF-16 LE the break is the two units CR and LF, four bytes.
    const std::string crlf = utf16 ? std::string("\r\0\n\0", 4) : "\r\n";
    // The key is written with no blanks around "="; a section-only call has no line to add.
    const std::string newLine = key ? dec.Encode(*key + "=" + value) : std::string();

    // Where the section is, its last non-blank line, and the key's line if present.
    std::optional<size_t> sectionLine, lastInSection, keyLine;
    bool inside = false;
    // Only the first section with the name counts: the scan stops at the next header after it, or
    // as soon as the key is found.
    for (size_t i = 0; i < f.lines.size() && !keyLine; ++i) {
      std::string text = dec(f.lines[i]);
      if (auto name = SectionName(text)) {
        if (inside) break;
        inside = !sectionLine && EqualNoCase(*name, section);
        // lastInSection starts at the header, so in an empty section the new key goes right after
        // the header.
        if (inside) sectionLine = lastInSection = i;
        continue;
      }
      if (!inside) continue;
      // Blank lines never become the anchor, so a new key goes before the blank lines that
      // separate sections.
      if (!Trim(text).empty()) lastInSection = i;
      auto kv = KeyValue(text);
      if (key && kv && EqualNoCase(kv->first, *key)) keyLine = i;
    }
    // When the section already exists, a section-only call leaves the file untouched.
    if (!key && sectionLine) return;

    std::string out;
    auto lineBreakOf = [&](const RawLine& l) {
      return l.next > l.end ? f.bytes.substr(l.end, l.next - l.end) : crlf;
    };
    if (keyLine) {
      const RawLine& l = f.lines[*keyLine];
      // Only the content bytes of the key line change: "[S]\r\nk=1\r\n" with k=2 becomes bytes
      // [0,5) + "k=2" + bytes from 8, "[S]\r\nk=2\r\n".
      out = f.bytes.substr(0, l.begin) + newLine + f.bytes.substr(l.end);
    } else if (sectionLine) {
      const RawLine& l = f.lines[*lastInSection];
      // For "[S]\r\na=1\r\n[T]" adding b=2, the anchor is {5,8,10} and the result is
      // "[S]\r\na=1\r\nb=2\r\n[T]".
      out = f.bytes.substr(0, l.end) + lineBreakOf(l) + newLine;
      // Keep the break the anchor line had, then the rest as it was.
      out += l.next > l.end ? crlf + f.bytes.substr(l.next) : std::string();
    } else {
      out = f.bytes;
      // A final line without a break gets one, so the new header starts on its own line.
      if (!f.lines.empty() && f.lines.back().next == f.lines.back().end) out += crlf;
      out += dec.Encode("[" + section + "]") + crlf + (key ? newLine + crlf : std::string());
    }
    if (!WriteFileAtomically(path, out)) throw ProfileWriteError(error);
  } catch (const ProfileWriteError&) {
    throw;
  } catch (const std::exception&) {
    // Any other failure, such as a conversion error, becomes the same ProfileWriteError message,
    // while a ProfileWriteError already thrown passes through unchanged.
    throw ProfileWriteError(error);
  }
}

}  // namespace

void WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  WriteEntry(path, section, &key, value);
}

}  // namespace platform

namespace platform {

// A header alone is enough, with no keys needed; any read or decode failure gives false.
bool ProfileSectionExists(const std::string& path, const std::string& section) {
  try {
    auto f = Load(path);
    if (!f) return false;
    LineDecoder dec(*f);
    for (const auto& l : f->lines) {
      auto name = SectionName(dec(l));
      if (name && EqualNoCase(*name, section)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

void EnsureProfileSection(const std::string& path, const std::string& section) {
  WriteEntry(path, section, nullptr, {});
}

}  // namespace platform
