/*
 * Round-trips text through the GBK and ISO-8859-1 code pages. An unmapped character, a broken
 * trailing byte and non-UTF-8 input each become "?", and an unknown charset makes AnsiConverter
 * throw.
 */
#include <gtest/gtest.h>

#include "platform/AnsiCodePage.h"

namespace {

TEST(AnsiCodePage, GbkBothWaysAndReplacement) {
  EXPECT_EQ(platform::Utf8ToAnsi("青禾", "GBK"), "\xC7\xE0\xBA\xCC");
  EXPECT_EQ(platform::AnsiToUtf8("\xC7\xE0\xBA\xCC", "GBK"), "青禾");
  EXPECT_EQ(platform::Utf8ToAnsi("a😀b", "GBK"), "a?b");
  EXPECT_EQ(platform::AnsiToUtf8("a\xFF", "GBK"), "a?");  // broken at the end
  EXPECT_EQ(platform::Utf8ToAnsi("a\xE9z", "GBK"), "a?z");  // not UTF-8 on input
  EXPECT_EQ(platform::Utf8ToAnsi("é", "ISO-8859-1"), "\xE9");
  EXPECT_THROW(platform::AnsiConverter("NO-SUCH-CHARSET"), std::runtime_error);
}

}  // namespace
