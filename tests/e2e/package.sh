#!/usr/bin/env bash
# The Debian package: built with CPack, unpacked into a throw-away root, its dependencies are
# runtime libraries only, and the installed launcher starts under Xvfb and signs in.
. "$(dirname "$0")/lib.sh"

(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >/dev/null 2>&1) || { echo "FAIL: cpack"; exit 1; }
DEB=$(ls "$WORK"/pkg/qinghe-launcher_*.deb)
check "the package was built" test -f "$DEB"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "   Depends: $DEPENDS"
check "it depends on runtime libraries" grep -q 'libwebkit2gtk-4.1-0' <<<"$DEPENDS"
check "and on no -dev package" bash -c "! grep -q -- '-dev' <<<'$DEPENDS'"
ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT"
check "the launcher folder is installed" test -x "$ROOT/opt/qinghe-launcher/TorvelVuzovAVI"
check "vuzov-tool is installed" test -x "$ROOT/opt/qinghe-launcher/vuzov-tool"
check "the DEPLOY.INI template has every key, commented" test "$(grep -c '^;[A-Za-z]*=$' "$ROOT/opt/qinghe-launcher/DEPLOY.INI.template")" -eq 13
check "the desktop entry is named for the product" grep -q '^Name=青禾云商账$' "$ROOT/usr/share/applications/青禾云商账.desktop"
check "the icon is installed" test -f "$ROOT/usr/share/icons/hicolor/scalable/apps/qinghe-launcher.svg"

APP=$ROOT/opt/qinghe-launcher
TMPAPP=$WORK/deploy
start_cloud "$TMPAPP"
cp "$TMPAPP/DEPLOY.INI" "$TMPAPP/CONFIG.INI" "$APP/"
"$APP/TorvelVuzovAVI" > "$WORK/launcher.out" 2>&1 &
L=$!; PIDS+=($L)
check "the installed launcher signs in to the demo cloud" wait_for "$CLOUD_LOG" '^LOGON \{"UserName":"张三"' 60
kill -TERM $L
check "and ends with exit code 0" exits_with $L 0 20
finish
