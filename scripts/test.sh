#!/usr/bin/env bash
# Installs what is needed, builds the sanitizer build and runs every test.
# Ends with CTest's summary; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Each library includes only itself and the libraries before it.
python3 scripts/check-layers.py
bash scripts/build.sh test
# The libFuzzer targets are built (not run) so that a reader change cannot break them.
bash scripts/fuzz.sh build

# Eight sessions on eight threads for a minute under ThreadSanitizer: any
# data race between sessions fails the run.
bash scripts/build.sh tsan
VLAW_STRESS_SECONDS=60 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/tests/service_tests --gtest_filter='EightSessions.*'
# The connection layer's threads (clients, channels, the thread bridge, the
# document server it starts) under ThreadSanitizer too.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/connect_tests --gtest_brief=1

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 600
