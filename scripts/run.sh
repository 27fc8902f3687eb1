#!/usr/bin/env bash
# Installs what is needed, builds the release build, makes the sample module
# base in build/sample (two modules of generated legal documents, stored
# through the system's own document store) and checks its record databases.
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
