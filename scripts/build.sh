#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh            release build in build/
#   scripts/build.sh test       sanitizer build (ASan + UBSan, -O1 -g) in build-test/
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-release}
case "$mode" in
  release) dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLAW_SANITIZE=OFF) ;;
  test)    dir=build-test; flags=(-DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  *) echo "usage: $0 [release|test]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -- -j"$(nproc)"
