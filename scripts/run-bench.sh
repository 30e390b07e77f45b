#!/usr/bin/env bash
# Runs every benchmark program of the bench build.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bench/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done
