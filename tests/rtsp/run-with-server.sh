#!/usr/bin/env bash
# Runs a command against the RTSP test server: starts vorta-rtsp-testserver with the given server
# arguments, writes its site document to SITE, runs the command with VORTA_SIM_CONFIG=SITE and ends
# the server when the command is done (its stdin closes). Exit: the command's, or 3 when the server
# did not come up.
#   run-with-server.sh SERVER SITE [server arguments...] -- command [arguments...]
set -uo pipefail
server=$1
site=$2
shift 2
args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  args+=("$1")
  shift
done
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/rtsp-server.XXXXXX")
mkfifo "$work/stdin"
"$server" --lifetime 600 --site "$site" "${args[@]}" <"$work/stdin" >"$work/stdout" 2>"$work/stderr" &
pid=$!
# Holding the pipe open keeps the server alive; closing it ends the server.
exec 9>"$work/stdin"
for _ in $(seq 600); do
  grep -qx ready "$work/stdout" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qx ready "$work/stdout" 2>/dev/null; then
  echo "run-with-server: the RTSP test server did not start:" >&2
  cat "$work/stderr" >&2
  exec 9>&-
  wait "$pid"
  rm -rf "$work"
  exit 3
fi
VORTA_SIM_CONFIG=$site "$@"
rc=$?
exec 9>&-
wait "$pid"
rm -rf "$work"
exit $rc
