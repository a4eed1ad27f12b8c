/*
 * Checks how SetBrowserEmulation chooses the value it writes for an executable name from the
 * installed browser version. Each test uses a file-backed registry in a temporary folder. The
 * tests cover the version-to-value table, the Wow64 key path and failures that must not escape.
 * They also check that two processes writing one hive keep each other's values.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/uCloundLoginCommon.h"
#include "platform/Registry.h"
#include "tests/support/TempDir.h"

namespace {

using namespace app;
using platform::FileRegistry;
using testsupport::TempDir;

TEST(BrowserEmulation, ValueByInstalledVersion) {
  struct Case {
    std::optional<std::string> svcVersion, version;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"11.0.9600.19596", "9.11.9600.19596", 11001},
      {std::nullopt, "8.0.6001.18702", 8000},
      {std::nullopt, "9.11.19041.0", 9000},
      {"10.0.1", std::nullopt, 10000},
      {"11", std::nullopt, 7000},  // no "." at all
      {"x.1", std::nullopt, 7000},
      {"7.0", std::nullopt, 7000},
      {"12.0.1", std::nullopt, std::nullopt},
  };
  // A fresh hive for each case, so no value carries over. Where both version values exist,
  // svcVersion decides: the first case gives 11001 from "11.0.9600..." although Version starts
  // with 9. A major with no "." or no digits gives 7000. Major 12 leaves the value unwritten,
  // though the key is still created.
  for (const auto& c : cases) {
    TempDir dir;
    FileRegistry reg(dir / "registry.ini");
    if (c.svcVersion) reg.WriteText(kVersionKey, "svcVersion", *c.svcVersion);
    if (c.version) reg.WriteText(kVersionKey, "Version", *c.version);
    EXPECT_TRUE(SetBrowserEmulation(reg, "TorvelVuzovAVI", false));
    EXPECT_TRUE(reg.KeyExists(kEmulationKey));
    EXPECT_EQ(reg.ReadDword(kEmulationKey, "TorvelVuzovAVI"), c.expected) << c.svcVersion.value_or("-");
  }
}

TEST(BrowserEmulation, NoVersionKeyAndKeyCase) {
  TempDir dir;
  FileRegistry reg(dir / "registry.ini");
  SetBrowserEmulation(reg, "TorvelVuzovAVI", false);
  // With no version key at all, the value falls back to 7000.
  EXPECT_EQ(reg.ReadDword(kEmulationKey, "TorvelVuzovAVI"), 7000u);
  // Key paths without regard to letter case.
  EXPECT_EQ(reg.ReadDword("software\\microsoft\\internet explorer\\main\\featurecontrol\\feature_browser_emulation",
                          "TorvelVuzovAVI"),
            7000u);
}

TEST(BrowserEmulation, MajorTwelveKeepsAnExistingValueAndRenamesAddValues) {
  TempDir dir;
  FileRegistry reg(dir / "registry.ini");
  reg.WriteDword(kEmulationKey, "TorvelVuzovAVI", 9000);
  reg.WriteText(kVersionKey, "svcVersion", "12.0");
  // Major 12 does not overwrite the 9000 already there. Once the version reads 11 again the value
  // follows, and a second executable name gets its own value.
  SetBrowserEmulation(reg, "TorvelVuzovAVI", false);
  EXPECT_EQ(reg.ReadDword(kEmulationKey, "TorvelVuzovAVI"), 9000u);
  reg.WriteText(kVersionKey, "svcVersion", "11.0.1");
  SetBrowserEmulation(reg, "TorvelVuzovAVI", false);
  SetBrowserEmulation(reg, "Renamed", false);
  EXPECT_EQ(reg.ReadDword(kEmulationKey, "TorvelVuzovAVI"), 11001u);
  EXPECT_EQ(reg.ReadDword(kEmulationKey, "Renamed"), 11001u);
}

TEST(BrowserEmulation, Wow64PathAndFailuresAreSwallowed) {
  TempDir dir;
  FileRegistry reg(dir / "registry.ini");
  SetBrowserEmulation(reg, "TorvelVuzovAVI", true);
  EXPECT_EQ(reg.ReadDword(kEmulationKeyWow64, "TorvelVuzovAVI"), 7000u);
  EXPECT_FALSE(reg.KeyExists(kEmulationKey));
  EXPECT_EQ(IsWow64(), false);  // a 64-bit build never is

  // A version value that is no text, and a hive that cannot be written: nothing thrown.
  reg.WriteDword(kVersionKey, "svcVersion", 11);
  // Both calls still return true, so the caller cannot tell them from a write that worked.
  EXPECT_TRUE(SetBrowserEmulation(reg, "Other", false));
  dir.Write("file", "x");
  FileRegistry broken(dir / "file/registry.ini");
  EXPECT_TRUE(SetBrowserEmulation(broken, "TorvelVuzovAVI", false));
}

TEST(Registry, TwoProcessesNeverLoseEachOthersValues) {
  TempDir dir;
  const std::string hive = dir / "registry.ini";
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      FileRegistry reg(hive);
      // Each child writes 40 values under its own names. It leaves with _exit, which skips atexit
      // handlers and static destructors, so the child does not run the test framework's teardown.
      // All 80 values must be readable afterwards.
      for (int i = 0; i < 40; ++i) reg.WriteDword(kEmulationKey, "p" + std::to_string(p) + "_" + std::to_string(i), static_cast<uint32_t>(i));
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    EXPECT_EQ(status, 0);
  }
  FileRegistry reg(hive);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(reg.ReadDword(kEmulationKey, "p" + std::to_string(p) + "_" + std::to_string(i)), static_cast<uint32_t>(i));
}

}  // namespace
