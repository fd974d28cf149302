#!/usr/bin/env bash
# Runs the host's Win32 checks under Wine: the console check program, then the windowed probe
# once on a virtual screen, after checking that the probe is a graphical program that imports
# system libraries only.
# Usage: run_checks.sh PROGRAM_DIR WINE_PREFIX
set -uo pipefail

programs=$1
export WINEPREFIX=$2 WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

fail() { echo "FAIL $*"; exit 1; }

for tool in wine wineboot wineserver xvfb-run xauth x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup)"
done
for program in test_host_win32.exe probe_window.exe fixtures/fixture_app.dll fixtures/fixture_dep.dll; do
  [ -f "$programs/$program" ] || fail "$programs/$program was not built (is mingw-w64 installed? run scripts/setup)"
done

trap 'wineserver -k 2>/dev/null' EXIT

# One prefix per build tree, made once.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log"; exit 1; }
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock" || fail "the Wine prefix $WINEPREFIX could not be made"

# A graphical program for 64-bit x86 whose imports are all system libraries.
headers=$(x86_64-w64-mingw32-objdump -p "$programs/probe_window.exe") || fail "objdump could not read the probe"
grep -q "^Subsystem[[:space:]]*00000002" <<<"$headers" || fail "the probe is not a graphical (subsystem 2) program"
grep -q "^Magic[[:space:]]*020b" <<<"$headers" || fail "the probe is not a 64-bit program"
system_dlls="^(kernel32|user32|gdi32|advapi32|shell32|ole32|dwmapi|msvcrt|version)\.dll$"
while read -r dll; do
  [[ "${dll,,}" =~ $system_dlls ]] || fail "the probe imports $dll, which is not a system library"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# Runs one program; it must exit 0 and end with "N passed, 0 failed".
run() {
  local name=$1; shift
  local output status
  output=$("$@" </dev/null 2>&1)
  status=$?
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  printf '%s\n' "$output"
  grep -Eq "^[0-9]+ passed, 0 failed$" <<<"${output//$'\r'/}" || fail "$name did not report its checks as passed"
  [ "$status" -eq 0 ] || fail "$name exited with $status"
}

fixtures="Z:${programs//\//\\}\\fixtures"
run test_host_win32 wine "$programs/test_host_win32.exe" "$fixtures"
# Wine's own processes leave the virtual screen before it closes.
run probe_window xvfb-run -a -s "-screen 0 3840x2160x24" \
  bash -c 'wine "$1"; status=$?; wineserver -k; wineserver -w; exit $status' probe "$programs/probe_window.exe"
echo "tst_host_win32: all checks passed"
