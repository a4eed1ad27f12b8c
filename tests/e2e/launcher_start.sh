#!/usr/bin/env bash
# The real launcher under Xvfb against the demo cloud: automatic log-on, single instance per
# path, leftovers, SIGTERM.
. "$(dirname "$0")/lib.sh"

APP=$WORK/app
start_cloud "$APP"
echo "leftover" > "$APP/old.tmp"

"$APP/TorvelVuzovAVI" > "$WORK/first.out" 2>&1 &
FIRST=$!; PIDS+=($FIRST)
check "the log-on request reaches the cloud" wait_for "$CLOUD_LOG" '^LOGON ' 60
expected='^LOGON \{"UserName":"张三","AccountName":"青禾贸易有限公司","PubQuery":"0","CompanyName":"青禾贸易","CompanyAccountName":"QH001","CompanyUserName":"财务一部","LogOnSign":"1","CSSign":"1","TimeStamp":"[0-9]{17}","RandomKey":"[A-Za-z0-9]{9}"\}$'
check "its Param decrypts to the ten pairs in order" grep -qE "$expected" "$CLOUD_LOG"
check "old.tmp is gone after a normal start" test ! -e "$APP/old.tmp"
check "the browser emulation value is set for the executable" grep -q '^TorvelVuzovAVI=dword:00001b58' "$APP/registry.ini"

echo "pending" > "$APP/update.tmp"
"$APP/TorvelVuzovAVI" > "$WORK/second.out" 2>&1 &
SECOND=$!; PIDS+=($SECOND)
check "a second start from the same folder waits at its box" alive_after $SECOND 3
kill -TERM $SECOND
check "the second start ends with exit code 0" exits_with $SECOND 0 10
check "and leaves update.tmp in place" test -e "$APP/update.tmp"
check "it sent no log-on request" test "$(grep -c '^LOGON ' "$CLOUD_LOG")" -eq 1

mkdir "$WORK/copy"
cp "$APP/TorvelVuzovAVI" "$APP/DEPLOY.INI" "$APP/CONFIG.INI" "$WORK/copy/"
"$WORK/copy/TorvelVuzovAVI" /q > "$WORK/copy.out" 2>&1 &
COPY=$!; PIDS+=($COPY)
check "a copy in another folder is not refused" wait_for "$CLOUD_LOG" '"PubQuery":"1"' 60
kill -TERM $COPY
check "the copy ends with exit code 0 on SIGTERM" exits_with $COPY 0 20

kill -TERM $FIRST
check "SIGTERM ends the launcher with exit code 0" exits_with $FIRST 0 20
finish
