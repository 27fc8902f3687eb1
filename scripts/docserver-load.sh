#!/usr/bin/env bash
# A load run of the document server on loopback: a sample base in a
# temporary folder, one user, the server started on a free port, then
# vlawload with the given clients and seconds (they connect all at once; the
# connect percentiles are printed, the server's memory sampled), and the
# server stopped with SIGTERM. Exits non-zero on any error.
#   scripts/docserver-load.sh BUILD_DIR [CLIENTS [SECONDS]]
set -euo pipefail
build=${1:?build folder}
clients=${2:-20}
seconds=${3:-20}
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null || true; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/samplebase" "$work/base" --modules 2 --docs 20 > "$work/samplebase.log"
password=$(head -c 18 /dev/urandom | base64)
echo "$password" | "$build/apps/docserver" "$work/base" --set-user load --rights 1=RW,2=RW > /dev/null
# All the clients come from loopback: one address.
printf '\n[DocServer]\nMaxConnectionsPerAddress=%d\n' $((clients + 10)) >> "$work/base/program.ini"
if [ "$clients" -gt 250 ]; then
  printf 'MaxConnections=%d\n' $((clients + 50)) >> "$work/base/program.ini"
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/apps/docserver" "$work/base" --port "$port" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q listening "$work/server.log" && break
  sleep 0.1
done
VLAW_PASSWORD=$password "$build/tools/vlawload" "$port" load --clients "$clients" \
  --seconds "$seconds" --server-pid "$server"
kill -TERM "$server"
wait "$server"
server=
