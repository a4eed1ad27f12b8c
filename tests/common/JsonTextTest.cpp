/*
 * Checks the JSON helpers. JsonText writes a value back with no blanks, keeps members in their
 * insertion order and escapes quotes, backslashes and control bytes. JsonNumber keeps at most
 * fifteen significant digits, and MemberText reads a string or number member as text.
 */
#include <gtest/gtest.h>

#include "common/JsonText.h"

namespace {

using common::Json;
using common::JsonText;

TEST(JsonTextTest, CompactOrderedAndEscaped) {
  Json j = common::ParseJson(R"({ "b": "x", "a": [1, 2.5, true, null, {"k": "客户"}], "n": 45292.5 })");
  EXPECT_EQ(JsonText(j), R"({"b":"x","a":[1,2.5,true,null,{"k":"客户"}],"n":45292.5})");
  Json e = Json::object();
  e["UserName"] = "a\"b\\c\r\n\x01";
  EXPECT_EQ(JsonText(e), R"({"UserName":"a\"b\\c\r\n\u0001"})");
  // A value can never add a member: the text parses back to one member with the same value.
  EXPECT_EQ(common::ParseJson(JsonText(e)), e);
}

TEST(JsonTextTest, NumbersInGeneralFormatWithFifteenDigits) {
  EXPECT_EQ(common::JsonNumber(45292.5), "45292.5");
  // Twenty significant digits cut to fifteen give 45292.1234567890, and the trailing zero is
  // dropped.
  EXPECT_EQ(common::JsonNumber(45292.123456789012345), "45292.123456789");
  EXPECT_EQ(common::JsonNumber(1.80), "1.8");
  EXPECT_EQ(common::JsonNumber(4294967295.0), "4294967295");
  EXPECT_EQ(JsonText(Json(12345)), "12345");
}

TEST(JsonTextTest, MemberTextReadsStringsAndNumbers) {
  Json j = common::ParseJson(R"({"s":"1.8","n":1.80,"i":8080,"o":{}})");
  EXPECT_EQ(common::MemberText(j, "s"), "1.8");
  EXPECT_EQ(common::MemberText(j, "n"), "1.8");
  EXPECT_EQ(common::MemberText(j, "i"), "8080");
  // An object member and an absent member both throw, rather than yielding empty text.
  EXPECT_THROW(common::MemberText(j, "o"), std::runtime_error);
  EXPECT_THROW(common::MemberText(j, "missing"), std::runtime_error);
}

}  // namespace
