#include "base/json_line.h"

#include <cstdio>

namespace lx70 {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

JsonLine::JsonLine(std::string_view event) : text_("{\"event\":" + JsonString(event)) {}

JsonLine& JsonLine::Name(std::string_view name) {
  text_ += ',';
  text_ += JsonString(name);
  text_ += ':';
  return *this;
}

JsonLine& JsonLine::Text(std::string_view name, std::string_view value) {
  Name(name);
  text_ += JsonString(value);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view name, std::int64_t value) {
  Name(name);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Null(std::string_view name) {
  Name(name);
  text_ += "null";
  return *this;
}

JsonLine& JsonLine::Texts(std::string_view name, const std::vector<std::string>& values) {
  Name(name);
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += JsonString(values[i]);
  }
  text_ += ']';
  return *this;
}

}  // namespace lx70
