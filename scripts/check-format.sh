#!/usr/bin/env bash
# Checks that the C++ sources of the formatted folders are as clang-format
# (the project's .clang-format) writes them; prints each file that is not and
# exits 1. With --fix, formats them in place instead.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

# Every library, with its tests (the window tests too).
FOLDERS=(foundation protocol users recorddb searchcore storage search service view connect shell
         searchforms docwindows lists)

files=()
for f in "${FOLDERS[@]}"; do
  for dir in "src/$f" "tests/$f" "tests/$f/window"; do
    [ -d "$dir" ] || continue
    while IFS= read -r -d '' file; do files+=("$file"); done \
      < <(find "$dir" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  done
done

if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "check-format: ${#files[@]} files as clang-format writes them"
exit "$bad"
