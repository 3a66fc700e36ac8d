// A layer's user texts as one table: each text has a named id (an enum of
// the layer's) and its English and German forms, and the code asks for a
// text by its id and the view's language flag. Texts that carry values hold
// printf-style placeholders, the same ones in the same order in every
// language (a test of the tables checks that, and that no form is empty and
// every id is used).
//
// Each layer's header declares its enum, its table in the enum's order and
// an InLanguage(id, german) overload over it; TextIn and FormatIn below find
// that overload by the id's type.
//
// Threads: constant data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace lx70 {

struct TextForms {
  std::string_view english;
  std::string_view german;
};

template <typename Id>
struct TextRow {
  Id id;
  TextForms forms;
};

// Row i holds the id of value i, so a lookup is an index.
template <typename Id, std::size_t N>
constexpr bool InIdOrder(const std::array<TextRow<Id>, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].id) != i) return false;
  }
  return true;
}

// The form of id in the language; empty for an id the table lacks (the
// table test fails on that).
template <typename Id, std::size_t N>
constexpr std::string_view FormIn(const std::array<TextRow<Id>, N>& table, Id id, bool german) {
  const auto i = static_cast<std::size_t>(id);
  if (i >= N) return {};
  return german ? table[i].forms.german : table[i].forms.english;
}

// The text of id as a std::string.
template <typename Id>
std::string TextIn(Id id, bool german) {
  return std::string(InLanguage(id, german));
}

// The text of id with its placeholders filled in, printf-style. Only
// numbers and C strings go through the variable arguments.
template <typename Id, typename... Args>
std::string FormatIn(Id id, bool german, Args... args) {
  static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args>) && ...),
                "pass numbers and C strings (c_str()) to a text's placeholders");
  const std::string format(InLanguage(id, german));
  return Format(format.c_str(), args...);
}

}  // namespace lx70
