#!/usr/bin/env bash
# A request to end the launcher (SIGTERM) in the middle of the update dialog and of the
# self-update download: exit code 0 and no half-written file under any name.
. "$(dirname "$0")/lib.sh"
TOOL=$BUILD/tools/vuzov-tool/vuzov-tool

# During the update dialog: a 20 MiB client file trickles at 512 KiB/s.
SRCDIR=$WORK/client-source; mkdir -p "$SRCDIR"
head -c $((20 << 20)) /dev/urandom > "$SRCDIR/big.pak"
"$TOOL" publish "$SRCDIR" "$WORK/published" >/dev/null
APP=$WORK/app
start_cloud "$APP" --files "$WORK/published" --autostart 3 --throttle 512
printf 'the old client file' > "$APP/big.pak"
"$APP/TorvelVuzovAVI" > "$WORK/l1.out" 2>&1 &
L=$!; PIDS+=($L)
check "the update list arrives, then the file starts" wait_for "$CLOUD_LOG" 'GET /files/UpdateList.txt' 60
sleep 2
kill -TERM $L
check "SIGTERM during the update dialog: exit code 0" exits_with $L 0 20
check "the client file is as it was" test "$(cat "$APP/big.pak")" = "the old client file"
check "no partly written file is left" test -z "$(find "$APP" -name '.*part*')"

# During the self-update download.
PKI=$WORK/pki
"$SRC/scripts/make-signing-pki" "$PKI"
head -c $((20 << 20)) /dev/urandom > "$WORK/next"
"$TOOL" sign --cert "$PKI/signer.pem" --key "$PKI/signer.key" "$WORK/next" "$WORK/next-signed" >/dev/null
APP2=$WORK/app2
start_cloud "$APP2" --launcher-version 9.9 --launcher-file "$WORK/next-signed" --throttle 512
"$APP2/TorvelVuzovAVI" > "$WORK/l2.out" 2>&1 &
L2=$!; PIDS+=($L2)
check "the new launcher downloads" wait_for "$CLOUD_LOG" 'GATEWAY .*cloudappinfo' 60
sleep 3
kill -TERM $L2
check "SIGTERM during the self-update download: exit code 0" exits_with $L2 0 20
check "the launcher is as before" cmp -s "$APP2/TorvelVuzovAVI" "$BUILD/app/TorvelVuzovAVI"
check "no update.tmp and no partly written file" test -z "$(find "$APP2" -name 'update.tmp' -o -name '.*part*' -o -name 'old.tmp')"
check "it never signed in" bash -c "! grep -q '^LOGON ' '$CLOUD_LOG'"
finish
