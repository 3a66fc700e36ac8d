#include "app/command_help.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace lx70 {

std::string_view UpdaterHelpText() {
  return R"(Usage: lx70-updater [--auto [--resume]] [--json | -v | -q] [--spc CODE]
                    [--sticks N] [--wait SECONDS] [DOCUMENT]
       lx70-updater info [--wait SECONDS] [--json]
       lx70-updater nv-backup [--wait SECONDS] FILE
       lx70-updater nv-restore [--wait SECONDS] FILE
       lx70-updater demo [--sticks N]
       lx70-updater --version | --help

Updates the firmware of the LX70 USB modem stick: saves its NV items, writes
the firmware set carried inside the program into its flash and writes the NV
items back. Shows the form in the terminal; without a terminal, or with
--auto, runs the update on its own and prints what happens.

Commands:
  info              find the stick; print its ports, versions and ESN
  nv-backup FILE    save the stick's NV items into FILE
  nv-restore FILE   write the NV items of FILE back into the stick
  demo              a whole update against the simulated stick (--sticks N:
                    N sticks at once)

Options:
  --auto            no form: start the update once the stick is ready, print
                    each status line and box, acknowledge the boxes
  --resume          with --auto: go on with an interrupted update even when
                    no NV backup of the stick is known
  --json            with --auto or info: one JSON object per line (stable,
                    see lx70-updater(1))
  -v, --verbose     with --auto: also every exchange with the stick and its
                    time
  -q, --quiet       with --auto: only the closing summary
  --sticks N        update up to N sticks at once (1 to 8), one line each;
                    with --auto once all N are identified; exit 0 only when
                    every one succeeded
  --spc CODE        the service programming code, six digits (default:
                    LX70_SPC, else 000000); never printed
  --wait SECONDS    give up after SECONDS without a stick (exit 3); info and
                    nv-* wait 10 s, the updater searches on without it
  --version         print the version
  -h, --help        print this help
  DOCUMENT          a document file of eight line records to open

Keys in the form:
  U, Enter          UPDATE (with --sticks: of the chosen line)
  1-8, Up, Down     choose a line (--sticks)
  A                 update every line whose stick is ready (--sticks)
  Ctrl+S            save the line records
  q, Ctrl+C         quit (asks first while an update runs)

Exit status:
  0  the update was successful, or the command succeeded
  1  the update failed or was stopped: the summary on standard error says
     where the stick is, where its NV backup and the action log are, and
     whether running lx70-updater again finishes the update
  2  the start was refused: command line, setting or document not valid
  3  no stick found within --wait
  4  busy: another updater runs on this machine, or another program holds
     the stick's port

Environment:
  LX70_PREFIX       the prefix folder (default
                    ${XDG_DATA_HOME:-$HOME/.local/share}/lx70-updater)
  LX70_SPC          the service programming code
  LX70_TIME_SCALE   factor on every pause and time-out (0.0001 <= x <= 1000)
  LX70_LOCK_DIR     folder of the machine-wide lock (default /run/lock)
  LX70_SYSFS_ROOT, LX70_DEV_ROOT
                    where the device list and device nodes are read (tests)
  LANG, LC_MESSAGES, LC_ALL
                    de_DE gives German texts, anything else English
  NO_COLOR          the form without colours

An interrupted update is resumed by the next run; see lx70-updater(1) for the
update journal, the NV backups and the recovery.
)";
}

std::string UnknownWordText(std::string_view word) {
  std::string text = "no such command or document file: ";
  text += word;
  text += " (commands: ";
  text += kCommandList;
  text += ")";
  return text;
}

bool ParseSeconds(std::string_view option, std::string_view text, double* seconds, std::string* error) {
  const std::string value(text);
  const auto refuse = [&](std::string_view why) {
    *error = std::string(option) + ": " + std::string(why) + ": " + value;
    return false;
  };
  // Plain decimal only: no signs, no hexadecimal, no "inf" or "nan".
  bool digit = false;
  bool point = false;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return refuse("not a number of seconds");
    }
  }
  if (!digit) return refuse("not a number of seconds");
  errno = 0;
  const double parsed = std::strtod(value.c_str(), nullptr);
  if (errno != 0 || !std::isfinite(parsed) || parsed > kMaxWaitSeconds) {
    return refuse("more seconds than can be waited (at most 4000000)");
  }
  *seconds = parsed;
  return true;
}

}  // namespace lx70
