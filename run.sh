#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool. By default against the built-in module
# simulator on a pseudo-terminal (mapped as COM1); with --real on the machine's own serial ports.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

BUILD="$ROOT/build"
build_tree "$BUILD"
TOOL="$BUILD/app/ht08-tool"

if [ "${1-}" = "--real" ]; then
    exec "$TOOL"
fi

# The demo keeps its settings in a home of its own, never the user's: its saved port and rate
# are the simulator's, so the first read works without changing the rate.
DEMO_HOME="$BUILD/demo-home"
SIM_RATE=9600
SIM_RATE_CODE=5 # SIM_RATE as the settings file keeps it (its saved code in kKnownRates)
mkdir -p "$DEMO_HOME"/{home,config,data,cache,state,runtime}
chmod 700 "$DEMO_HOME/runtime"
export HOME="$DEMO_HOME/home" XDG_CONFIG_HOME="$DEMO_HOME/config" XDG_DATA_HOME="$DEMO_HOME/data" \
    XDG_CACHE_HOME="$DEMO_HOME/cache" XDG_STATE_HOME="$DEMO_HOME/state" \
    XDG_RUNTIME_DIR="$DEMO_HOME/runtime"
SETTINGS="$XDG_CONFIG_HOME/HT08 调试软件 V1.1"
mkdir -p "$SETTINGS"
printf '[Config]\nComPortName=COM1\nBaudrate=%s\n' "$SIM_RATE_CODE" >"$SETTINGS/HT08 调试软件 V1.1.ini"

LOG=$(mktemp "${TMPDIR:-/tmp}/ht08-sim.XXXXXX.log")
coproc SIM { exec "$BUILD/sim/ht08-sim" -v --baud "$SIM_RATE" 2>"$LOG"; }
SIM_PID_SAVED=$SIM_PID
cleanup() {
    kill -TERM "$SIM_PID_SAVED" 2>/dev/null || true
    wait "$SIM_PID_SAVED" 2>/dev/null || true
    rm -f "$LOG"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
read -r PTY <&"${SIM[0]}"

cat <<MSG
Simulated HT08 (station 1, $SIM_RATE bit/s 8N1) on $PTY, mapped as COM1; its frame log, removed at
the end: $LOG
In the window: COM1 and $SIM_RATE are chosen, press 打开, then 读取所有. CH8 reads 错误 on purpose:
the simulator starts with CH8's input wire broken, as an unconnected 4~20mA input reads.
The demo's settings are kept in $DEMO_HOME, not in your home.
MSG
HT08_PORTS="COM1=$PTY" "$TOOL"
