#!/usr/bin/env bash
# Builds the release build and runs every benchmark (or the ones named).
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks' peers (recoll for the workstation's) are installed here,
# not for the tests.
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh bench; fi
bash scripts/build.sh release
# The workstation's benchmark opens windows: under a virtual display with a
# window manager (its base sizes: VLAW_BENCH_DOCS, e.g. 200,2000,50000).
run() {
  case "$1" in
    */bench_workstation) scripts/xvfb-wm.sh "$1" --docs "${VLAW_BENCH_DOCS:-200,2000}" ;;
    */bench_docwindow) scripts/xvfb-wm.sh "$1" ;;
    */bench_doclist) scripts/xvfb-wm.sh "$1" ;;
    */bench_printpdf) scripts/xvfb-wm.sh "$1" ;;
    */bench_searchwindow) scripts/xvfb-wm.sh "$1" ;;
    *) "$1" ;;
  esac
}
if [ $# -eq 0 ]; then
  for b in build/bench/bench_*; do if [ -x "$b" ]; then run "$b"; fi; done
else
  for n in "$@"; do run "./build/bench/bench_$n"; done
fi
