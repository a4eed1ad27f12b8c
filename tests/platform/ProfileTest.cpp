/*
 * Tests the INI reader and writer. Reads match section and key names regardless of case, trim
 * blanks, strip one pair of matching quotes, take the first of duplicate keys and search every
 * section of that name. Values are cut to 2047 characters. Files are handled in the ANSI code page
 * or as UTF-16LE with a byte order mark, and a write changes only the line it needs, leaving every
 * other byte as it was.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/AnsiCodePage.h"
#include "platform/Profile.h"
#include "tests/support/TempDir.h"

namespace {

using namespace platform;
using testsupport::TempDir;

// Each code unit becomes two bytes, low byte first, after an optional FF FE mark.
std::string Utf16Le(const std::u16string& s, bool bom = true) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(Profile, ReadRules) {
  TempDir dir;
  std::string ini = Utf8ToAnsi(
      "; comment\r\n[Other]\r\nKey=other\r\n[ server ]\r\n  key  =  spaced value  \r\nQuoted=\"  in quotes  \"\r\n"
      "Single='x'\r\nUnbalanced=\"abc\r\nEmpty=\r\nName=张三\r\nKey=second\r\nNoEquals\r\n[SERVER]\r\nLate=1\r\n");
  std::string path = dir.Write("a.ini", ini);
  struct Case {
    const char *section, *key;
    std::optional<std::string> expected;
  } cases[] = {
      {"SERVER", "KEY", "spaced value"},  // case-insensitive, blanks removed, first wins
      {"server", "Quoted", "  in quotes  "},
      {"SERVER", "Single", "x"},
      {"SERVER", "Unbalanced", "\"abc"},
      {"SERVER", "Empty", ""},
      {"SERVER", "Name", "张三"},
      {"SERVER", "Late", "1"},  // a second section of the same name is read too
      {"SERVER", "Missing", std::nullopt},
      {"Other", "key", "other"},
      {"Nowhere", "Key", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadProfileValue(path, c.section, c.key), c.expected) << c.key;
  EXPECT_EQ(GetProfileString(path, "SERVER", "Missing", "def"), "def");
  EXPECT_EQ(GetProfileString(dir / "none.ini", "SERVER", "Key", "def"), "def");
}

TEST(Profile, ValuesAreCutTo2047Characters) {
  TempDir dir;
  std::string longValue(5000, 'v');
  // Cn first holds 3000 ASCII letters (3000 / 3 * 3 is 3000). It is then overwritten with 3000
  // Chinese characters, so the cut counts characters: 2047 of them, 6141 UTF-8 bytes.
  std::string path = dir.Write("a.ini", "[S]\nK=" + longValue + "\nCn=" + Utf8ToAnsi(std::string(3000 / 3 * 3, 'a')) + "\n");
  EXPECT_EQ(ReadProfileValue(path, "S", "K")->size(), 2047u);
  std::string chinese;
  for (int i = 0; i < 3000; ++i) chinese += "账";
  WriteProfileString(path, "S", "Cn", chinese);
  auto v = ReadProfileValue(path, "S", "Cn");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 2047u * 3);  // 2047 characters of 3 UTF-8 bytes each
}

TEST(Profile, Utf16LittleEndianFiles) {
  TempDir dir;
  std::string path = dir.Write("u.ini", Utf16Le(u"[SERVER]\r\nCloudUserName= 李四 \r\nOther=1\r\n"));
  EXPECT_EQ(ReadProfileValue(path, "SERVER", "CloudUserName"), "李四");
  // Adding a key keeps the UTF-16LE encoding and its mark, and the blanks around the existing
  // value stay on disk although reads trim them.
  WriteProfileString(path, "SERVER", "SERVERPORT", "端口");
  EXPECT_EQ(dir.Read("u.ini"), Utf16Le(u"[SERVER]\r\nCloudUserName= 李四 \r\nOther=1\r\nSERVERPORT=端口\r\n"));
  // An odd final byte is ignored.
  std::string odd = dir.Write("odd.ini", Utf16Le(u"[S]\r\nK=v") + "\x41");
  EXPECT_EQ(ReadProfileValue(odd, "S", "K"), "v");
}

TEST(Profile, WriteKeepsEveryOtherLine) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"new file", "", "[SERVER]\r\nSERVERPORT=8080\r\n"},
      {"replace value, keep odd lines", "; note\n[server]\n  serverport = 1 ;x\nA=b\r\n\r\n[Other]\rX=1",
       "; note\n[server]\nSERVERPORT=8080\nA=b\r\n\r\n[Other]\rX=1"},
      {"add key after the last line of the section", "[SERVER]\r\nA=1\r\n\r\n[Other]\r\nX=1\r\n",
       "[SERVER]\r\nA=1\r\nSERVERPORT=8080\r\n\r\n[Other]\r\nX=1\r\n"},
      {"add section at the end", "[Other]\r\nX=1", "[Other]\r\nX=1\r\n[SERVER]\r\nSERVERPORT=8080\r\n"},
      {"section is last line without break", "[SERVER]", "[SERVER]\r\nSERVERPORT=8080"},
  };
  // The expected texts show the writer keeps each line's own break (LF, CR LF or a lone CR) and
  // rewrites a matched key in the given spelling, dropping its trailing ";x". A new key goes after
  // the section's last non-blank line, and a missing section is added at the end. A last line
  // without a break stays without one.
  for (const auto& c : cases) {
    std::string path = dir / "w.ini";
    if (c.before.empty()) std::remove(path.c_str()); else dir.Write("w.ini", c.before);
    WriteProfileString(path, "SERVER", "SERVERPORT", "8080");
    EXPECT_EQ(dir.Read("w.ini"), c.after) << c.name;
    EXPECT_EQ(ReadProfileValue(path, "SERVER", "SERVERPORT"), "8080") << c.name;
  }
}

TEST(Profile, WriteInAnsiCodePageAndFailure) {
  TempDir dir;
  std::string path = dir / "c.ini";
  WriteProfileString(path, "SERVER", "CloudUserName", "王五");
  // The value is stored in code-page bytes, not UTF-8; an emoji with no mapping reads back as "?".
  EXPECT_EQ(dir.Read("c.ini"), "[SERVER]\r\nCloudUserName=\xCD\xF5\xCE\xE5\r\n");
  WriteProfileString(path, "SERVER", "Emoji", "a😀b");
  EXPECT_EQ(ReadProfileValue(path, "SERVER", "Emoji"), "a?b");

  dir.Write("file", "x");
  try {
    // The folder part is a plain file, so the write fails with a message naming the full path.
    WriteProfileString(dir / "file/c.ini", "SERVER", "K", "v");
    FAIL();
  } catch (const ProfileWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir / "file/c.ini");
  }
}

TEST(Profile, JunkNeverCrashesOrHangs) {
  TempDir dir;
  // A fixed seed keeps the 50 random inputs the same on every run.
  std::mt19937 rng(7);
  std::vector<std::string> inputs = {std::string(4 << 20, 'x'), "[SERVER\nK=\"\n", "\xFF\xFE\x00", "\xFF\xFE[\0S\0",
                                     "[SERVER]\nK=" + std::string(3 << 20, '"') + "\n", std::string(1 << 20, '\n')};
  for (int i = 0; i < 50; ++i) {
    std::string junk(static_cast<size_t>(rng() % 5000), '\0');
    for (auto& c : junk) c = static_cast<char>(rng());
    inputs.push_back("[SERVER]\n" + junk);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& in = inputs[i];
    std::string path = dir.Write("junk.ini", in);
    (void)ReadProfileValue(path, "SERVER", "K");
    (void)ReadProfileSection(path, "SERVER");
    EXPECT_NO_THROW(WriteProfileString(path, "SERVER", "K", "v"));
    EXPECT_EQ(ReadProfileValue(path, "SERVER", "K"), "v");
  }
}

}  // namespace
