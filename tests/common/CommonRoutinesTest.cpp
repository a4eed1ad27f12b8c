/*
 * Checks the shared routines: reading and writing the settings file, random keys, time stamps,
 * case-insensitive replacement and number formatting.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "common/uCommon.h"
#include "platform/AnsiCodePage.h"
#include "tests/support/TempDir.h"

namespace {

using namespace common;
using testsupport::TempDir;

TEST(Settings, MissingFileGivesEmptyTextEvenWithDefault) {
  TempDir dir;
  // A missing file gives "" whatever the default. The default applies only when the file exists
  // and lacks the key.
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudUserName", "fallback"), "");
  dir.Write(kConfigFile, "[SERVER]\r\nOther=1\r\n");
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudUserName", "fallback"), "fallback");
}

TEST(Settings, ValuesAsTheSettingsFilesHoldThem) {
  TempDir dir;
  // The file is written in the ANSI code page and read back as UTF-8. Section and key names match
  // in any letter case, values are trimmed and quotes are dropped. An empty value stays empty
  // instead of taking the default.
  dir.Write(kConfigFile, platform::Utf8ToAnsi("[server]\r\ncloudtester=  T  \r\nCloudExcludeFile=\r\n"
                                              "CloudUserName=\"张三\"\r\n"));
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudTester", ""), "T");
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudExcludeFile", "x"), "");
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudUserName", ""), "张三");
  // A change takes effect at the next read.
  dir.Write(kConfigFile, "[SERVER]\nCloudTester=F\n");
  EXPECT_EQ(ReadSettingsFile(dir.path(), kConfigFile, "CloudTester", ""), "F");
}

TEST(Settings, WriteFailureNamesTheFile) {
  TempDir dir;
  dir.Write("not-a-folder", "x");
  const std::string path = dir / "not-a-folder/CONFIG.INI";
  try {
    WriteSettingsValue(path, "SERVERPORT", "8080");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

TEST(RandomKey, LengthAlphabetAndThreads) {
  // The key has one character more than asked for, and no characters for a negative count.
  EXPECT_EQ(MakeRandomKey(-1), "");
  EXPECT_EQ(MakeRandomKey(0).size(), 1u);
  EXPECT_EQ(MakeRandomKey(4).size(), 5u);
  EXPECT_EQ(MakeRandomKey(8).size(), 9u);
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i)
    for (char c : MakeRandomKey(8)) seen.insert(c);
  // 2000 keys of 9 characters, 18000 in all, are enough to meet all 62 letters and digits.
  EXPECT_EQ(seen.size(), 62u);
  for (char c : seen) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));

  // Callers on several threads at once get keys of their own.
  std::set<std::string> keys;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto k = MakeRandomKey(8);
        std::lock_guard g(m);
        keys.insert(k);
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 500 keys, all distinct.
  EXPECT_EQ(keys.size(), 2000u);
}

TEST(TimeStamp, SeventeenDigits) {
  EXPECT_TRUE(std::regex_match(MakeTimeStamp(), std::regex("20[0-9]{2}(0[1-9]|1[0-2])[0-3][0-9][0-2][0-9][0-5][0-9][0-5][0-9][0-9]{3}")));
}

TEST(ReplaceAll, IgnoresCaseAndDoesNotRescan) {
  struct Case {
    const char *text, *pattern, *replacement, *expected;
  } cases[] = {
      {"a+B+b", "b", "x", "a+x+x"},
      {"a+b", "+", "%2B", "a%2Bb"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "", "x", "abc"},
      {"青禾ABC青禾", "abc", "-", "青禾-青禾"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAllText(c.text, c.pattern, c.replacement), c.expected) << c.text;
}

TEST(FormatNumberTest, DecimalPattern) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {{0, "0.00"}, {100.0 / 3, "33.33"}, {200.0 / 3, "66.67"}, {100, "100.00"},
               {3.125, "3.13"}, {0.005, "0.01"}, {12.5, "12.50"}, {99.999, "100.00"}, {-1.5, "-1.50"}};
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(PercentPattern, c.value), c.expected) << c.value;
  // 2.5 gives 3, so halves are not rounded to even.
  EXPECT_EQ(FormatNumber("0", 2.5), "3");
}

}  // namespace
