#!/usr/bin/env bash
# Downloads and client updates against command-line tools, all from one local server in one run:
#  - 200 MiB into the download stream  vs  curl -o FILE
#  - 500 small client files updated     vs  a shell loop of curl and 7zz x per file
#  - one 200 MiB file updated           vs  curl -o then 7zz x -mmt1
#  - peak memory while updating one 1 GiB file
# usage: bench/update.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /var/tmp/vuzov-bench-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
tool=$build/tools/vuzov-tool/vuzov-tool
bu=$build/bench/bench_update
secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

mkdir -p "$work/www/big" "$work/src500" "$work/src200/Bin" "$work/src1g"
head -c $((200 << 20)) /dev/urandom > "$work/www/big/raw.bin"
for i in $(seq 1 500); do head -c $(( 2000 + RANDOM % 30000 )) /dev/urandom | base64 > "$work/src500/file$i.dll"; done
head -c $((200 << 20)) < <(yes '青禾云商账 ledger line 0123456789') > "$work/src200/Bin/data.pak"
head -c $((1 << 30)) < <(yes 'ledger 1 GiB line 0123456789 abcdefghij') > "$work/src1g/huge.pak"
"$tool" publish "$work/src500" "$work/www/p500" >/dev/null
"$tool" publish "$work/src200" "$work/www/p200" >/dev/null
"$tool" publish "$work/src1g" "$work/www/p1g" >/dev/null

scripts/make-demo-folder "$build" "$work/app" 1 >/dev/null
"$build/tools/demo-server/demo-server" --deploy "$work/app/DEPLOY.INI" --port 0 --files "$work/www" > "$work/server.log" &
pids+=($!)
for _ in $(seq 100); do grep -q LISTENING "$work/server.log" && break; sleep 0.1; done
base=$(sed -n 's/^LISTENING \(.*\)/\1/p' "$work/server.log")/files

# Warm everything once.
curl -s -o /dev/null "$base/big/raw.bin"
t_stream=$(secs "$bu" stream "$base/big/raw.bin")
t_curl=$(secs curl -s -o "$work/curl.bin" "$base/big/raw.bin")

t_500=$(secs "$bu" update "$base/p500/" "$work/www/p500/UpdateList.txt" "$work/c500")
loop500() {
  mkdir -p "$work/l500"
  for f in "$work"/src500/*; do
    n=$(basename "$f")
    curl -s -o "$work/l500/$n.7z" "$base/p500/$n.7z?randomkey=abcde"
    7zz x -y -o"$work/l500" "$work/l500/$n.7z" >/dev/null
  done
}
t_loop=$(secs loop500)

t_200=$(secs "$bu" update "$base/p200/" "$work/www/p200/UpdateList.txt" "$work/c200")
one200() { curl -s -o "$work/one.7z" "$base/p200/Bin/data.pak.7z" && 7zz x -mmt1 -y -o"$work/o200" "$work/one.7z" >/dev/null; }
t_one=$(secs one200)

peak=$("$bu" update "$base/p1g/" "$work/www/p1g/UpdateList.txt" "$work/c1g" | sed -n 's/.*peak-MiB \([0-9]*\).*/\1/p')

printf '| measure | ours (s) | baseline (s) | ratio |\n|---|---|---|---|\n'
printf '| 200 MiB into the download stream vs curl -o | %.3f | %.3f | %.2f |\n' "$t_stream" "$t_curl" "$(echo "$t_stream / $t_curl" | bc -l)"
printf '| 500 small files updated vs curl+7zz loop | %.3f | %.3f | %.2f |\n' "$t_500" "$t_loop" "$(echo "$t_500 / $t_loop" | bc -l)"
printf '| one 200 MiB file updated vs curl -o + 7zz x -mmt1 | %.3f | %.3f | %.2f |\n' "$t_200" "$t_one" "$(echo "$t_200 / $t_one" | bc -l)"
printf '| peak memory updating a 1 GiB file | %s MiB | | |\n' "$peak"
