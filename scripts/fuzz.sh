#!/usr/bin/env bash
# libFuzzer targets, built with clang.
#   scripts/fuzz.sh build                 builds every target in build-fuzz/
#   scripts/fuzz.sh run <name> [seconds]  runs fuzz_<name> for a bounded time (default 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."

cmd=${1:-build}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DVLAW_FUZZ=ON -DVLAW_TESTS=OFF -DVLAW_BENCH=OFF >/dev/null
case "$cmd" in
  build)
    cmake --build build-fuzz -- -j"$(nproc)"
    ;;
  run)
    name=${2:?usage: $0 run <name> [seconds]}
    secs=${3:-60}
    cmake --build build-fuzz --target "fuzz_$name" -- -j"$(nproc)"
    corpus=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    ./build-fuzz/fuzz/"fuzz_$name" -max_total_time="$secs" -rss_limit_mb=2048 "$corpus"
    rm -rf "$corpus"
    ;;
  *) echo "usage: $0 build | run <name> [seconds]" >&2; exit 2 ;;
esac
