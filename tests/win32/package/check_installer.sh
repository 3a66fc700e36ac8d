#!/bin/sh
# Checks of the Windows installer and the signatures, on the build host
# (run by ctest of the Windows build; `make msi` builds what they look at):
#
#   check_installer.sh package MSI PROGRAM VERSION UPGRADE_CODE
#       the package's tables (msiinfo) and contents (msiextract): the one
#       program, byte for byte, in the 64-bit Program Files under
#       "LX70 Updater", its Start-menu shortcut, per-machine, the version,
#       the publisher and the upgrade code
#   check_installer.sh signatures CA_FILE FILE...
#       each file's Authenticode signature verifies against CA_FILE, and a
#       copy with one byte changed does not
#   check_installer.sh signer SIGN_FILE
#       the signing script against a stand-in osslsigncode: the password is
#       passed as its file, never as text; a time stamp is asked for only
#       when a server is named; a failed signing leaves the file as it was
set -u
fail() {
  echo "FAILED: $*"
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/lx70-installer-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The rows of table $2 of package $1 (its three header lines dropped).
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }

case ${1:-} in
package)
  [ $# -eq 5 ] || { echo "usage: $0 package MSI PROGRAM VERSION UPGRADE_CODE" >&2; exit 2; }
  msi=$2 program=$3 version=$4 upgrade=$5
  [ -f "$msi" ] || fail "$msi is missing (make msi builds it)"
  tab=$(printf '\t')
  msiinfo suminfo "$msi" | tr -d '\r' >"$work/suminfo" || fail "msiinfo cannot read $msi"
  grep -q '^Template: x64;1033$' "$work/suminfo" || fail "not a 64-bit package: $(grep Template "$work/suminfo")"
  table "$msi" Property >"$work/property"
  for row in "ProductVersion$tab$version" "UpgradeCode$tab$upgrade" "Manufacturer${tab}LX70 Updater maintainers" \
             "ProductName${tab}LX70 Updater" "ALLUSERS${tab}1" "ARPPRODUCTICON${tab}program.ico"; do
    grep -qxF "$row" "$work/property" || fail "property row \"$row\" missing; the table: $(cat "$work/property")"
  done
  table "$msi" File >"$work/file"
  [ "$(wc -l <"$work/file")" -eq 1 ] || fail "the package installs more than the program: $(cat "$work/file")"
  cut -f 3 "$work/file" | grep -qxF LX70Updater.exe || fail "the one file is not LX70Updater.exe: $(cat "$work/file")"
  table "$msi" Directory | grep -qxF "INSTALLDIR${tab}ProgramFiles64Folder${tab}LX70 Updater" ||
    fail "the install folder is not Program Files\\LX70 Updater"
  table "$msi" Component | cut -f 3,4 | grep -qxF "INSTALLDIR${tab}256" || fail "the component is not a 64-bit one"
  table "$msi" Shortcut | cut -f 2,3,5,12 | grep -qxF "ProgramMenuFolder${tab}LX70 Updater${tab}[#Program]${tab}INSTALLDIR" ||
    fail "no Start-menu shortcut to the program: $(table "$msi" Shortcut)"
  table "$msi" Upgrade | cut -f 1,3 | grep -qxF "$upgrade$tab$version" ||
    fail "older versions of $upgrade are not replaced: $(table "$msi" Upgrade)"
  table "$msi" InstallExecuteSequence | cut -f 1 | grep -qxF RemoveExistingProducts || fail "no RemoveExistingProducts"
  msiextract -C "$work/out" "$msi" >"$work/extracted" || fail "msiextract failed"
  [ "$(find "$work/out" -type f | wc -l)" -eq 1 ] || fail "extracted: $(find "$work/out" -type f)"
  cmp "$work/out/LX70 Updater/LX70Updater.exe" "$program" || fail "the packed program differs from $program"
  echo "installer: $(du -k "$msi" | cut -f 1) KiB, one file (LX70Updater.exe, $(wc -c <"$program") bytes), version $version"
  ;;
signatures)
  [ $# -ge 3 ] || { echo "usage: $0 signatures CA_FILE FILE..." >&2; exit 2; }
  ca=$2
  shift 2
  for file in "$@"; do
    [ -f "$file" ] || fail "$file is missing"
    osslsigncode verify -CAfile "$ca" -in "$file" >"$work/verify" 2>&1
    status=$?
    if [ $status -ne 0 ] || ! grep -q '^Signature verification: ok' "$work/verify"; then
      cat "$work/verify"
      fail "the signature of $file does not verify"
    fi
    echo "signed: $file ($(sed -n 's/^[[:space:]]*Subject: //p' "$work/verify" | head -n 1))"
    # One byte changed half-way through must break it.
    copy="$work/changed.$(basename "$file")"
    cp "$file" "$copy"
    size=$(wc -c <"$file")
    middle=$((size / 2))
    byte=$(od -An -tu1 -j "$middle" -N1 "$file" | tr -d ' ')
    printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$copy" bs=1 seek="$middle" conv=notrunc 2>/dev/null
    cmp -s "$file" "$copy" && fail "could not change a byte of the copy of $file"
    if osslsigncode verify -CAfile "$ca" -in "$copy" >"$work/verify" 2>&1 &&
       grep -q '^Signature verification: ok' "$work/verify" && ! grep -q 'MISMATCH\|Failed' "$work/verify"; then
      cat "$work/verify"
      fail "a changed copy of $file still verifies"
    fi
    rm -f "$copy"
  done
  ;;
signer)
  [ $# -eq 2 ] || { echo "usage: $0 signer SIGN_FILE" >&2; exit 2; }
  sign=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  mkdir -p "$work/bin"
  # Records its arguments, one a line; copies -in to -out with a mark.
  cat >"$work/bin/osslsigncode" <<'END'
#!/bin/sh
printf '%s\n' "$@" >>"$FAKE_ARGS"
[ -z "${FAKE_FAIL:-}" ] || { echo "fake signing failure" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case $1 in -in) in=$2; shift ;; -out) out=$2; shift ;; esac
  shift
done
{ cat "$in"; printf ' signed'; } >"$out"
END
  chmod +x "$work/bin/osslsigncode"
  cd "$work" || exit 1
  printf 'not-a-real-secret' >pass
  : >cert.p12
  run_sign() { PATH="$work/bin:$PATH" FAKE_ARGS="$work/$1" "$sign" "$2" cert.p12 pass ${3:-} >/dev/null 2>&1; }
  printf 'program' >a.exe
  run_sign args.plain a.exe || fail "signing failed"
  [ "$(cat a.exe)" = "program signed" ] || fail "the file was not replaced by its signed copy: $(cat a.exe)"
  grep -qx -- -readpass args.plain && grep -A1 -x -- -readpass args.plain | grep -qx pass ||
    fail "the password file is not passed: $(cat args.plain)"
  grep -q 'not-a-real-secret' args.plain && fail "the password itself is on the command line"
  grep -qx -- '-ts' args.plain && fail "a time stamp was asked for without a server"
  grep -qx -- '-pkcs12' args.plain && grep -qx sha256 args.plain || fail "arguments: $(cat args.plain)"
  printf 'program' >b.exe
  run_sign args.stamp b.exe "http://stamp.invalid/rfc3161" || fail "signing with a time stamp failed"
  grep -A1 -x -- -ts args.stamp | grep -qx "http://stamp.invalid/rfc3161" || fail "no time stamp: $(cat args.stamp)"
  printf 'program' >c.exe
  FAKE_FAIL=1 run_sign args.fail c.exe && fail "a failed signing was reported as done"
  [ "$(cat c.exe)" = program ] || fail "a failed signing changed the file"
  [ ! -e c.exe.signed ] || fail "a failed signing left c.exe.signed"
  rm pass
  printf 'program' >d.exe
  run_sign args.nopass d.exe && fail "signing without a password file was reported as done"
  [ ! -e args.nopass ] || fail "osslsigncode was run without a password file"
  echo "sign-file: the password by file only, a time stamp only when named, failures leave the file"
  ;;
*)
  echo "usage: $0 package|signatures|signer ..." >&2
  exit 2
  ;;
esac
exit 0
