/*
 * Checks the CRC-32 text of files: eight upper-case hex digits and the standard check value
 * CBF43926 for "123456789". A missing path or a folder gives nullopt. A file over 600 KiB, read in
 * blocks, gives the same CRC as the whole buffer.
 */
#include <gtest/gtest.h>

#include "common/FileCrc.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileCrc, TextOfKnownContents) {
  testsupport::TempDir dir;
  EXPECT_EQ(common::FileCrcText(dir.Write("empty", "")), "00000000");
  EXPECT_EQ(common::FileCrcText(dir.Write("abc", "abc")), "352441C2");
  EXPECT_EQ(common::FileCrcText(dir.Write("nine", "123456789")), "CBF43926");
  // Larger than one read block: the blocks chain into the CRC of the whole.
  std::string big(600 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  EXPECT_EQ(common::FileCrcText(dir.Write("big", big)), common::CrcText(common::Crc32(big)));
  EXPECT_EQ(common::FileCrcText(dir / "missing"), std::nullopt);
  EXPECT_EQ(common::FileCrcText(dir.path()), std::nullopt);
  EXPECT_EQ(common::CrcText(0x1A), "0000001A");
}

}  // namespace
