// The page-command handler's road from the address text to the entry list, without network:
// the command text after "#", its decryption and parsing, and the entries an update list makes.
#include <cstdint>
#include <string>

#include "common/uAESCommon.h"
#include "shell/uMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  common::TCipherSettings s;
  s.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
  const std::string key = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";
  // The first line is the address; the rest an update list.
  size_t nl = input.find('\n');
  std::string address = input.substr(0, nl);
  std::string list = nl == std::string::npos ? "" : input.substr(nl + 1);
  if (auto text = shell::CommandTextOf(address)) {
    if (text->find('#') != std::string::npos) __builtin_trap();
    (void)shell::DecryptCommand(*text, key, s);
  }
  auto lines = shell::DecodeListText(list).Lines;
  shell::TLocalFileCrc crc{{"a.dll", "352441C2"}};
  try {
    auto entries = shell::BuildUpdateEntries(lines, "/nonexistent-root/", "http://dl.example.cn/erp/", "a.dll;", crc);
    // Every entry stays inside the client folder: no ".." step, no absolute path, no drive.
    for (const auto& e : entries) {
      const std::string& p = e->FilePath;
      if (p.rfind("/nonexistent-root/", 0) != 0 || p.find("/../") != std::string::npos) __builtin_trap();
      std::string rel = e->FileRelativeName;
      for (auto& c : rel)
        if (c == '\\') c = '/';
      if (rel == ".." || rel.rfind("../", 0) == 0 || rel.find("/../") != std::string::npos || rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "/..") == 0 ||
          rel[0] == '/' || rel.find(':') != std::string::npos)
        __builtin_trap();
    }
  } catch (const std::exception&) {
    // a download address the encoder refuses ends the command, as the handler does
  }
  return 0;
}
