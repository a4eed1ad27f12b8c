#pragma once
// The "ANSI code page" of the settings and log files. Chinese users' files are GBK unless the
// deployment names another charset. Text inside the program is UTF-8 throughout.
#include <string>
#include <string_view>

namespace platform {

// Charset used when the deployment does not name one.
inline constexpr const char* kDefaultAnsiCodePage = "GBK";

// The charset chosen for this process (set once at start from the deployment settings).
std::string AnsiCodePageName();
void SetAnsiCodePageName(std::string charset);

// A pair of open converters, for callers that convert many small pieces (lines of a file).
class AnsiConverter {
 public:
  explicit AnsiConverter(const std::string& charset = AnsiCodePageName());
  ~AnsiConverter();
  AnsiConverter(const AnsiConverter&) = delete;
  AnsiConverter& operator=(const AnsiConverter&) = delete;
  std::string ToUtf8(std::string_view bytes);
  std::string FromUtf8(std::string_view utf8);

 private:
  void* toUtf8_;
  void* fromUtf8_;
};

// UTF-8 -> charset. A character the charset lacks becomes "?".
std::string Utf8ToAnsi(std::string_view utf8, const std::string& charset = AnsiCodePageName());
// charset -> UTF-8. A byte sequence that is not valid in the charset becomes "?".
std::string AnsiToUtf8(std::string_view bytes, const std::string& charset = AnsiCodePageName());

}  // namespace platform
