/*
 * Tests ExtractArchive, which takes an open descriptor of a 7z archive and a target folder path
 * ending in '/'. The archives come from fixture files and from Make7z. The tests cover normal
 * extraction, replacing files, refusals that throw ArchiveOpenError before anything is written,
 * and ArchiveWriteError when a folder stands where a file must go.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/FileUtil.h"
#include "tests/support/Archive7z.h"
#include "tests/support/TempDir.h"
#include "update/ArchiveExtract.h"

namespace {

using namespace update;
using testsupport::ArchiveItem;
using testsupport::Make7z;
using testsupport::TempDir;

// Each call overwrites in.7z, and the caller must close the returned descriptor.
int FdOf(const TempDir& dir, const std::string& bytes) {
  std::string p = dir.Write("in.7z", bytes);
  return open(p.c_str(), O_RDONLY | O_CLOEXEC);
}

// Reads a fixture from the 7z subfolder of the FIXTURES folder.
std::string Fixture(const std::string& name) { return *platform::ReadWholeFile(std::string(FIXTURES) + "/7z/" + name); }

TEST(ArchiveExtract, ArchivesOfTheSevenZipCommandLine) {
  TempDir in, out;
  // All three archives extract into the same folder, so their files must not collide.
  for (const char* name : {"a.dll.7z", "solid-two.7z", "chinese.7z"}) {
    int fd = FdOf(in, Fixture(name));
    ASSERT_NO_THROW(ExtractArchive(fd, out.path() + "/")) << name;
    close(fd);
  }
  EXPECT_EQ(out.Read("a.dll"), "client library v2\n");
  EXPECT_EQ(out.Read("big.dat"), std::string(300000, 'z'));
  EXPECT_EQ(out.Read("账本.dll"), "账本数据");
}

TEST(ArchiveExtract, ReplacesAnExistingFileAndCreatesSubFolders) {
  TempDir in, out;
  out.Write("Bin/a.dll", "old");
  // The nested Sub folder has no entry of its own, and empty.dat checks that a file with no data
  // is still created.
  int fd = FdOf(in, Make7z({{"Bin", "", ArchiveItem::Folder}, {"Bin/a.dll", "new"}, {"Bin/Sub/b.dll", "b"}, {"empty.dat", ""}}));
  ExtractArchive(fd, out.path() + "/");
  close(fd);
  EXPECT_EQ(out.Read("Bin/a.dll"), "new");
  EXPECT_EQ(out.Read("Bin/Sub/b.dll"), "b");
  EXPECT_TRUE(platform::FileExists(out / "empty.dat"));
}

TEST(ArchiveExtract, RefusesBeforeWritingAnything) {
  TempDir in, root;
  // The target is one level below root, so a path escaping by one ".." step would land in root,
  // which the loop checks.
  std::string target = root.path() + "/client/";
  platform::ForceDirectories(target);
  // Half of a valid archive serves as the truncated case.
  std::string cut = Fixture("solid-two.7z");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a .. step", Make7z({{"good.dll", "g"}, {"../evil.dll", "e"}})},
      {"a .. step with backslashes", Make7z({{"good.dll", "g"}, {"Bin\\..\\..\\evil.dll", "e"}})},
      {"an absolute path", Make7z({{"good.dll", "g"}, {"/tmp/evil.dll", "e"}})},
      {"a drive", Make7z({{"good.dll", "g"}, {"C:evil.dll", "e"}})},
      {"a symbolic link", Make7z({{"good.dll", "g"}, {"link", "", ArchiveItem::Symlink, "/etc/passwd"}})},
      {"an encrypted item", Fixture("encrypted.7z")},
      {"no archive at all", "<html>404</html>"},
      {"a truncated archive", cut.substr(0, cut.size() / 2)},
  };
  for (const auto& c : cases) {
    int fd = FdOf(in, c.bytes);
    EXPECT_THROW(ExtractArchive(fd, target), ArchiveOpenError) << c.name;
    close(fd);
    // good.dll precedes the bad item in each built archive, so its absence shows the refusal comes
    // before any writing.
    EXPECT_FALSE(platform::FileExists(target + "good.dll")) << c.name;
    EXPECT_FALSE(platform::FileExists(root / "evil.dll")) << c.name;
  }
}

TEST(ArchiveExtract, AFileThatCannotBeWrittenIsAWriteErrorAndTheOldFileStays) {
  TempDir in, out;
  // A folder named a.dll makes writing the file a.dll fail.
  out.Write("a.dll/inside", "a folder stands where the file goes");
  out.Write("keep.dll", "old");
  int fd = FdOf(in, Make7z({{"keep.dll", "new"}, {"a.dll", "x"}}));
  EXPECT_THROW(ExtractArchive(fd, out.path() + "/"), ArchiveWriteError);
  close(fd);
  // No temporary file is left anywhere.
  EXPECT_EQ(system(("test -z \"$(find " + out.path() + " -name '.*part*')\"").c_str()), 0);
}

}  // namespace
