#!/usr/bin/env bash
# What `make test` costs a new machine: a clean clone of the committed tree and
# an empty compiler cache, with the package install done before the clock
# starts. Prints "BENCH <name> <value>" lines:
#   build.cold_build_s   configure and build
#   build.cold_test_s    the whole test suite
#   build.cold_s         both, as `make test` takes them
#   build.cold_cpu_user_min, build.cold_cpu_sys_min  CPU of the build
# and the load average before and after. Usage: bench/cold-build.sh [jobs]
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-$(nproc)}"
work="$(mktemp -d /tmp/kavio-cold.XXXXXX)"
trap 'rm -rf "$work"' EXIT

git clone -q "$repo" "$work/src"
export CCACHE_DIR="$work/ccache"
mkdir -p "$CCACHE_DIR"
cd "$work/src"
BUILD_DIR=build bash scripts/install-deps.sh >/dev/null

echo "load before: $(cat /proc/loadavg)"
start=$(date +%s.%N)
/usr/bin/time -f "%U %S" -o "$work/build-cpu" make build JOBS="$jobs" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }
built=$(date +%s.%N)
make test JOBS="$jobs" >"$work/test.log" 2>&1 || { grep -E "tests passed|Failed|\*\*\*" "$work/test.log" | tail -30; exit 1; }
done_=$(date +%s.%N)
echo "load after: $(cat /proc/loadavg)"
grep -E "tests passed" "$work/test.log" || true

read -r user sys < "$work/build-cpu"
awk -v a="$start" -v b="$built" -v c="$done_" -v u="$user" -v s="$sys" 'BEGIN {
  printf "BENCH build.cold_build_s %.0f\n", b - a
  printf "BENCH build.cold_test_s %.0f\n", c - b
  printf "BENCH build.cold_s %.0f\n", c - a
  printf "BENCH build.cold_cpu_user_min %.1f\n", u / 60
  printf "BENCH build.cold_cpu_sys_min %.1f\n", s / 60
}'
