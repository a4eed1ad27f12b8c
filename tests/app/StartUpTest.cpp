/*
 * Checks the start-up helpers: the query-edition argument, the two window titles, removal of
 * leftover update files and the per-path single-instance lock.
 */
#include <gtest/gtest.h>

#include "app/StartUp.h"
#include "platform/InstanceLock.h"
#include "platform/FileUtil.h"
#include "tests/support/TempDir.h"

namespace {

TEST(StartUp, FirstArgumentSelectsTheQueryEdition) {
  struct Case {
    const char* arg;
    bool query;
  } cases[] = {{"/Q", true}, {"Q", true}, {" q ", true}, {"\tq\n", true}, {"/q", true},
               {"-q", false}, {"/query", false}, {"q1", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(app::IsQueryEditionArgument(c.arg), c.query) << (c.arg ? c.arg : "(none)");
  EXPECT_EQ(app::ApplicationTitle(true), "青禾云商账查询版");
  EXPECT_EQ(app::ApplicationTitle(false), "青禾云商账");
}

TEST(StartUp, LeftoversAreRemovedButNotFolders) {
  testsupport::TempDir dir;
  dir.Write("old.tmp", "x");
  dir.Write("update.bat", "x");
  dir.Write("update.tmp/inside", "a folder of that name does not count");
  // keep.tmp shows that only certain names are removed, not every .tmp file.
  dir.Write("keep.tmp", "x");
  app::RemoveLeftovers(dir.path() + "/");
  EXPECT_FALSE(platform::FileExists(dir / "old.tmp"));
  EXPECT_FALSE(platform::FileExists(dir / "update.bat"));
  EXPECT_TRUE(platform::DirectoryExists(dir / "update.tmp"));
  EXPECT_TRUE(platform::FileExists(dir / "keep.tmp"));
}

TEST(StartUp, OneInstancePerExecutablePath) {
  testsupport::TempDir dir;
  const std::string a = dir / "a/TorvelVuzovAVI", b = dir / "b/TorvelVuzovAVI";
  platform::InstanceLock first(a);
  ASSERT_TRUE(first.held());
  // The lock is tied to the executable path. A second lock on the same path reports it taken,
  // another path is free, and Release frees the path again.
  platform::InstanceLock second(a);
  EXPECT_TRUE(second.takenByAnother());
  platform::InstanceLock other(b);
  EXPECT_TRUE(other.held());
  first.Release();
  platform::InstanceLock third(a);
  EXPECT_TRUE(third.held());
}

}  // namespace
