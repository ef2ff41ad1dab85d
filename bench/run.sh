#!/usr/bin/env bash
# Runs every benchmark executable in the given build folder and writes the
# "BENCH <name> <value>" lines to the results file.
set -euo pipefail
build="$1"
results="$2"
: > "$results"
for exe in "$build"/bench/bench_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  QT_QPA_PLATFORM=offscreen "$exe" | tee /dev/stderr | grep '^BENCH ' >> "$results" || true
done 2>&1
echo "Results in $results:"
cat "$results"
