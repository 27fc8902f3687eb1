#!/usr/bin/env bash
# libFuzzer targets. They are linked in a sanitizer build of their own
# (scripts/build.sh fuzz, build-fuzz/), whose libraries carry the coverage hooks.
#   scripts/fuzz.sh build                        builds every target in build-fuzz/fuzz/
#   scripts/fuzz.sh [-j N] run <name> [seconds]  fuzzes fuzz_<name> (default 60 s)
#   scripts/fuzz.sh [-j N] all [seconds]         fuzzes every target in turn (default 60 s each)
# -j N (or FUZZ_JOBS=N) is the number of fuzzing processes per target; the
# default uses every core. Every run stops an input after 10 s (a hang) and a
# process above 2 GB (a blow-up) and reports it as a failure. A run starts
# from a copy of the seed corpus fuzz/corpus/<name>; an input that fails is
# kept in build-fuzz/artifacts/<name>/ and belongs in the seed corpus once the
# fault is mended (CTest replays every corpus file through its target).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${FUZZ_JOBS:-$(nproc)}
if [ "${1:-}" = "-j" ]; then
  jobs=${2:?usage: $0 -j N ...}
  shift 2
fi
case "$jobs" in '' | *[!0-9]* | 0) echo "$0: the job count must be a positive number" >&2; exit 2 ;; esac

cmd=${1:-build}
build=build-fuzz

# build [targets...]: configures the sanitizer build and builds the targets
# (every fuzz target when none is named).
build() {
  bash scripts/build.sh fuzz configure
  if [ $# -eq 0 ]; then
    set -- $(targets | sed 's/^/fuzz_/')
  fi
  cmake --build "$build" --target "$@" -- -j"$(nproc)"
}

# Every registered target: fuzz/<name>.cmake files call vlaw_fuzz(<name> ...).
targets() {
  sed -n 's/^[[:space:]]*vlaw_fuzz(\([A-Za-z0-9_]*\).*/\1/p' fuzz/*.cmake | sort -u
}

# fuzz <name> <seconds>: one bounded run; non-zero when an input failed.
fuzz() {
  local name=$1 secs=$2
  local corpus artifacts status=0
  corpus=$(mktemp -d)
  artifacts=$build/artifacts/$name
  mkdir -p "$artifacts"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  local flags=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048
               -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    flags+=(-fork="$jobs")
  fi
  echo "== fuzz_$name: $secs s, $jobs job(s)"
  ./$build/fuzz/"fuzz_$name" "${flags[@]}" "$corpus" || status=$?
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then
    echo "== fuzz_$name FAILED (status $status); inputs kept in $artifacts/" >&2
  else
    echo "== fuzz_$name clean"
  fi
  return "$status"
}

case "$cmd" in
  build)
    build
    ;;
  run)
    name=${2:?usage: $0 [-j N] run <name> [seconds]}
    secs=${3:-60}
    build "fuzz_$name"
    fuzz "$name" "$secs"
    ;;
  all)
    secs=${2:-60}
    build
    failed=()
    for name in $(targets); do
      fuzz "$name" "$secs" || failed+=("$name")
    done
    if [ "${#failed[@]}" -gt 0 ]; then
      echo "failed: ${failed[*]}" >&2
      exit 1
    fi
    echo "every target ran clean for $secs s"
    ;;
  *) echo "usage: $0 build | [-j N] run <name> [seconds] | [-j N] all [seconds]" >&2; exit 2 ;;
esac
