#!/usr/bin/env bash
# A page command end to end: the real launcher under Xvfb, the demo cloud serving a published
# client folder, the demo client started with its payload; a second command while the client
# runs is refused, a later one starts it again.
. "$(dirname "$0")/lib.sh"

APP=$WORK/app
SRCDIR=$WORK/client-source
mkdir -p "$SRCDIR/Bin" "$SRCDIR/Data"
cp "$BUILD/tools/demo-client/DemoClient" "$SRCDIR/"
printf 'v2' > "$SRCDIR/a.dll"; printf 'same' > "$SRCDIR/current.dll"; printf 'server' > "$SRCDIR/Data/user.db"
printf 'b2' > "$SRCDIR/Bin/b.dll"; printf 'archive library' > "$SRCDIR/7z.dll"
"$BUILD/tools/vuzov-tool/vuzov-tool" publish "$SRCDIR" "$WORK/published" >/dev/null || { echo "publish failed"; exit 1; }

start_cloud "$APP" --files "$WORK/published" --client DemoClient --autostart 5,7,15
printf 'v1' > "$APP/a.dll"; printf 'same' > "$APP/current.dll"; mkdir -p "$APP/Data"; printf 'mine' > "$APP/Data/user.db"
printf 'current.dll,0,%s\r\n' "$("$BUILD/tools/vuzov-tool/vuzov-tool" crc "$APP/current.dll" | cut -d' ' -f1)" > "$APP/UpdateList.txt"
printf 'CloudExcludeFile=Data\\user.db;\r\n' >> "$APP/CONFIG.INI"
before=$(stat -c %Y.%i "$APP/current.dll")

VUZOV_DEMO_CLIENT_SECONDS=3 "$APP/TorvelVuzovAVI" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!; PIDS+=($LAUNCHER)
check "the first command starts the demo client" wait_for "$APP/DemoClientReceived.json" '.' 60
started_twice() {
  for _ in $(seq 400); do [ "$(wc -l < "$APP/DemoClientReceived.json" 2>/dev/null)" -ge 2 ] && return 0; sleep 0.1; done
  return 1
}
check "a later command starts it again once it has ended" started_twice
sleep 2
check "the command sent while it ran started nothing" test "$(wc -l < "$APP/DemoClientReceived.json")" -eq 2

for f in UpdateList.txt DemoClient.7z a.dll.7z Bin/b.dll.7z 7z.dll; do
  check "fetched /files/$f" grep -q "^GET /files/$f 200" "$CLOUD_LOG"
done
check "the current file was not fetched" bash -c "! grep -q 'current.dll.7z' '$CLOUD_LOG'"
check "the excluded file was not fetched" bash -c "! grep -q 'user.db' '$CLOUD_LOG'"
check "a changed file was replaced" test "$(cat "$APP/a.dll")" = v2
check "a new file in a sub-folder arrived" test "$(cat "$APP/Bin/b.dll")" = b2
check "7z.dll is stored as it is" test "$(cat "$APP/7z.dll")" = "archive library"
check "the current file is untouched" test "$(stat -c %Y.%i "$APP/current.dll")" = "$before"
check "the excluded file is untouched" test "$(cat "$APP/Data/user.db")" = mine
check "SERVERPORT is written" grep -q 'SERVERPORT=8090' "$APP/CONFIG.INI"
first=$(head -1 "$APP/DemoClientReceived.json")
check "the payload keeps the other pairs" grep -q '"UserName":"张三","AccountName":"青禾贸易有限公司","ServerName":"demo-cloud","NowTime":' <<<"$first"
check "the payload carries the launcher's process id" grep -q "\"CloundLoginHandle\":$LAUNCHER," <<<"$first"
check "the payload ends with the session and edition" grep -qE '"CloudPubNormal":"(True|False)","CloudPubQuery":"0"\}$' <<<"$first"
check "no password and no port reach the client" bash -c "! grep -qE 'UserPass|PortNo|DownLoadUrl' <<<'$first'"

kill -TERM $LAUNCHER
check "SIGTERM ends the launcher with exit code 0" exits_with $LAUNCHER 0 20
finish
