// Text helpers shared by every layer. Texts are UTF-8 byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lx70 {

// printf-style formatting into a std::string, for the updater's fixed message
// formats ("Cannot write #%d NVItem, Since %s" and the like).
// gnu_printf: mingw's plain printf archetype would check against the
// Microsoft runtime's rules, which the updater does not use.
#if defined(__clang__)
#define LX70_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define LX70_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#endif
std::string Format(const char* format, ...) LX70_PRINTF_FORMAT;
#undef LX70_PRINTF_FORMAT

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Hex dump "01 F1 E1 7E" for test failure messages and logs.
std::string HexString(const std::uint8_t* data, std::size_t length);

// The text of a zero-terminated field of a fixed-width buffer (stops at the
// first zero or at the width).
std::string FieldText(const std::uint8_t* field, std::size_t width);

// Writes text into a fixed-width field, zero-terminated and zero-padded;
// returns false (and writes a truncated text) when it does not fit.
bool StoreFieldText(std::uint8_t* field, std::size_t width, std::string_view text);

}  // namespace lx70
