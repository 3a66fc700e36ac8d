// UTF-8 (the program's own text) to and from UTF-16 (the W calls of the
// system). The system's ANSI code page is never used: under a Western
// locale it cannot hold the Chinese status texts, and the paths the user
// chooses may hold any character.
//
// Threads: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lx70 {

// Malformed UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring Widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

}  // namespace lx70
