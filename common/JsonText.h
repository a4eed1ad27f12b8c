#pragma once
// Compact JSON text: members in their order, no white space, numbers in general format with at
// most 15 significant digits, strings escaped as JSON requires (", \ and control characters)
// while every other character, non-ASCII included, stays as its UTF-8 bytes.
#include <nlohmann/json.hpp>
#include <string>

namespace common {

using Json = nlohmann::ordered_json;

std::string JsonText(const Json& value);
std::string JsonString(const std::string& s);  // the quoted, escaped form of one string
std::string JsonNumber(double v);

// Parses UTF-8 JSON text; nullopt-like: throws nlohmann::json::parse_error on bad text.
Json ParseJson(const std::string& text);

// The text of a member as the callers read it: the content of a string, the digits of a
// number. Throws std::runtime_error naming the member when it is missing or of another kind.
std::string MemberText(const Json& object, const std::string& name);

}  // namespace common
