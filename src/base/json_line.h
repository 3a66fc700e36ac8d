// One JSON object on one line, built field by field, for the transcripts
// that programs read (--json). Texts are UTF-8 and pass through as they are,
// with quotes, backslashes and control characters escaped.
//
//   JsonLine("status").Text("time", "2027.1.3 9:5:7").Text("text", "...").Done()
//   -> {"event":"status","time":"2027.1.3 9:5:7","text":"..."}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lx70 {

// text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

class JsonLine {
 public:
  explicit JsonLine(std::string_view event);
  JsonLine& Text(std::string_view name, std::string_view value);
  JsonLine& Number(std::string_view name, std::int64_t value);
  JsonLine& Bool(std::string_view name, bool value);
  JsonLine& Null(std::string_view name);
  JsonLine& Texts(std::string_view name, const std::vector<std::string>& values);
  // The object, without a line feed.
  std::string Done() const { return text_ + "}"; }

 private:
  JsonLine& Name(std::string_view name);
  std::string text_;
};

}  // namespace lx70
