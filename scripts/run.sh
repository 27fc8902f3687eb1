#!/usr/bin/env bash
# Installs what is needed, builds the release build, makes the sample module
# base in build/sample (two modules of generated legal documents, stored
# through the system's own document store), checks its record databases and
# word indexes and starts the document server on it (port 5005) until Ctrl-C
# or SIGTERM.
# There is no workstation program yet: this is what the system runs today.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

base=build/sample
if [ ! -f "$base/base.dts" ]; then
  rm -rf "$base"
  ./build/tools/samplebase "$base" --modules 2 --docs ${VLAW_SAMPLE_DOCS:-200}
fi
echo "sample module base: $base"
find "$base" -name '*.dbd' | sort | while read -r dbd; do
  printf '%s: ' "${dbd%.dbd}"
  ./build/tools/dbcheck "${dbd%.dbd}"
done
find "$base" -name 'law.dbd' | sort | while read -r dbd; do
  printf '%s word indexes: ' "$(dirname "$dbd")"
  ./build/tools/dbcheck --words "$(dirname "$dbd")"
done

# One administrator with a random password, kept in build/sample/admin.password.
if [ ! -f "$base/users.sam" ]; then
  ( umask 077; head -c 18 /dev/urandom | base64 > "$base/admin.password" )
  ./build/apps/docserver "$base" --set-user admin --rights 1=RWXCA,2=RWXCA --super \
    < "$base/admin.password"
fi
echo "document server on port ${VLAW_PORT:-5005}; stop it with Ctrl-C (or kill -TERM)"
echo "try: VLAW_PASSWORD=\$(cat $base/admin.password) ./build/tools/vlawreq 127.0.0.1 ${VLAW_PORT:-5005} admin modules"
exec ./build/apps/docserver "$base" --port "${VLAW_PORT:-5005}"
