/*
 * Maps commands to their text names and back through one table indexed by the enumerator's value.
 */
#include "sim/stick_command.h"

#include <array>

namespace lx70 {
namespace {

// The order must follow StickCommand exactly: a swapped pair would compile and make fault scripts
// match the wrong request. A surplus name fails to compile, but a missing one leaves an empty name
// at the end.
constexpr std::array<std::string_view, kStickCommandCount> kNames = {
    "diag.esn",          "diag.versions",     "diag.build",
    "diag.nv-read",      "diag.nv-write",     "diag.offline",
    "diag.reset",        "diag.mode4",        "diag.mode-other",
    "diag.downloader",   "diag.spc",          "diag.5c",
    "diag.query040e",    "diag.download-check", "diag.flag-aa",
    "diag.autorun",      "diag.challenge",    "diag.challenge-answer",
    "diag.subsystem-other", "diag.unknown",   "diag.bad-frame",
    "diag.lxdmg",        "at.gmr",            "at.wdiag-set",
    "at.wdiag-query",    "at.wrst",           "at.wcdrun-f",
    "at.wcdrun-9",       "at.other",          "dmss.nop",
    "dmss.params",       "dmss.write",        "dmss.go",
    "dmss.reset",        "dmss.unknown",      "dmss.bad-frame",
    "stream.hello",      "stream.nop",        "stream.security",
    "stream.partition",  "stream.open",       "stream.write",
    "stream.probe",      "stream.close",      "stream.reset",
    "stream.unknown",    "stream.bad-frame",
};

}  // namespace

std::string_view CommandName(StickCommand command) {
  const auto index = static_cast<std::size_t>(command);
  // A value outside the enumeration gives "?" instead of reading past the table.
  return index < kNames.size() ? kNames[index] : std::string_view("?");
}

// Matches the exact spelling, case included, and leaves *command untouched when no name fits.
bool CommandFromName(std::string_view name, StickCommand* command) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      *command = static_cast<StickCommand>(i);
      return true;
    }
  }
  return false;
}

}  // namespace lx70
