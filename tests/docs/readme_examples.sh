#!/usr/bin/env bash
# Runs the README's ht08ctl block as written, line by line, against the simulator: the block's
# own start of the simulator and its example HT08_PORTS give way to the simulator started here.
# Every line must end with status 0 (diff with 1: the snapshots differ), and what the lines
# leave behind must show the module moved and logged at its new settings. The example loop
# check of docs/examples must be accepted as well.
# Usage: readme_examples.sh README SOURCE_DIR BUILD_DIR
set -uo pipefail
readme=$1
src=$(realpath "$2")
build=$(realpath "$3")
work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "readme_examples: $*" >&2
    [[ -s $work/out ]] && sed 's/^/  | /' "$work/out" >&2
    exit 1
}

# The fenced sh block that reads a module with ht08ctl.
block=$(awk '/^```sh$/ { inside = 1; text = ""; next }
             /^```$/ && inside { if (text ~ /ht08ctl read /) { printf "%s", text; exit } inside = 0 }
             inside { text = text $0 "\n" }' "$readme")
[[ -n $block ]] || fail "no ht08ctl block in $readme"
grep -q '^build/sim/ht08-sim &' <<<"$block" || fail "the block no longer starts the simulator"
grep -q '^export HT08_PORTS=' <<<"$block" || fail "the block no longer sets HT08_PORTS"

# The README's paths are the source tree's: build/ and docs/ as there.
ln -s "$build" "$work/build"
ln -s "$src/docs" "$work/docs"
cd "$work" || exit 1
"$build/sim/ht08-sim" >sim.out 2>sim.err &
sim_pid=$!
for _ in $(seq 100); do
    [[ -s sim.out ]] && break
    sleep 0.1
done
device=$(head -n 1 sim.out)
[[ $device == /dev/* ]] || fail "the simulator gave no device"
export HT08_PORTS="COM1=$device"
export QT_QPA_PLATFORM=offscreen
# The user's settings and record store stay untouched.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
# The record store and the settings file of the run's own.
export XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work"

while IFS= read -r line; do
    case $line in
    '' | 'build/sim/ht08-sim &'* | 'export HT08_PORTS='*) continue ;;
    esac
    echo "\$ $line" >>out
    eval "$line" >>out 2>&1
    status=$?
    expected=0
    [[ $line == 'ht08ctl diff '* ]] && expected=1
    [[ $status -eq $expected ]] || fail "'$line' ended with status $status, not $expected"
done <<<"$block"

grep -q '"station_address": 1,' found.json || fail "found.json is not the module as found"
grep -q '"station_address": 7,' left.json || fail "left.json does not show station 7"
grep -q '"baud": "19200"' left.json || fail "left.json does not show 19200 bit/s"
ls wanted.as-found-COM1-*.json >/dev/null 2>&1 || fail "apply saved no as-found record"
[[ $(head -c 4 report.pdf) == %PDF ]] || fail "report.pdf is no PDF"
rows=$(tail -n +2 values.csv)
[[ $(wc -l <<<"$rows") -eq 5 ]] || fail "values.csv does not hold 5 rows"
! grep -qE ',,|,$' <<<"$rows" || fail "values.csv has empty cells: the log missed the module"
# The example loop check is taken as it stands: it passes or fails (5), but is no bad input.
status=0
ht08ctl check --port COM1 --baud 19200 --address 7 --expect-file docs/examples/check.txt \
    --records records.sqlite >>out 2>&1 || status=$?
[[ $status -eq 0 || $status -eq 5 ]] || fail "docs/examples/check.txt: check ended with $status"
echo "README block: $(grep -c '^\$ ' out) lines run against $device"
