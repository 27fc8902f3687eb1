#!/usr/bin/env bash
# Times a CI run as CI makes it: a fresh clone of the committed tree, `.ci/run`
# pinned to a set of cores (two by default) with the compiler cache off, then
# the wall time of each phase the test script reports (install, checks, each
# build, each test group) and of the whole run.
#   scripts/ci-time.sh [COMMIT [CORES]]     COMMIT defaults to HEAD, CORES to 0,1
# The clone and its log stay in a temporary folder that the script names.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:-HEAD}
cores=${2:-0,1}
sha=$(git rev-parse --verify "$commit^{commit}")
work=$(mktemp -d /tmp/vlaw-ci-time.XXXXXX)
git clone -q --no-local . "$work/repo"
git -C "$work/repo" checkout -q "$sha"
# CI lays the shared folder beside the clone.
[ -d ../shared ] && cp -r ../shared "$work/shared" && chmod -R a-w "$work/shared"

log=$work/run.log
echo "ci-time: $sha on cores $cores ($(taskset -c "$cores" nproc) of $(nproc)), compiler cache off"
echo "ci-time: clone and log in $work"
start=$(date +%s)
status=0
( cd "$work/repo" && CI=true CCACHE_DISABLE=1 taskset -c "$cores" bash .ci/run ) > "$log" 2>&1 < /dev/null || status=$?
total=$(( $(date +%s) - start ))

echo
echo "phases (wall seconds):"
grep -E '^== phase ' "$log" | sed 's/^== phase /  /' || echo "  (the run printed no phases)"
grep -E 'Total Test time \(real\)' "$log" | tail -1 | sed 's/.*= *\([0-9.]*\) sec/  tests: \1 s/' || true
if grep -q '^Label Time Summary' "$log"; then
  echo
  echo "test groups (seconds of test time, summed over the group's tests):"
  sed -n '/^Label Time Summary/,/^$/p' "$log" | tail -n +2 | sed 's/^/  /'
fi
echo
grep -E 'tests passed|tests failed' "$log" | tail -1 || true
printf 'whole run: %d s (%d min %d s), exit status %d\n' "$total" $((total / 60)) $((total % 60)) "$status"
exit "$status"
