#!/usr/bin/env bash
# Installs what is needed, builds the checking builds and runs every test.
# Exits non-zero when any test fails. Each phase prints its wall time
# ("== phase NAME: N s"), which scripts/ci-time.sh reads; the ThreadSanitizer
# build runs beside the tests, so those two phases' times overlap.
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
# The ThreadSanitizer build is made while CTest runs, at the lowest priority:
# the window tests and the gallery spend most of their time waiting for
# windows to settle, and the build takes only the processor time they leave.
tsan_log=$(mktemp)
trap 'rm -f "$tsan_log"' EXIT
( phase build-tsan nice -n 19 bash scripts/build.sh tsan ) > "$tsan_log" 2>&1 &
tsan_build=$!

# CTest: the sanitizer build's tests.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
tests_status=0
start=$(date +%s)
( cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600 ) || tests_status=$?
# A window test binary drives real windows with input on a virtual display;
# on a loaded machine an input can land late enough to fail it. When only
# window tests failed, they run once more; a second failure fails the run,
# and a pass is named here, never passed over in silence.
failed_log=build-test/Testing/Temporary/LastTestsFailed.log
if [ "$tests_status" -ne 0 ] && [ -s "$failed_log" ] &&
  ! cut -d: -f2- "$failed_log" | grep -qv '_windows$'; then
  again=$(cut -d: -f2- "$failed_log" | paste -sd' ')
  echo "test.sh: only window tests failed ($again): running them once more"
  if ( cd build-test && ctest --output-on-failure --rerun-failed --timeout 900 ); then
    echo "test.sh: window tests failed once and passed when run again: $again"
    tests_status=0
  fi
fi
echo "== phase tests: $(( $(date +%s) - start )) s"

tsan_status=0
wait "$tsan_build" || tsan_status=$?
cat "$tsan_log"
if [ "$tsan_status" -ne 0 ]; then
  echo "test.sh: the ThreadSanitizer build failed" >&2
  exit 1
fi
# Eight sessions on eight threads for half a minute under ThreadSanitizer:
# any data race between sessions fails the run (VLAW_STRESS_SECONDS sets a
# longer soak by hand).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
phase tsan-sessions env VLAW_STRESS_SECONDS=30 build-tsan/tests/tsan_sessions
# The connection layer's threads (clients, channels, the thread bridge, the
# document server it starts) under ThreadSanitizer too.
phase tsan-connect build-tsan/tests/connect_tests --gtest_brief=1

if [ "$tests_status" -ne 0 ]; then
  echo "test.sh: CTest failed (its summary is above)" >&2
fi
exit "$tests_status"
