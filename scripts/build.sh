#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh            release build in build/
#   scripts/build.sh test       sanitizer build (ASan + UBSan, -O1 -g) in build-test/
#   scripts/build.sh tsan       ThreadSanitizer build in build-tsan/ of the libraries
#                               and the service and connection test binaries only
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-release}
case "$mode" in
  release) dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLAW_SANITIZE=OFF) ;;
  test)    dir=build-test; flags=(-DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  tsan)    dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=OFF -DVLAW_TSAN=ON -DVLAW_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  *) echo "usage: $0 [release|test|tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
if [ "$mode" = tsan ]; then
  # Only what the concurrency tests run: the libraries, the service and
  # connection test binaries, the converter, the document server and the
  # sample base tool they start.
  cmake --build "$dir" --target service_tests zunconv connect_tests docserver samplebase -- -j"$(nproc)"
else
  cmake --build "$dir" -- -j"$(nproc)"
fi
