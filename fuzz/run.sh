#!/usr/bin/env bash
# Runs every libFuzzer target of the build folder for the given seconds, each
# on a working copy of its seed corpus, and prints the executions per target.
# A finding stops with the crashing input saved under <build>/fuzz/findings.
set -uo pipefail
build="$1"
seconds="$2"
source_dir="$(cd "$(dirname "$0")" && pwd)"
findings="$build/fuzz/findings"
mkdir -p "$findings"
status=0
summary=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"; name="${name#fuzz_}"
  work="$build/fuzz/corpus/$name"
  mkdir -p "$work"
  cp -n "$source_dir/corpus/$name"/* "$work"/ 2>/dev/null || true
  log="$build/fuzz/$name.log"
  echo "== $name (${seconds}s)"
  QT_QPA_PLATFORM=offscreen "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings/$name-" "$work" >"$log" 2>&1
  rc=$?
  runs="$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | grep -o '[0-9]*')"
  if [ $rc -ne 0 ]; then
    status=1
    tail -40 "$log"
    summary+=("FUZZ $name FINDING (see $log)")
  else
    summary+=("FUZZ $name ${runs:-0} executions")
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
