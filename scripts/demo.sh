#!/usr/bin/env bash
# Builds the release tree and runs the demo program.
set -euo pipefail
jobs=${1:-$(nproc)}
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
out=build/demo
mkdir -p "$out"
if [ -x build/release/bin/vorta-demo ]; then
  exec build/release/bin/vorta-demo --out "$out"
fi
echo "demo: vorta-demo is not built yet" >&2
exit 1
