#pragma once
// The text form of the update list (UpdateList.txt and the list on the download server): UTF-8
// or UTF-16 (LE or BE) when it begins with that byte-order mark, else the ANSI code page; lines
// end in CR LF, LF or CR. Written back with CR LF after every line in the encoding it came in.
#include <string>
#include <vector>

namespace shell {

enum class TListEncoding { Ansi, Utf8Bom, Utf16Le, Utf16Be };

struct TListText {
  std::vector<std::string> Lines;  // UTF-8
  TListEncoding Encoding = TListEncoding::Ansi;
};

// A final line break does not start another line ("a\r\nb\r\n" is two lines).
TListText DecodeListText(const std::string& bytes);
std::string EncodeListText(const std::vector<std::string>& lines, TListEncoding encoding);

// One line of the list split at every ",": exactly three fields, or false.
struct TListLine {
  std::string Path, Operation, Crc;
};
bool SplitListLine(const std::string& line, TListLine& out);

}  // namespace shell
