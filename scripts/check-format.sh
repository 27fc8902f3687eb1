#!/usr/bin/env bash
# Checks that the C++ sources of the formatted folders are as clang-format
# (the project's .clang-format) writes them; prints each file that is not and
# exits 1. With --fix, formats them in place instead.
# Usage: scripts/check-format.sh [--fix]
#
# clang-format is started once per batch of files, a batch per core at a time:
# most of a single file's check is the program's own start.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every library, with its tests (the window tests too).
FOLDERS=(foundation protocol users recorddb searchcore storage search service view connect shell
         searchforms docwindows lists admin)

files=()
for f in "${FOLDERS[@]}"; do
  for dir in "src/$f" "tests/$f" "tests/$f/window"; do
    [ -d "$dir" ] || continue
    while IFS= read -r -d '' file; do files+=("$file"); done \
      < <(find "$dir" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  done
done

jobs=$(nproc)
batch=$(( (${#files[@]} + jobs - 1) / jobs ))
[ "$batch" -gt 0 ] || batch=1

if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n "$batch" clang-format -i
  exit 0
fi

# --dry-run --Werror reports each unformatted place as "FILE:LINE:COL: error:
# code should be clang-formatted" and goes on with the next file.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n "$batch" clang-format --dry-run --Werror >/dev/null 2>"$out" || status=$?
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$out" | sort -u)
if [ -n "$bad" ]; then
  sed 's/^/not formatted: /' <<<"$bad"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # clang-format failed otherwise (a file it could not read, say).
  cat "$out" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as clang-format writes them"
