/*
 * Writes ordered JSON values as compact text, recursing through objects and arrays in member
 * order, and reads single members as text. Integers keep all their digits through to_string.
 * Floating values go through JsonNumber, so non-finite ones become null.
 */
#include "common/JsonText.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace common {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  // NaN and infinity have no JSON form, so they are written as null.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // %.15g keeps at most 15 significant digits and drops trailing zeros: 0.1 gives "0.1" and 2.5e20
  // gives "2.5e+20".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string JsonText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",";
        first = false;
        out += JsonString(it.key()) + ":" + JsonText(it.value());
      }
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) out += (i ? "," : "") + JsonText(value[i]);
      return out + "]";
    }
    case Json::value_t::string: return JsonString(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float: return JsonNumber(value.get<double>());
    default: return "null";
  }
}

Json ParseJson(const std::string& text) { return Json::parse(text); }

std::string MemberText(const Json& object, const std::string& name) {
  if (!object.is_object()) throw std::runtime_error("JSON value is not an object");
  auto it = object.find(name);
  if (it == object.end()) throw std::runtime_error("Member \"" + name + "\" not found");
  if (it->is_string()) return it->get<std::string>();
  // A number comes back as its JSON text, so 42 gives "42" and 1.5 gives "1.5".
  if (it->is_number()) return JsonText(*it);
  throw std::runtime_error("Member \"" + name + "\" is not a string or a number");
}

}  // namespace common
