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
#   second-copy  a second copy shows its box and ends with exit code 0
#   german       LC_ALL=de_DE.UTF-8 gives the German texts
#   serial       the serial channel's cases of lx70_win32_tests.exe (path in
#                $LX70_WIN32_TESTS) against the stick's DIAG port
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
# logs stay there); its exit code lands in $work/$1.rc.
start_updater() {
  name=$1
  shift
  (cd "$work" && env "$@" timeout 1200 "$wine" "$bin/LX70Updater.exe" </dev/null >"$out/$name.log" 2>&1; echo $? >"$work/$name.rc") &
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
    --image-set "$image_set" --report "$work/verdict.json" --updates 1 </dev/null >"$out/sim.log" 2>&1 &
  sim_pid=$!
  pids="$pids $sim_pid"
  i=0
  while ! grep -q '^ports ' "$out/sim.log" 2>/dev/null; do
    kill -0 "$sim_pid" 2>/dev/null || fail "lx70-stick-sim ended early"
    [ $i -lt 600 ] || fail "lx70-stick-sim published no ports"
    sleep 0.1
    i=$((i + 1))
  done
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
  echo "whole update under Wine: passed; the form's picture is in $out"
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
