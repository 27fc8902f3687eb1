#!/usr/bin/env bash
# Builds the release build and runs every benchmark (or the ones named).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
if [ $# -eq 0 ]; then
  for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
else
  for n in "$@"; do "./build/bench/bench_$n"; done
fi
