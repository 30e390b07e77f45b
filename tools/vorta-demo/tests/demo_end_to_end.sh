#!/usr/bin/env bash
# Runs vorta-demo end to end on the embedded platform in a folder of its own and checks what it
# printed and wrote: exit code 0; one summary row per family, each "ok"; every file of its "files
# written" list present and not empty, pictures and recordings readable; and for every family a
# trace that it really ran (a file it produced, a line the library logged, or the device's answer
# printed from its callback), so that a row marked "ok" by a part that never ran fails too.
# Figures are not checked: they depend on the machine's load.
#   demo_end_to_end.sh VORTA_DEMO [FFPROBE [demo arguments...]]   (e.g. --site FILE)
# VORTA_DEMO_PTZ_RESULT: the result the PTZ command must get (default 0; a site's RTSP cameras take
# no PTZ commands: 1000012).
set -uo pipefail
demo=$1
ffprobe=${2:-ffprobe}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d "${TMPDIR:-/tmp}/vorta-demo-test.XXXXXX")
out=$work/out
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$demo" --out "$out" "$@" >"$work/stdout" 2>"$work/stderr"
rc=$?
# The progress bars redraw their line with carriage returns; each redraw counts as a line here.
tr '\r' '\n' <"$work/stdout" >"$work/printed"
[ "$rc" -eq 0 ] || fail "vorta-demo exited with $rc"

# The summary: a header line "  family  what ran  result  measured" whose columns give the fields'
# positions, then one row per family up to the first empty line.
awk '
  /^summary$/ { insum = 1; next }
  insum && !hdr { hdr = 1; fam = index($0, "family"); what = index($0, "what ran"); res = index($0, "result");
                  meas = index($0, "measured"); next }
  insum && /^$/ { exit }
  insum {
    f = substr($0, fam, what - fam); r = substr($0, res, meas - res)
    gsub(/^ +| +$/, "", f); gsub(/^ +| +$/, "", r)
    print f "\t" r
  }' "$work/printed" >"$work/rows"
[ -s "$work/rows" ] || fail "no summary table printed"
# Every row the demo printed is a pass, whatever family it names.
while IFS=$'\t' read -r family result; do
  [ "$result" = ok ] || fail "family '$family' reported '$result'"
done <"$work/rows"

# The files: the lines after "files written:" up to the first empty line.
awk '/^files written:$/ { on = 1; next } on && /^$/ { exit } on { sub(/^ +/, ""); print }' "$work/printed" >"$work/files"
[ -s "$work/files" ] || fail "no files written listed"
log=""
while IFS= read -r path; do
  if [ ! -f "$path" ]; then
    fail "listed file '$path' does not exist"
    continue
  fi
  [ -s "$path" ] || fail "listed file '$path' is empty"
  case $path in
    *.png) [ "$(head -c 4 "$path" | od -An -tx1 | tr -d ' \n')" = 89504e47 ] || fail "$path is no PNG" ;;
    *.bmp) [ "$(head -c 2 "$path")" = BM ] || fail "$path is no BMP" ;;
    *.mp4 | *.flv)
      frames=$("$ffprobe" -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \
        "$path" 2>/dev/null)
      [[ $frames =~ ^[0-9]+$ && $frames -gt 0 ]] || fail "$path holds no readable video (ffprobe: '$frames')"
      ;;
    *.log) log=$path ;;
  esac
done <"$work/files"
[ -n "$log" ] || fail "no log file listed"

# family | where its trace is: "file" (a listed file matching), "log" (a line of the library's log)
# or "printed" (a line of the demo's output written from a device callback) | pattern (grep -E)
traces='live view|file|/wall\.png$
live view|file|/snapshot-[0-9]+-[^/]*\.bmp$
tasks|log|VORTA_StartTask .*iTaskId = [0-9]+
PTZ|printed|^PTZ: request [0-9]+ .* answered with result PTZRESULT$
snapshot|file|/snapshot-by-id-[^/]*\.bmp$
remote playback|log|VORTA_StartPlaybackByTime .*nRet=0
download|file|\.mp4$
download|log|DownloadRecordByTime
local recording|file|\.flv$
voice|log|VORTA_StartTalk .*nRet=0'
traces=${traces/PTZRESULT/${VORTA_DEMO_PTZ_RESULT:-0}}
while IFS='|' read -r family where pattern; do
  rows=$(awk -F'\t' -v f="$family" '$1 == f' "$work/rows" | wc -l)
  [ "$rows" -eq 1 ] || fail "family '$family' has $rows summary rows"
  case $where in
    file) source=$work/files ;;
    log) source=${log:-/dev/null} ;;
    printed) source=$work/printed ;;
  esac
  grep -Eq -- "$pattern" "$source" || fail "family '$family' left no trace in the $where ('$pattern')"
done <<<"$traces"

# The wall as a person reads it (ffmpeg's signalstats on tiles of wall.png, four 352x288 tiles a row:
# the 16 views, then tour, snapshot, information and legend): the snapshot's caption sits on a dark
# cell, its picture below being light, and the last tile names the views in dark text on light.
ffmpeg=${ffprobe%ffprobe}ffmpeg
luma() { # luma PNG W:H:X:Y: "YMIN YAVG" of that part of the picture
  "$ffmpeg" -v error -i "$1" -vf "crop=$2,format=gray,signalstats,metadata=print:file=-" -f null - 2>/dev/null |
    awk -F= '/YMIN/ { min = $2 } /YAVG/ { avg = $2 } END { printf "%d %d\n", min, avg }'
}
wall=$(grep '/wall\.png$' "$work/files" | head -1)
if [ -n "$wall" ]; then
  read -r min avg < <(luma "$wall" 160:12:362:1403)
  [ "$avg" -lt 100 ] || fail "the snapshot's caption is not on a dark cell (mean luma $avg)"
  read -r min avg < <(luma "$wall" 352:288:1056:1152)
  [ "$min" -lt 64 ] && [ "$avg" -gt 160 ] && [ "$avg" -lt 250 ] ||
    fail "the legend tile holds no dark text on light (luma min $min, mean $avg)"
fi

if [ "$failures" -gt 0 ]; then
  echo "---- vorta-demo output ----"
  cat "$work/stdout"
  echo "---- vorta-demo errors ----"
  cat "$work/stderr"
  echo "$failures check(s) failed; the demo's files are kept in $out"
  exit 1
fi
families=$(wc -l <"$work/rows")
files=$(wc -l <"$work/files")
rm -rf "$work"
echo "vorta-demo: $families families ok, $files files written and readable"
exit 0
