#!/usr/bin/env bash
# The launcher's own update end to end: a newer signed launcher is downloaded, verified, put in
# place and takes over the process, which then signs in; an unsigned one is refused.
. "$(dirname "$0")/lib.sh"

TOOL=$BUILD/tools/vuzov-tool/vuzov-tool
PKI=$WORK/pki
"$SRC/scripts/make-signing-pki" "$PKI"
"$TOOL" sign --cert "$PKI/signer.pem" --key "$PKI/signer.key" "$BUILD/app/TorvelVuzovAVI-next" "$WORK/next-signed" >/dev/null
FP=$("$TOOL" fingerprint "$PKI/signer.pem")

trust() {  # trust APP_DIR: the demo CA and publisher in DEPLOY.INI
  cp "$PKI/ca.pem" "$1/trusted-ca.pem"
  sed -i "s/^TrustedLauncherSigner=.*/TrustedLauncherSigner=$FP\r\nTrustedLauncherCa=trusted-ca.pem/" "$1/DEPLOY.INI"
}

APP=$WORK/app
start_cloud "$APP" --launcher-version 1.8-next --launcher-file "$WORK/next-signed"
trust "$APP"
check "vuzov-tool verify accepts the signed launcher" "$TOOL" verify --deploy "$APP/DEPLOY.INI" "$WORK/next-signed"
"$APP/TorvelVuzovAVI" > "$WORK/launcher.out" 2>&1 &
LAUNCHER=$!; PIDS+=($LAUNCHER)
check "after the hand-over the new launcher signs in" wait_for "$CLOUD_LOG" '^LOGON ' 60
check "the new launcher was fetched once" test "$(grep -c '^GET /launcher/TorvelVuzovAVI 200' "$CLOUD_LOG")" -eq 1
check "both launchers asked for the version" test "$(grep -c 'razedazu.api.cloudappinfo' "$CLOUD_LOG")" -eq 2
check "the executable is now the new launcher" cmp -s "$APP/TorvelVuzovAVI" "$WORK/next-signed"
check "it took over the same process" kill -0 $LAUNCHER
check "the new launcher's start removed old.tmp" test ! -e "$APP/old.tmp"
check "no update.tmp stays" test ! -e "$APP/update.tmp"
kill -TERM $LAUNCHER
check "SIGTERM ends the new launcher with exit code 0" exits_with $LAUNCHER 0 20

# An unsigned launcher: refused, deleted, the message shown, the program ends.
APP2=$WORK/app2
start_cloud "$APP2" --launcher-version 1.8-next --launcher-file "$BUILD/app/TorvelVuzovAVI-next"
trust "$APP2"
check "vuzov-tool verify refuses the unsigned launcher" bash -c "! '$TOOL' verify --deploy '$APP2/DEPLOY.INI' '$BUILD/app/TorvelVuzovAVI-next' 2>/dev/null"
"$APP2/TorvelVuzovAVI" > "$WORK/launcher2.out" 2>&1 &
L2=$!; PIDS+=($L2)
check "the unsigned launcher was downloaded" wait_for "$CLOUD_LOG" '^GET /launcher/TorvelVuzovAVI 200' 60
check "the message waits for the user" alive_after $L2 2
xdotool mousemove 640 400 key Return 2>/dev/null || true
if ! exits_with $L2 0 10 >/dev/null; then kill -TERM $L2; check "the program ends with exit code 0" exits_with $L2 0 10; else echo "ok: OK on the message ends the program with exit code 0"; fi
check "the download was deleted" test ! -e "$APP2/update.tmp"
check "the launcher is as before" cmp -s "$APP2/TorvelVuzovAVI" "$BUILD/app/TorvelVuzovAVI"
check "nothing was renamed" test ! -e "$APP2/old.tmp"
check "it never signed in" bash -c "! grep -q '^LOGON ' '$CLOUD_LOG'"
finish
