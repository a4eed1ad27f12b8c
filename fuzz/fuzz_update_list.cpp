// UpdateList.txt decoding and line splitting on any bytes, and the round trip of what decodes.
#include <cstdint>
#include <string>

#include "shell/UpdateListText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto text = shell::DecodeListText(bytes);
  for (const auto& line : text.Lines) {
    if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    shell::TListLine l;
    if (shell::SplitListLine(line, l) && (l.Path + "," + l.Operation + "," + l.Crc) != line) __builtin_trap();
  }
  if (text.Encoding != shell::TListEncoding::Ansi) {
    auto again = shell::DecodeListText(shell::EncodeListText(text.Lines, text.Encoding));
    if (again.Lines != text.Lines) __builtin_trap();
  }
  return 0;
}
