#!/usr/bin/env bash
# Time from start to the first log-on request at the demo cloud: the launcher against a minimal
# WebKitGTK program loading the same page, each 5 times alternately under one Xvfb, medians.
# The launcher's start includes its version check (the demo gateway) and the file check of a
# 300-file UpdateList.txt, which must not delay the log-on.
# usage: bench/logon.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /tmp/vuzov-bench-logon-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/.cache XDG_DATA_HOME=$work/.data
scripts/make-demo-folder "$build" "$work/app" PORT >/dev/null
for i in $(seq 300); do head -c 200000 /dev/urandom > "$work/app/f$i.dll"; echo "f$i.dll,0,00000000"; done > "$work/app/UpdateList.txt"
"$build/tools/demo-server/demo-server" --deploy "$work/app/DEPLOY.INI" --port 0 > "$work/cloud.log" &
pids+=($!)
for _ in $(seq 100); do grep -q LISTENING "$work/cloud.log" && break; sleep 0.1; done
port=$(sed -n 's/^LISTENING http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/cloud.log")
sed -i "s/127.0.0.1:PORT/127.0.0.1:$port/" "$work/app/DEPLOY.INI"
display=:$(( 500 + RANDOM % 400 ))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
page="http://127.0.0.1:$port/LogOn.vspx?Param=bench"

# time_to PATTERN COMMAND...: seconds from start until the cloud log gains a line matching PATTERN
time_to() {
  local pattern=$1; shift
  local before t0 p
  before=$(grep -cE "$pattern" "$work/cloud.log" || true)
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 &
  p=$!
  while [ "$(grep -cE "$pattern" "$work/cloud.log" || true)" -le "$before" ]; do sleep 0.005; done
  echo "$(date +%s.%N) - $t0" | bc
  kill -TERM $p; wait $p 2>/dev/null || true
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for i in 1 2 3 4 5; do
  time_to '^LOGON ' "$work/app/TorvelVuzovAVI" >> "$work/ours"
  time_to '^LOGON-REFUSED' "$build/bench/webkit_minimal" "$page" >> "$work/base"
done
ours=$(median < "$work/ours"); base=$(median < "$work/base")
printf '| first log-on request, launcher vs minimal WebKitGTK program (median of 5) | %.3f | %.3f | %.2f |\n' "$ours" "$base" "$(echo "$ours / $base" | bc -l)"
