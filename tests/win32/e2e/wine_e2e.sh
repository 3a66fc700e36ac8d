#!/bin/sh
# End-to-end tests of LX70Updater.exe under Wine (run by ctest of the
# Windows build inside a Wine session, tools/wine/wine-session):
#
#   wine_e2e.sh MODE BIN_DIR STICK_SIM IMAGE_SET OUTPUT_DIR
#
#   update       a whole update against lx70-stick-sim --wine-prefix: the
#                driver presses UPDATE and answers the closing box; the
#                status line, the updater's exit code 0 and the stick's
#                verdict must all say success; a picture of the form is
#                kept in OUTPUT_DIR
#   dpi          the form at 96 and at 144 DPI (the prefix's LogPixels, in a
#                prefix of its own beside PREFIX): each control's text fits
#                it, in English and in German, the form is per-monitor DPI
#                aware and half as large
#                again at 144; the pictures are kept in OUTPUT_DIR
#   second-copy  a second copy shows its box and ends with exit code 0
#   german       LC_ALL=de_DE.UTF-8 gives the German texts
#   sticks       two simulated sticks at once through the form's list of
#                lines: both rows ready, "Update all" pressed, both rows
#                passed, the frame closed with exit code 0, and each stick's
#                verdict good
#   serial       the serial channel's cases of lx70_win32_tests.exe (path in
#                $LX70_WIN32_TESTS) against the stick's DIAG port
#   install      the installer's cycle: the older package ($LX70_MSI_OLDER)
#                installed silently, replaced by the newer one ($LX70_MSI),
#                the installed program's version resource read back and its
#                signature checked ($LX70_SIGN_CA_FILE), a whole update run
#                from the installed program, then uninstalled: neither the
#                program, its shortcut nor an uninstall entry is left
#
# Exit 77 (skipped) when the Linux build's lx70-stick-sim is missing.
set -u
[ $# -eq 5 ] || { echo "usage: $0 MODE BIN_DIR STICK_SIM IMAGE_SET OUTPUT_DIR" >&2; exit 2; }
mode=$1 bin=$2 sim=$3 image_set=$4 out=$5
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "no Wine session: run through tools/wine/wine-session" >&2
  exit 1
fi
wine=${LX70_WINE64:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
export LX70_TIME_SCALE=${LX70_TIME_SCALE:-0.02}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/lx70-wine-e2e.XXXXXX") || exit 1
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAILED: $*"
  for f in "$out"/*.log; do [ -f "$f" ] && { echo "---- $f"; tail -n 40 "$f"; }; done
  exit 1
}

# Starts the updater in the background (in the work folder, so its action
# logs stay there); its exit code lands in $work/$1.rc. $updater and
# $updater_dir choose another copy of the program and its start folder.
updater=$bin/LX70Updater.exe
updater_dir=$work
start_updater() {
  name=$1
  shift
  (cd "$updater_dir" && env "$@" timeout 1200 "$wine" "$updater" </dev/null >"$out/$name.log" 2>&1; echo $? >"$work/$name.rc") &
  pids="$pids $!"
}

# Waits up to $2 seconds for the updater $1 to end; prints its exit code.
updater_code() {
  i=0
  while [ ! -s "$work/$1.rc" ] && [ $i -lt $(($2 * 10)) ]; do sleep 0.1; i=$((i + 1)); done
  cat "$work/$1.rc" 2>/dev/null || echo "none"
}

# Runs the driver in the background and waits for it, so that a signal
# (ctest's time-out) reaches the traps at once; its output goes to
# $out/driver.log and to our own output.
driver() {
  "$wine" "$bin/lx70-wine-driver.exe" "$@" </dev/null >"$out/driver.log" 2>&1 &
  driver_pid=$!
  pids="$pids $driver_pid"
  wait "$driver_pid"
  driver_status=$?
  cat "$out/driver.log"
  return $driver_status
}

# Starts the simulated stick shown in the Wine prefix and waits for its ports.
start_stick() {
  [ -x "$sim" ] || { echo "skipped: $sim is not built (the Linux build's simulated stick)"; exit 77; }
  timeout 1200 "$sim" --prefix "$work/sim-prefix" --wine-prefix "$WINEPREFIX" --wine-helper "$bin/lx70-wine-registry.exe" \
    --image-set "$image_set" --report "$work/verdict.json" --updates 1 --sticks "${sticks:-1}" </dev/null >"$out/sim.log" 2>&1 &
  sim_pid=$!
  pids="$pids $sim_pid"
  i=0
  while ! grep -q "^\(\[stick ${sticks:-1}\] \)\?ports " "$out/sim.log" 2>/dev/null; do
    kill -0 "$sim_pid" 2>/dev/null || fail "lx70-stick-sim ended early"
    [ $i -lt 600 ] || fail "lx70-stick-sim published no ports"
    sleep 0.1
    i=$((i + 1))
  done
}

# A whole update against the simulated stick, the driver pressing UPDATE;
# the status line, the updater's exit code 0 and the stick's verdict must
# all say success.
whole_update() {
  start_stick
  start_updater updater
  driver update "Z:$out/form.bmp" 900
  driver_code=$(grep -c "driver: updater ended with exit code 0" "$out/driver.log")
  code=$(updater_code updater 60)
  [ "$code" = 0 ] || fail "LX70Updater.exe ended with $code"
  [ "$driver_code" = 1 ] && grep -q '^driver: status "The update was successful."' "$out/driver.log" ||
    fail "the driver did not see a successful update"
  i=0
  while kill -0 "$sim_pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$work/verdict.json" ] || fail "the stick wrote no verdict"
  cp "$work/verdict.json" "$out/verdict.json"
  grep -q '"passed": true' "$work/verdict.json" || fail "the stick's verdict: $(cat "$work/verdict.json")"
  if command -v convert >/dev/null && [ -f "$out/form.bmp" ]; then convert "$out/form.bmp" "$out/form.png" && rm -f "$out/form.bmp"; fi
}

# The Windows form of a host path (drive Z: is /).
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# msiexec with its arguments, silent; its exit code.
msiexec() {
  "$wine" msiexec "$@" /qn </dev/null >>"$out/msiexec.log" 2>&1
}

product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }

uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
# The uninstall entries of both registry views, as "reg query /s" lists them.
uninstall_entries() {
  for key in "$uninstall_key" "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"; do
    "$wine" reg query "$key" /s </dev/null 2>/dev/null | tr -d '\r'
  done
}
# The value $2 of product $1's uninstall entry, empty when there is none.
uninstall_value() {
  "$wine" reg query "$uninstall_key\\$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# Where Windows Installer puts the shortcut of a per-machine package: the
# common Start menu; Wine's msi puts it into the user's.
shortcuts() {
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
       "$WINEPREFIX/drive_c/users" -name "LX70 Updater.lnk" 2>/dev/null
}

case $mode in
serial)
  start_stick
  port=$(sed -n 's/^ports COM\([0-9]*\) (diag).*/\1/p' "$out/sim.log" | head -n 1)
  [ -n "$port" ] || fail "no DIAG port in the stick's first line"
  LX70_TEST_DIAG_PORT=$port timeout 300 "$wine" "${LX70_WIN32_TESTS:?}" --gtest_filter='Win32SerialOverPty.*' \
    </dev/null >"$out/serial.log" 2>&1
  cat "$out/serial.log"
  grep -q '^\[  PASSED  \] 3 tests' "$out/serial.log" || fail "the serial cases did not all pass"
  ;;
update)
  whole_update
  echo "whole update under Wine: passed; the form's picture is in $out"
  ;;
sticks)
  sticks=2
  start_stick
  (cd "$updater_dir" && timeout 1200 "$wine" "$updater" --sticks 2 </dev/null >"$out/updater.log" 2>&1; echo $? >"$work/updater.rc") &
  pids="$pids $!"
  driver row 0 "Ready to start update." 300 || fail "line 1 never ready"
  driver row 1 "Ready to start update." 300 || fail "line 2 never ready"
  driver press 2051 60 || fail "no Update all"
  driver row 0 "passed" 900 || fail "line 1 did not pass"
  driver row 1 "passed" 900 || fail "line 2 did not pass"
  driver close 120 || fail "the frame did not close with exit code 0"
  i=0
  while kill -0 "$sim_pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$work/verdict.json" ] || fail "the sticks wrote no verdict"
  cp "$work/verdict.json" "$out/verdict.json"
  [ "$(grep -c '"passed": true' "$work/verdict.json")" = 3 ] || fail "the sticks' verdicts: $(cat "$work/verdict.json")"
  echo "two sticks through the form under Wine: passed"
  ;;
install)
  : "${LX70_MSI:?}" "${LX70_MSI_OLDER:?}" "${LX70_VERSION:?}" "${LX70_MSI_OLDER_VERSION:?}" "${LX70_SIGN_CA_FILE:?}"
  [ -f "$LX70_MSI" ] && [ -f "$LX70_MSI_OLDER" ] || fail "the packages are missing (make msi builds them)"
  installed="$WINEPREFIX/drive_c/Program Files/LX70 Updater"
  new_code=$(product_code "$LX70_MSI")
  old_code=$(product_code "$LX70_MSI_OLDER")
  [ -n "$new_code" ] && [ -n "$old_code" ] && [ "$new_code" != "$old_code" ] || fail "product codes \"$old_code\", \"$new_code\""
  # What an earlier run may have left in this test prefix.
  msiexec /x "$(windows_path "$LX70_MSI")"
  msiexec /x "$(windows_path "$LX70_MSI_OLDER")"
  rm -rf "$installed"

  msiexec /i "$(windows_path "$LX70_MSI_OLDER")" || fail "the older package did not install"
  [ -f "$installed/LX70Updater.exe" ] || fail "no LX70Updater.exe in Program Files\\LX70 Updater"
  [ "$(uninstall_value "$old_code" DisplayVersion)" = "$LX70_MSI_OLDER_VERSION" ] ||
    fail "no uninstall entry of version $LX70_MSI_OLDER_VERSION"
  echo "installed $LX70_MSI_OLDER_VERSION"

  msiexec /i "$(windows_path "$LX70_MSI")" || fail "the newer package did not install"
  [ -z "$(uninstall_value "$old_code" DisplayName)" ] || fail "the older version's uninstall entry is still there"
  [ "$(uninstall_value "$new_code" DisplayVersion)" = "$LX70_VERSION" ] || fail "no uninstall entry of version $LX70_VERSION"
  [ "$(uninstall_value "$new_code" Publisher)" = "LX70 Updater maintainers" ] ||
    fail "publisher: \"$(uninstall_value "$new_code" Publisher)\""
  entries=$(uninstall_entries | grep -c 'DisplayName *REG_SZ *LX70 Updater$')
  [ "$entries" = 1 ] || fail "$entries uninstall entries of LX70 Updater"
  [ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"
  cmp "$installed/LX70Updater.exe" "$bin/LX70Updater.exe" || fail "the installed program is not the one built"
  osslsigncode verify -CAfile "$LX70_SIGN_CA_FILE" -in "$installed/LX70Updater.exe" >"$out/verify.log" 2>&1 ||
    fail "the installed program's signature does not verify"
  "$wine" "$bin/lx70-wine-driver.exe" version "C:\\Program Files\\LX70 Updater\\LX70Updater.exe" </dev/null 2>&1 |
    tr -d '\r' >"$out/version.log"
  cat "$out/version.log"
  grep -qx "version $LX70_VERSION.0 $LX70_VERSION" "$out/version.log" || fail "the version resource does not read $LX70_VERSION"
  echo "upgraded to $LX70_VERSION: one uninstall entry, the shortcut, the signed program"

  # Started as the shortcut starts it.
  updater=$installed/LX70Updater.exe
  updater_dir=$installed
  whole_update
  echo "whole update from the installed program: passed"
  dll="$WINEPREFIX/drive_c/Program Files/Windows Service/LX50newversion/ResetUSB.dll"
  if [ -f "$dll" ]; then
    osslsigncode verify -CAfile "$LX70_SIGN_CA_FILE" -in "$dll" >"$out/verify.log" 2>&1 ||
      fail "the ResetUSB.dll the program wrote out is not signed"
    echo "the ResetUSB.dll the program wrote out is signed"
  fi

  msiexec /x "$(windows_path "$LX70_MSI")" || fail "uninstalling failed"
  [ ! -e "$installed/LX70Updater.exe" ] || fail "LX70Updater.exe is still installed"
  [ -z "$(shortcuts)" ] || fail "the shortcut is still there: $(shortcuts)"
  [ -z "$(uninstall_value "$new_code" DisplayName)" ] || fail "the uninstall entry is still there"
  [ "$(uninstall_entries | grep -c 'LX70 Updater')" = 0 ] || fail "an uninstall entry names LX70 Updater"
  # Only what the program wrote itself may stay: the NV backups of the
  # sticks it updated (their calibration and IMEI).
  left=$(cd "$installed" 2>/dev/null && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
  for f in $left; do
    case $f in
    Channel[1-8].nvm*) ;;
    *) fail "uninstalling left $f in Program Files\\LX70 Updater" ;;
    esac
  done
  echo "uninstalled; left in Program Files\\LX70 Updater: ${left:-nothing}"
  ;;
dpi)
  # The screen's DPI is the whole prefix's, and the other tests of the
  # session run beside this one: a prefix of its own (kept, as the
  # session's is).
  dpi_prefix="${WINEPREFIX}-dpi"
  mkdir -p "$dpi_prefix"
  export WINEPREFIX=$dpi_prefix
  stop_dpi_server() { timeout 60 wineserver -k </dev/null >/dev/null 2>&1; }
  timeout 300 "$wine" wineboot </dev/null >/dev/null 2>&1 || fail "wineboot of $dpi_prefix failed"
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  sizes=""
  for dpi in 96 144; do
    for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
      "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d $dpi /f </dev/null >/dev/null 2>&1 ||
        { stop_dpi_server; fail "cannot set LogPixels under $key"; }
    done
    start_updater "form-${dpi}dpi"
    if ! driver layout "Z:$out/form-${dpi}dpi.bmp" 180; then
      cp "$out/driver.log" "$out/layout-${dpi}dpi.log"
      stop_dpi_server
      fail "the form at $dpi DPI"
    fi
    cp "$out/driver.log" "$out/layout-${dpi}dpi.log"
    grep -q "^driver: dpi $dpi," "$out/driver.log" || { stop_dpi_server; fail "the form was not drawn at $dpi DPI"; }
    sizes="$sizes $(sed -n 's/^driver: dpi [0-9]*, form \([0-9]*\) x \([0-9]*\),.*/\1 \2/p' "$out/driver.log")"
    driver close 60 || { stop_dpi_server; fail "the form at $dpi DPI did not close"; }
    # The German texts are the longer ones.
    start_updater "form-${dpi}dpi-german" LC_ALL=de_DE.UTF-8
    if ! driver layout - 180; then
      cp "$out/driver.log" "$out/layout-${dpi}dpi-german.log"
      stop_dpi_server
      fail "the German form at $dpi DPI"
    fi
    cp "$out/driver.log" "$out/layout-${dpi}dpi-german.log"
    grep -q 'reads\|needs' "$out/driver.log" && grep -q "^driver: dpi $dpi," "$out/driver.log" ||
      { stop_dpi_server; fail "the German form was not measured at $dpi DPI"; }
    driver close 60 || { stop_dpi_server; fail "the German form at $dpi DPI did not close"; }
    if command -v convert >/dev/null && [ -f "$out/form-${dpi}dpi.bmp" ]; then
      convert "$out/form-${dpi}dpi.bmp" "$out/form-${dpi}dpi.png" && rm -f "$out/form-${dpi}dpi.bmp"
    fi
  done
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1
  stop_dpi_server
  # Laid out in dialog units: at 144 DPI the form is half as large again
  # (within the rounding of the font's metrics).
  set -- $sizes
  [ $# -eq 4 ] || fail "form sizes: $sizes"
  awk -v w1="$1" -v h1="$2" -v w2="$3" -v h2="$4" 'BEGIN {
        rw = w2 / w1; rh = h2 / h1; exit !(rw > 1.4 && rw < 1.6 && rh > 1.4 && rh < 1.6) }' ||
    fail "the form is $1 x $2 at 96 DPI and $3 x $4 at 144"
  echo "form at 96 DPI $1 x $2, at 144 DPI $3 x $4, no text clipped; pictures in $out"
  ;;
second-copy)
  start_updater first
  driver text 1176 "This update tool is compatible with Windows XP (SP2/SP3), Windows Vista (SP1/SP2) and Windows 7." 120 ||
    fail "the first copy showed no form"
  start_updater second
  driver box "Another update is in progress. Please complete this one and try again!" 120 || fail "no box from the second copy"
  code=$(updater_code second 60)
  [ "$code" = 0 ] || fail "the second copy ended with $code"
  driver close 60 || fail "the first copy did not close"
  echo "second copy: box shown, exit code 0"
  ;;
german)
  start_updater german LC_ALL=de_DE.UTF-8
  driver text 1176 "Dieses Update-Programm ist kompatibel mit Windows XP (SP2/SP3), Windows Vista (SP1/SP2) und Windows 7." 120 ||
    fail "no German texts"
  driver text 1186 "Fortschritt:" 30 || fail "no German progress caption"
  driver close 60 || fail "the German copy did not close"
  echo "German texts shown"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
exit 0
