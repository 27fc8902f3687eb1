#!/usr/bin/env bash
# Installs what is needed, builds what it runs (the programs and tools, not
# the tests and benchmarks), makes the sample module base in build/sample
# (two modules of generated legal documents, stored through the system's own
# document store), checks its record databases and word indexes and starts the document
# server on it (port 5005). With a display it then opens the workstation
# (vlaw) on that server over loopback; without one it says so and the server
# runs in the foreground until Ctrl-C or SIGTERM.
#
# The workstation reaches the base only through the server: a base is opened
# by one process at a time, and a workstation that opened the same folder in
# process as well would find its modules busy.
#
# For the first-start test (tests/shell/first_start_smoke.py) the build and
# the sample base may be elsewhere: VLAW_BUILD (default build) is a build
# folder made already, used without installing or building when
# VLAW_SKIP_SETUP=1; VLAW_SAMPLE (default $VLAW_BUILD/sample) is the base.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

build=${VLAW_BUILD:-build}
if [ "${VLAW_SKIP_SETUP:-0}" != 1 ]; then
  step "packages (scripts/install-deps.sh)"
  bash scripts/install-deps.sh

  step "building the programs and tools in $build/ (the first build takes several minutes)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLAW_SANITIZE=OFF >/dev/null
  targets=(docserver samplebase dbcheck vlawreq)
  if [ -n "${DISPLAY:-}" ]; then targets+=(vlaw vlawsources); fi
  cmake --build "$build" --target "${targets[@]}" -- -j"$(nproc)"
fi

base=${VLAW_SAMPLE:-$build/sample}
if [ ! -f "$base/base.dts" ]; then
  step "making the sample module base in $base"
  rm -rf "$base"
  "$build/tools/samplebase" "$base" --modules 2 --docs ${VLAW_SAMPLE_DOCS:-200}
fi
step "checking the record databases of $base"
find "$base" -name '*.dbd' | sort | while read -r dbd; do
  printf '%s: ' "${dbd%.dbd}"
  "$build/tools/dbcheck" "${dbd%.dbd}"
done
find "$base" -name 'law.dbd' | sort | while read -r dbd; do
  printf '%s word indexes: ' "$(dirname "$dbd")"
  "$build/tools/dbcheck" --words "$(dirname "$dbd")"
done

# One administrator with a random password, kept in build/sample/admin.password.
if [ ! -f "$base/users.sam" ]; then
  ( umask 077; head -c 18 /dev/urandom | base64 > "$base/admin.password" )
  "$build/apps/docserver" "$base" --set-user admin --rights 1=RWXCA,2=RWXCA --super \
    < "$base/admin.password"
fi
port=${VLAW_PORT:-5005}

if [ -z "${DISPLAY:-}" ]; then
  echo "no display (DISPLAY is not set): the workstation needs one; starting the document server alone"
  echo "document server on port $port; stop it with Ctrl-C (or kill -TERM)"
  echo "try: VLAW_PASSWORD=\$(cat $base/admin.password) $build/tools/vlawreq 127.0.0.1 $port admin modules"
  exec "$build/apps/docserver" "$base" --port "$port"
fi

step "document server on port $port (in the background)"
"$build/apps/docserver" "$base" --port "$port" &
server=$!
trap 'kill -TERM $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT

# The workstation's data source: the server on loopback, as the
# administrator, whose password goes in on standard input and is kept
# encrypted in servers.ini, so the workstation connects without asking. A
# list this script wrote before for another port, or with the sample base in
# process beside the server (whose modules were then busy), is written anew.
work="${XDG_CONFIG_HOME:-$HOME/.config}/vlaw"
mkdir -p "$work" && chmod 700 "$work"
list="$work/servers.ini"
if ! grep -qs "^SavePass=1" "$list" || ! grep -qsx "Port=$port" "$list" ||
   grep -qsxF "Port=$(realpath "$base")/base.dts" "$list"; then
  "$build/tools/vlawsources" "$work" --server 127.0.0.1 "$port" admin < "$base/admin.password"
fi
step "the workstation ($build/apps/vlaw); the server stops when it closes"
"$build/apps/vlaw"
