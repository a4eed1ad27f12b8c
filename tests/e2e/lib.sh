# Helpers of the end-to-end tests: a temporary launcher folder, the demo server on a free port,
# waiting for lines, and checks that count their failures.
set -u
BUILD=${BUILD:?}
SRC=${SRC:?}
WORK=$(mktemp -d /tmp/vuzov-e2e-XXXXXX)
export XDG_CACHE_HOME=$WORK/.cache XDG_DATA_HOME=$WORK/.data XDG_CONFIG_HOME=$WORK/.config
FAILED=0
PIDS=()

cleanup() {
  for p in "${PIDS[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILED=1; fi
}

# wait_for FILE PATTERN [SECONDS]: true once a line of FILE matches the extended regex.
wait_for() {
  local file=$1 pattern=$2 limit=${3:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# alive_after PID SECONDS: the process still runs after that long.
alive_after() { sleep "$2"; kill -0 "$1" 2>/dev/null; }

# exits_with PID CODE SECONDS: the process ends within SECONDS with CODE.
exits_with() {
  local pid=$1 code=$2 limit=$3 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; local rc=$?
      [ "$rc" -eq "$code" ] || echo "   exit code $rc"
      return $(( rc == code ? 0 : 1 ))
    fi
    sleep 0.1
  done
  echo "   still running after ${limit}s"; return 1
}

# start_cloud APP_DIR [extra demo-server arguments]: sets PORT and CLOUD_LOG.
start_cloud() {
  local app=$1; shift
  "$SRC/scripts/make-demo-folder" "$BUILD" "$app" PORT
  CLOUD_LOG=$WORK/cloud.log
  "$BUILD/tools/demo-server/demo-server" --deploy "$app/DEPLOY.INI" --port 0 "$@" > "$CLOUD_LOG" 2>&1 &
  PIDS+=($!)
  wait_for "$CLOUD_LOG" '^LISTENING' 10 || { echo "demo server did not start"; cat "$CLOUD_LOG"; exit 1; }
  PORT=$(sed -n 's/^LISTENING http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$CLOUD_LOG")
  sed -i "s/127.0.0.1:PORT/127.0.0.1:$PORT/" "$app/DEPLOY.INI"
}

finish() {
  if [ $FAILED -eq 0 ]; then echo "e2e: all checks passed"; else echo "e2e: some checks failed"; cat "$CLOUD_LOG" 2>/dev/null; fi
  exit $FAILED
}
