#!/usr/bin/env bash
# Starts the tool under Xvfb and writes PNGs of the splash and of the main window:
#   splash.png, main.png          the two windows as they draw themselves
#   screen-splash.png, screen-main.png   the whole virtual screen at 1.0 s and 2.8 s
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]
# The port list is fed by the simulator when BUILD_DIR/sim/ht08-sim exists, otherwise by a bare
# pseudo-terminal, so that the window loads without the "no port" message.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
tool=$build/app/ht08-tool
sim=$build/sim/ht08-sim

[[ -x $tool ]] || { echo "no $tool: build the ht08-tool target first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
peer_pid=
cleanup() {
    [[ -n $peer_pid ]] && kill "$peer_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [[ -x $sim ]]; then
    "$sim" >"$work/peer.out" 2>"$work/peer.err" &
    peer_pid=$!
    peer="simulator"
else
    python3 -c '
import os, pty, sys, time
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
time.sleep(60)' >"$work/peer.out" &
    peer_pid=$!
    peer="bare pty"
fi
for _ in $(seq 50); do
    [[ -s $work/peer.out ]] && break
    sleep 0.1
done
device=$(head -n 1 "$work/peer.out")
[[ -n $device ]] || { echo "the $peer gave no device" >&2; cat "$work/peer.err" 2>/dev/null >&2; exit 1; }
echo "port COM1 = $device ($peer)"

rm -rf "$out"
mkdir -p "$out" "$work/config"
HT08_PORTS="COM1=$device" HT08_SCREENSHOT_DIR="$out" XDG_CONFIG_HOME="$work/config" \
XDG_RUNTIME_DIR="$work" \
    timeout 60 "$root/scripts/with-xvfb.sh" "$tool"
ls -1 "$out"/*.png
