#!/usr/bin/env bash
# Runs the Windows build's check program (tst_windows_platform.exe) under Wine, in a Wine prefix
# of its own on a virtual screen, and prints its QtTest report (Wine does not pass a program's
# console output on, so the report goes to a file).
# Usage: run_windows_checks.sh WINDOWS_BUILD_DIR SCRATCH_DIR
set -uo pipefail

build=$1
scratch=$2
checks="$build/checks"
fail() { echo "FAIL $*"; exit 1; }

for tool in wine wineboot wineserver xvfb-run xauth; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup)"
done
[ -f "$checks/tst_windows_platform.exe" ] || fail "$checks/tst_windows_platform.exe was not built (scripts/test builds the windows-mingw preset with BRIX_BUILD_WINDOWS_CHECKS=ON)"

rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
trap 'wineserver -k 2>/dev/null' EXIT
wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "the Wine prefix could not be made"; }
wineserver -w

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
dirs=""
while IFS= read -r dir; do
  [ -n "$dir" ] && dirs="$dirs;$(windows_path "$dir")"
done <"$checks/library_dirs.txt"
export WINEPATH="${dirs#;}"
QT_PLUGIN_PATH="$(windows_path "$(head -1 "$checks/plugin_dir.txt")")"
export QT_PLUGIN_PATH

report="$scratch/report.txt"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  bash -c 'wine "$1" -o "$2,txt"; status=$?; wineserver -k; wineserver -w; exit $status' \
  checks "$checks/tst_windows_platform.exe" "$(windows_path "$report")" </dev/null >"$scratch/wine.log" 2>&1
status=$?
[ -f "$report" ] || { cat "$scratch/wine.log"; fail "the check program wrote no report (exit $status)"; }
cat "$report"
grep -q "^Totals: .*, 0 failed," "$report" || fail "a Windows check failed"
[ "$status" -eq 0 ] || fail "the check program exited with $status"
echo "windows_platform_checks: all checks passed"
