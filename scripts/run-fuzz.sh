#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for a while, several at once, each on a working copy of
# its seed corpus (the seeds in the tree stay as they are). Prints one line per target: runs made,
# corpus size and whether it found something; exits 1 when any target found a fault.
#   scripts/run-fuzz.sh [seconds per target, default 600] [targets at once, default nproc]
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-600}
JOBS=${2:-$(nproc)}
BIN=build/fuzz/bin
OUT=build/fuzz/runs
[ -d "$BIN" ] || { echo "build the fuzz preset first: make fuzz" >&2; exit 2; }
mkdir -p "$OUT"

# The seed folder of a target: fuzz/streamparser/corpus/<suffix> for the parser targets, else the
# corpus folder beside the target's source.
seeds_of() {
    case "$1" in
        fuzz_streamparser_*) echo "fuzz/streamparser/corpus/${1#fuzz_streamparser_}" ;;
        fuzz_h264_fragments) echo "fuzz/live/corpus" ;;
        fuzz_*) echo "fuzz/${1#fuzz_}/corpus" ;;
    esac
}

run_one() {
    local t=$1 work="$OUT/$1"
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
    local seeds
    seeds=$(seeds_of "$t")
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus/"
    "$BIN/$t" -max_total_time="$SECS" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || true
}
export -f run_one seeds_of
export SECS BIN OUT

targets=$(cd "$BIN" && ls fuzz_* | sort)
echo "fuzzing $(echo "$targets" | wc -w) targets for ${SECS} s each, ${JOBS} at once, from $(git rev-parse --short HEAD)"
echo "$targets" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'

found=0
printf '%-34s %12s %8s %s\n' target runs corpus result
for t in $targets; do
    log="$OUT/$t/log"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    size=$(find "$OUT/$t/corpus" -type f | wc -l)
    if [ -n "$(ls -A "$OUT/$t/artifacts")" ] || grep -q 'ERROR: \(AddressSanitizer\|libFuzzer\|UndefinedBehavior\)' "$log"; then
        result="FOUND: $(ls "$OUT/$t/artifacts" | head -3 | tr '\n' ' ')"
        found=1
    else
        result="nothing found"
    fi
    printf '%-34s %12s %8s %s\n' "$t" "$runs" "$size" "$result"
done
exit $found
