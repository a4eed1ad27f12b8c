/*
 * Converts the update list between its stored bytes and UTF-8 lines, and splits one line into its
 * three fields. DecodeListText records the encoding it found, so EncodeListText can write the list
 * back the same way. SplitListLine is applied to each line by the file check and by the entry
 * builder.
 */
#include "shell/UpdateListText.h"

#include "platform/AnsiCodePage.h"
#include "platform/Utf16.h"

namespace shell {
namespace {

std::string Utf16ToUtf8Bytes(const std::string& bytes, size_t from, bool bigEndian) {
  // An odd trailing byte is dropped: five bytes after the mark give two units.
  std::u16string units((bytes.size() - from) / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto a = static_cast<unsigned char>(bytes[from + 2 * i]), b = static_cast<unsigned char>(bytes[from + 2 * i + 1]);
    // Each pair is joined in the order the mark named, high byte first for big-endian.
    units[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return platform::Utf16ToUtf8(units);
}

bool StartsWith(const std::string& s, const char* prefix, size_t n) { return s.size() >= n && s.compare(0, n, prefix, n) == 0; }

}  // namespace

TListText DecodeListText(const std::string& bytes) {
  TListText out;
  std::string text;
  if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    out.Encoding = TListEncoding::Utf8Bom;
    // Invalid UTF-8 is converted lossily rather than rejected.
    text = platform::Utf8Lossy(bytes.substr(3));
  } else if (StartsWith(bytes, "\xFF\xFE", 2)) {
    out.Encoding = TListEncoding::Utf16Le;
    text = Utf16ToUtf8Bytes(bytes, 2, false);
  } else if (StartsWith(bytes, "\xFE\xFF", 2)) {
    out.Encoding = TListEncoding::Utf16Be;
    text = Utf16ToUtf8Bytes(bytes, 2, true);
  } else {
    text = platform::AnsiToUtf8(bytes);
  }
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) {
      out.Lines.push_back(text.substr(i));
      break;
    }
    out.Lines.push_back(text.substr(i, e - i));
    // CR LF is one break and a lone CR or LF is one each, so "a\r\rb" gives "a", "", "b"; empty
    // input gives no lines.
    i = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
  }
  return out;
}

std::string EncodeListText(const std::vector<std::string>& lines, TListEncoding encoding) {
  std::string text;
  // Every line, the last one included, gets CR LF, which the decoder reads back without an extra
  // empty line.
  for (const auto& l : lines) text += l + "\r\n";
  switch (encoding) {
    case TListEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + text;
    case TListEncoding::Utf16Le:
    case TListEncoding::Utf16Be: {
      bool be = encoding == TListEncoding::Utf16Be;
      std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
      // Text that fails the strict conversion yields the byte-order mark alone.
      for (char16_t u : platform::Utf8ToUtf16Strict(text).value_or(u"")) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += be ? hi : lo;
        out += be ? lo : hi;
      }
      return out;
    }
    case TListEncoding::Ansi:
    default:
      return platform::Utf8ToAnsi(text);
  }
}

bool SplitListLine(const std::string& line, TListLine& out) {
  size_t a = line.find(',');
  if (a == std::string::npos) return false;
  size_t b = line.find(',', a + 1);
  // Exactly two commas are required: "a.dll,0,AB12" splits, "a,b" and "a,b,c,d" are refused, and
  // empty fields are allowed.
  if (b == std::string::npos || line.find(',', b + 1) != std::string::npos) return false;
  out.Path = line.substr(0, a);
  out.Operation = line.substr(a + 1, b - a - 1);
  out.Crc = line.substr(b + 1);
  return true;
}

}  // namespace shell
