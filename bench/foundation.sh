#!/usr/bin/env bash
# Payload cipher against `openssl enc -aes-256-cbc -a` on the same 64 MiB, and the CRC text of a
# 1 GiB tree of 2,000 files against `cat` of the same files; both warm, best of 3, one run.
# usage: bench/foundation.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/tools/vuzov-tool/vuzov-tool
work=$(mktemp -d /var/tmp/vuzov-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

best() {  # best wall time of 3 runs of "$@", in seconds
  local best=999999 t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc); if (( $(echo "$t < $best" | bc) )); then best=$t; fi
  done
  echo "$best"
}

key=0123456789abcdef0123456789abcdef
hexkey=$(printf %s "$key" | od -An -v -tx1 | tr -d ' \n')
iv=00112233445566778899aabbccddeeff
head -c $((48 << 20)) /dev/urandom | base64 -w 0 | head -c $((64 << 20)) > "$work/plain"  # text: the cipher carries UTF-8
"$tool" encrypt --key $key --iv $iv < "$work/plain" > "$work/ours.b64"
openssl enc -aes-256-cbc -K "$hexkey" -iv $iv -a < "$work/plain" > "$work/openssl.b64"
ours_enc() { "$tool" encrypt --key $key --iv $iv < "$work/plain"; }
ours_dec() { "$tool" decrypt --key $key --iv $iv < "$work/ours.b64"; }
ssl_enc() { openssl enc -aes-256-cbc -K "$hexkey" -iv $iv -a < "$work/plain"; }
ssl_dec() { openssl enc -d -aes-256-cbc -K "$hexkey" -iv $iv -a < "$work/openssl.b64"; }
ours_both() { ours_enc; ours_dec; }
ssl_both() { ssl_enc; ssl_dec; }
t_ours=$(best ours_both); t_ssl=$(best ssl_both)

mkdir "$work/tree"
for i in $(seq 1 2000); do
  d="$work/tree/d$((i % 40))"; mkdir -p "$d"
  head -c $(( (1 << 30) / 2000 )) /dev/urandom > "$d/f$i.bin"
done
find "$work/tree" -type f | sort > "$work/files"
crc_all() { xargs -a "$work/files" "$tool" crc; }
cat_all() { xargs -a "$work/files" cat; }
cat_all >/dev/null  # warm the page cache
t_crc=$(best crc_all); t_cat=$(best cat_all)

printf '| measure | ours (s) | baseline (s) | ratio |\n|---|---|---|---|\n'
printf '| encrypt+decrypt 64 MiB vs openssl enc -a | %.3f | %.3f | %.2f |\n' "$t_ours" "$t_ssl" "$(echo "$t_ours / $t_ssl" | bc -l)"
printf '| CRC text of 1 GiB in 2,000 files vs cat | %.3f | %.3f | %.2f |\n' "$t_crc" "$t_cat" "$(echo "$t_crc / $t_cat" | bc -l)"
