// The updater's command line as the user reads it: the help text (written
// in the style of the manual page), the words for values that are not
// valid, and the check of a number of seconds.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lx70 {

// lx70-updater --help: usage, commands, options, keys of the form, exit
// codes, environment; no line wider than 80 columns.
std::string_view UpdaterHelpText();

// The commands the updater knows besides a document file.
inline constexpr std::string_view kCommandList = "info, nv-backup, nv-restore, demo";

// "no such command or document file: inof (commands: info, nv-backup, ...)".
std::string UnknownWordText(std::string_view word);

// Longest --wait the clock can time (about 49 days of milliseconds).
inline constexpr double kMaxWaitSeconds = 4000000.0;

// A number of seconds as the user writes it: decimal, at least 0, at most
// kMaxWaitSeconds. false with *error in words ("--wait: not a number of
// seconds: abc") otherwise.
bool ParseSeconds(std::string_view option, std::string_view text, double* seconds, std::string* error);

}  // namespace lx70
