#!/usr/bin/env bash
# Installs what is needed, builds the checking builds and runs every test.
# Ends with CTest's summary; exits non-zero when any test fails. Each phase
# prints its wall time ("== phase NAME: N s"), which scripts/ci-time.sh reads.
#
# Two compilations, no more: the clang sanitizer build (ASan + UBSan) serves
# the tests, the seed-corpus replays and the libFuzzer targets at once, and
# the ThreadSanitizer build (g++, the release build's compiler) compiles the
# libraries, the two test binaries whose threads it checks (the eight-session
# soak and the connection tests) and the workstation.
set -euo pipefail
cd "$(dirname "$0")/.."

phase() {
  local name=$1 start
  shift
  start=$(date +%s)
  "$@"
  echo "== phase $name: $(( $(date +%s) - start )) s"
}

phase install bash scripts/install-deps.sh
# Each library includes only itself and the libraries before it.
phase layers python3 scripts/check-layers.py
# The libraries below the windows are as clang-format writes them.
phase format bash scripts/check-format.sh
phase build-test bash scripts/build.sh test
phase build-tsan bash scripts/build.sh tsan
# Eight sessions on eight threads for half a minute under ThreadSanitizer:
# any data race between sessions fails the run (VLAW_STRESS_SECONDS sets a
# longer soak by hand).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
phase tsan-sessions env VLAW_STRESS_SECONDS=30 build-tsan/tests/tsan_sessions
# The connection layer's threads (clients, channels, the thread bridge, the
# document server it starts) under ThreadSanitizer too.
phase tsan-connect build-tsan/tests/connect_tests --gtest_brief=1

# CTest last: its summary closes the run (its own "Total Test time" is the
# phase's time).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 600
