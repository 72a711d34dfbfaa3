#!/usr/bin/env bash
# Runs a command under an Xvfb of its own. The server picks a free display itself
# (-displayfd), so servers started at the same moment never take one number, as
# `xvfb-run -a` can. The server ends with the command; the command's status is returned.
# Usage: with-xvfb.sh COMMAND [ARGS...]   (screen 1280x1024x24 at 96 dpi)
set -euo pipefail
command -v Xvfb >/dev/null || { echo "with-xvfb.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

# The server writes its display number and a line break once it accepts clients.
ready_wait_s=60
dir=$(mktemp -d)
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Only clients with the cookie get in; the server takes the file's cookies for any display.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$dir/auth
touch "$XAUTHORITY"
xauth -q add :0 MIT-MAGIC-COOKIE-1 "$cookie"
: >"$dir/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/auth" -screen 0 1280x1024x24 -dpi 96 \
    3>"$dir/display" 2>"$dir/log" &
server=$!
number=
for ((i = 0; i < ready_wait_s * 20; i++)); do
    # read fails until the whole line is there
    read -r number <"$dir/display" && break
    number=
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [[ -z $number ]]; then
    echo "with-xvfb.sh: Xvfb gave no display" >&2
    cat "$dir/log" >&2
    exit 1
fi
xauth -q add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=":$number"
# In the background so that a signal reaches the command at once and the server still ends.
"$@" <&0 &
command_pid=$!
trap 'kill "$command_pid" 2>/dev/null || true' TERM INT HUP
status=0
wait "$command_pid" || status=$?
# A signal ends the first wait early; the command's own status follows.
while kill -0 "$command_pid" 2>/dev/null; do
    status=0
    wait "$command_pid" || status=$?
done
exit "$status"
