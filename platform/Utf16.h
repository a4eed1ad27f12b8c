#pragma once
// UTF-8 <-> UTF-16 conversion. The settings files may be UTF-16 LE, and the cipher's padding
// rule counts UTF-16 code units, so both directions are needed next to the UTF-8 we keep inside.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Strict: nullopt for overlong forms, surrogates, code points above U+10FFFF, truncated sequences.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);

// Lenient: an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 code units the valid UTF-8 text takes.
size_t Utf16Length(std::string_view validUtf8);

bool IsValidUtf8(std::string_view s);

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string Utf8Lossy(std::string_view s);

// The first `units` UTF-16 code units of a valid UTF-8 text, as UTF-8; a surrogate pair cut in
// half leaves U+FFFD in its place.
std::string Utf8PrefixOfUnits(std::string_view validUtf8, size_t units);

}  // namespace platform
