#!/usr/bin/env bash
# Runs every filter of this build on the bundled sample data and prints a
# table: filter, input bytes, encoded bytes, round trip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >/dev/null
OMBREL="$PWD/build/release/tools/ombrel"
SAMPLES="$PWD/samples"
DEMO_TMP=$(mktemp -d)
DEMO_FAILURES=0
DEMO_SKIPPED=0
trap 'rm -rf "$DEMO_TMP"' EXIT
export OMBREL SAMPLES DEMO_TMP
# shellcheck source=demo_lib.sh
source scripts/demo_lib.sh

echo "ombrel $("$OMBREL" --help >/dev/null 2>&1 && echo ready) — round trips through the command-line tool"
echo
demo_row "filter" "input bytes" "output bytes" "round trip"
demo_row "------" "-----------" "------------" "----------"
for part in scripts/demo.d/*.sh; do
  [ -e "$part" ] || continue
  # shellcheck disable=SC1090
  source "$part"
done
echo
if [ "$DEMO_FAILURES" -gt 0 ]; then
  echo "$DEMO_FAILURES row(s) failed"
  exit 1
fi
if [ "$DEMO_SKIPPED" -gt 0 ]; then
  echo "$DEMO_SKIPPED row(s) skipped (see above); the other rows OK"
else
  echo "all rows OK"
fi
