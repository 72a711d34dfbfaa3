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

LOG=$(mktemp "${TMPDIR:-/tmp}/ht08-sim.XXXXXX.log")
coproc SIM { exec "$BUILD/sim/ht08-sim" -v 2>"$LOG"; }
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
Simulated HT08 (station 1, 9600 bit/s 8N1) on $PTY, mapped as COM1; its frame log, removed at
the end: $LOG
In the window: choose COM1 and 9600, press 打开, then 读取所有. CH8 reads 错误 on purpose: the
simulator starts with CH8's input wire broken, as an unconnected 4~20mA input reads.
MSG
HT08_PORTS="COM1=$PTY" "$TOOL"
