#!/usr/bin/env bash
# vuzov-tool against the openssl command line and its own error paths.
set -u
tool=$1
fail=0
check() { if [ "$1" != "$2" ]; then echo "FAIL: $3"; echo " got:      $(printf %q "$1" | head -c 300)"; echo " expected: $(printf %q "$2" | head -c 300)"; fail=1; fi; }

key='0123456789abcdef0123456789abcdef'
hexkey=$(printf %s "$key" | od -An -v -tx1 | tr -d ' \n')
iv=00112233445566778899aabbccddeeff
for text in 'x' '青禾云商账' "$(head -c 5000 /dev/urandom | base64 -w0)" "$(printf 'a%.0s' $(seq 48))" "$(printf 'b%.0s' $(seq 896))"; do
  mine=$(printf %s "$text" | "$tool" encrypt --key "$key" --iv $iv | od -An -v -tx1 | tr -d ' \n')
  # openssl's Base64 broken into 76-character lines, each ended by CR LF.
  b64=$(printf %s "$text" | openssl enc -aes-256-cbc -K "$hexkey" -iv $iv -a -A)
  ref=$(for ((i = 0; i < ${#b64}; i += 76)); do chunk=${b64:i:76}; printf %s "$chunk"; [ ${#chunk} -eq 76 ] && printf '\r\n'; done | od -An -v -tx1 | tr -d ' \n')
  check "$mine" "$ref" "encrypt matches openssl for ${#text} characters"
  back=$(printf %s "$text" | "$tool" encrypt --key "$key" --iv $iv | "$tool" decrypt --key "$key" --iv $iv)
  check "$back" "$text" "decrypt round trip for ${#text} characters"
done

out=$(printf 'AAAAAAAAAAAAAAAAAAAAAAAAAAA=' | "$tool" decrypt --key "$key" --iv $iv 2>&1); rc=$?
check "$rc:$out" "1:vuzov-tool decrypt: Invalid buffer size for decryption" "decrypt failure exit and message"

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
printf abc > "$tmp/abc"; : > "$tmp/empty"
check "$("$tool" crc "$tmp/abc" "$tmp/empty")" "352441C2  $tmp/abc
00000000  $tmp/empty" "crc lines"

check "$("$tool" urlencode 'http://h:80/Bin\a b.dll.7z')" 'http://h/Bin%5Ca%20b.dll.7z' "urlencode"
"$tool" urlencode 'no-scheme/a' >/dev/null 2>&1; check "$?" "1" "urlencode refuses an address without scheme"

cat > "$tmp/DEPLOY.INI" <<INI
[DEPLOY]
LogOnParamKey=LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL
GatewayKey=$key
PageCommandKey=PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP
DefaultCipherKey=DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD
CipherInitVector=$iv
LogOnPage=http://127.0.0.1:1/LogOn.vspx
TestLogOnPage=http://127.0.0.1:1/LogOn.vspx
Gateway=http://127.0.0.1:1/SKTorvelNew/GateWay
TestGateway=http://127.0.0.1:1/SKTorvelNew/GateWay
TrustedLauncherSigner=00
INI
a=$(printf hello | "$tool" encrypt --deploy "$tmp/DEPLOY.INI" --use GatewayKey)
b=$(printf hello | "$tool" encrypt --key "$key" --iv $iv)
check "$a" "$b" "--deploy/--use takes the named key"
"$tool" --help >/dev/null && "$tool" crc --help | grep -q usage; check "$?" "0" "help"

if [ $fail -eq 0 ]; then echo "vuzov-tool: all checks passed"; fi
exit $fail
