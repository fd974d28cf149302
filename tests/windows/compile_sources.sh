#!/usr/bin/env bash
# Compiles Windows sources with mingw-w64, syntax only, several at a time; prints every failing
# file with the compiler's messages.
# Usage: compile_sources.sh SOURCE_DIR GROUP_FILE...
#   A group file lists include folders ("I <dir>"), definitions ("D <name=value>") and sources
#   ("S <file>"), one a line. The project's own folders are searched as user includes, /usr/include
#   only after the compiler's own headers (its C library must not be Linux's), the rest as system
#   folders (their warnings are not ours).
set -uo pipefail

cxx=x86_64-w64-mingw32-g++
command -v "$cxx" >/dev/null || { echo "FAIL $cxx is not installed (run scripts/setup)"; exit 1; }

source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

jobs=0
for group in "$@"; do
  [ -f "$group" ] || { echo "FAIL $group is missing"; exit 1; }
  flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wno-unused-parameter -Werror -DUNICODE -D_UNICODE)
  sources=()
  declare -A seen=()
  while IFS= read -r line; do
    kind=${line%% *}
    value=${line#* }
    [ -n "$value" ] && [ "$value" != "$kind" ] || continue
    case $kind in
      I)
        value=${value%/}
        [ -z "${seen[$value]:-}" ] || continue
        seen[$value]=1
        if [ "$value" = /usr/include ]; then
          flags+=(-idirafter "$value")
        elif [[ "$value" == "$source_dir"/* ]]; then
          flags+=(-I "$value")
        else
          flags+=(-isystem "$value")
        fi
        ;;
      D) flags+=("-D$value") ;;
      S) sources+=("$value") ;;
    esac
  done <"$group"
  for source in "${sources[@]}"; do
    jobs=$((jobs + 1))
    printf '%s\0' "$source" "${flags[@]}" >"$work/$jobs.args"
  done
done
[ "$jobs" -gt 0 ] || { echo "FAIL no sources to compile"; exit 1; }

# One compile per argument file: the source first, then its flags.
compile() {
  local args=() source
  mapfile -d '' args <"$1"
  source=${args[0]}
  if "$cxx" "${args[@]:1}" "$source" >"$1.log" 2>&1; then
    echo "ok $source"
  else
    echo "FAIL $source"
    cat "$1.log"
    return 1
  fi
}
export -f compile
export cxx

parallel=$(nproc)
[ "$parallel" -gt 4 ] && parallel=4
if ls "$work"/*.args | xargs -P "$parallel" -I{} bash -c 'compile "$1"' _ {}; then
  echo "windows_sources_compile: $jobs sources compiled"
else
  echo "windows_sources_compile: a Windows source does not compile"
  exit 1
fi
