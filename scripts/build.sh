#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh            release build in build/
#   scripts/build.sh test       sanitizer build in build-test/: clang, ASan + UBSan, -O1,
#                               line tables only, sources compiled eight to a unit,
#                               with the replays of the fuzz corpora
#                               (the benchmarks are built by scripts/bench.sh, in the
#                               release build they are measured in)
#   scripts/build.sh fuzz       the same sanitizer build in build-fuzz/ with libFuzzer's
#                               coverage hooks in the libraries, for scripts/fuzz.sh
#   scripts/build.sh tsan       ThreadSanitizer build in build-tsan/ of the libraries
#                               below the windows and the service and connection test
#                               binaries only; the window libraries are only parsed;
#                               a warning in the libraries or programs fails it
#   scripts/build.sh MODE configure   configures MODE's folder without building
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-release}
case "$mode" in
  release) dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLAW_SANITIZE=OFF) ;;
  test)    dir=build-test; flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                  -DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=ON -DVLAW_FUZZ=OFF
                                  -DVLAW_BENCH=OFF -DVLAW_UNITY=ON
                                  -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  fuzz)    dir=build-fuzz; flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                  -DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=ON -DVLAW_FUZZ=ON
                                  -DVLAW_TESTS=OFF -DVLAW_BENCH=OFF
                                  -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  tsan)    dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVLAW_SANITIZE=OFF -DVLAW_TSAN=ON -DVLAW_WERROR=ON -DVLAW_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG=) ;;
  *) echo "usage: $0 [release|test|fuzz|tsan] [configure]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
[ "${2:-}" = configure ] && exit 0
if [ "$mode" = tsan ]; then
  # Only what the concurrency tests run: the libraries below the windows,
  # the eight-session soak, the connection test binary, the document server,
  # the sample base tool and the request tool they start; and window_check,
  # g++'s parse of every window library and the workstation's main
  # (-fsyntax-only: g++, the release build's compiler, refuses some code
  # clang accepts; nothing of the windows runs under ThreadSanitizer).
  cmake --build "$dir" --target tsan_sessions connect_tests docserver samplebase vlawreq window_check \
    -- -j"$(nproc)"
else
  cmake --build "$dir" -- -j"$(nproc)"
fi
