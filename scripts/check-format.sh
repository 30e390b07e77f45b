#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what .clang-format makes of it.
# With a git base (FORMAT_BASE, default: every tracked file) only the files changed since it are read.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ -n "${FORMAT_BASE:-}" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$FORMAT_BASE" -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} file(s) differ from .clang-format (clang-format -i to fix):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} file(s) checked"
