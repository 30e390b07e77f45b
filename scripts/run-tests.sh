#!/usr/bin/env bash
# The whole suite in the release and the asan build, the concurrency tests in the tsan build.
set -uo pipefail
jobs=${1:-$(nproc)}
cd "$(dirname "$0")/.."
fail=0
summary=()

run() {  # preset, ctest label filter (may be empty)
  local preset=$1 label=$2
  cmake --preset "$preset" >/dev/null || { summary+=("$preset: configure failed"); fail=1; return; }
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: build failed"); fail=1; return
  fi
  local args=(--test-dir "build/$preset" --output-on-failure -j "$jobs" --no-tests=ignore)
  [ -n "$label" ] && args+=(-L "$label")
  local out
  out=$(ctest "${args[@]}" 2>&1); local rc=$?
  echo "$out"
  summary+=("$preset: $(echo "$out" | grep -E 'tests passed|No tests were found' | tail -n 1)")
  if [ $rc -ne 0 ] && [ -s "build/$preset/Testing/Temporary/LastTestsFailed.log" ]; then
    # One more run of what failed, alone: a test that passes then is named in the summary as a
    # flake to chase, not hidden; one that fails again fails the run.
    local failed
    failed=$(cut -d: -f2 "build/$preset/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
    echo "==== $preset: running the failed tests once more: $failed"
    if ctest --test-dir "build/$preset" --output-on-failure --rerun-failed; then
      summary+=("$preset: FLAKY, failed once and passed when run again: $failed")
      rc=0
    fi
  fi
  [ $rc -eq 0 ] || fail=1
}

if bash scripts/check-format.sh; then summary+=("format: clean"); else summary+=("format: files differ"); fail=1; fi
run release ""
run asan ""
run tsan concurrency

echo
echo "==== test summary ===="
printf '%s\n' "${summary[@]}"
exit $fail
