#!/usr/bin/env bash
# The tool as a user meets it beside a bare Qt Widgets window of the same size that shows
# Chinese text, both built here and run interleaved under an X server of this benchmark's own:
#   start   exec to the first drawing into the first window (the tool's splash, the bare
#           window): when the user sees the window's content, fonts loaded and text laid out;
#   mapped  exec to that window mapped, an empty frame still;
#   memory  resident (RSS) and proportional (PSS) memory once the tool's main window is up, its
#           splash gone and its port open on a simulator (a click on 打开), 500 ms later;
#   idle    processor time over the following idle spell, in per cent of one core.
# Prints the medians and the ratios; asserts nothing.
# Usage: bench_startup.sh TOOL SIM [RUNS] [WORK_DIR]
set -euo pipefail
tool=$(realpath "$1")
sim=$(realpath "$2")
runs=${3:-9}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
form=$here/../../ui/frmmain.ui
settle_ms=500
idle_ms=3000

work=${4:-$(mktemp -d)}
mkdir -p "$work"
cmake -S "$here/startup" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" >/dev/null
bare=$work/build/bare_window
probe=$work/build/startup_probe

scratch=$(mktemp -d)
xvfb_pid=
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"

# An X server of our own on a display it picks itself, free whatever else runs.
Xvfb -displayfd 9 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 9>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ $(cat "$scratch/display") == *[0-9]* ]] && break
    sleep 0.1
done
display=$(tr -dc 0-9 <"$scratch/display")
[[ -n $display ]] || { cat "$scratch/xvfb.log" >&2; echo "bench_startup: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$display

# Where 打开 sits in the main window: the middle of its rectangle, plus its parents' places.
click=$(awk -v target=cmdOpenPort '
    /<widget / { depth++; name[depth] = $0; sub(/.*name="/, "", name[depth])
                 sub(/".*/, "", name[depth]); gx[depth] = gy[depth] = geo[depth] = 0 }
    /<property name="geometry">/ && !geo[depth] {
        geo[depth] = 1
        match($0, /<x>-?[0-9]+<\/x><y>-?[0-9]+<\/y><width>[0-9]+<\/width><height>[0-9]+<\/height>/)
        r = substr($0, RSTART, RLENGTH); gsub(/<[^>]+>/, " ", r); split(r, v, " ")
        gx[depth] = v[1]; gy[depth] = v[2]
        if (name[depth] == target) {
            x = v[1] + int(v[3] / 2); y = v[2] + int(v[4] / 2)
            for (d = 2; d < depth; d++) { x += gx[d]; y += gy[d] }
            print x "," y; exit
        }
    }
    /<\/widget>/ { depth-- }' "$form")
[[ -n $click ]] || { echo "bench_startup: no cmdOpenPort in $form" >&2; exit 1; }

# A Chinese desktop session.
run() {
    env -u QT_QPA_PLATFORM LANG=zh_CN.UTF-8 LANGUAGE=zh_CN XDG_CONFIG_HOME="$scratch/config" \
        XDG_RUNTIME_DIR="$scratch/runtime" "$@"
}
run_tool() { # a fresh simulator each run, so that every open meets a free line
    "$sim" >"$scratch/sim.out" 2>/dev/null &
    sim_pid=$!
    local device=
    for _ in $(seq 100); do
        device=$(head -n 1 "$scratch/sim.out")
        [[ -n $device ]] && break
        sleep 0.05
    done
    HT08_PORTS="COM1=$device" run "$probe" --window 2 --click "$click" --device "$device" \
        --settle "$settle_ms" --idle "$idle_ms" "$tool"
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}
run_bare() {
    run "$probe" --settle "$settle_ms" --idle "$idle_ms" "$bare" "${size%x*}" "${size#*x}"
}

# One warm-up of each, so both start from a warm page cache; the tool's gives the window size.
size=$(run_tool | awk '{ print $5 }')
run_bare >/dev/null
for ((i = 0; i < runs; i++)); do
    run_bare >>"$scratch/bare"
    run_tool >>"$scratch/tool"
done

median() { # median COLUMN FILE
    sort -g -k"$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END {
        print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
for who in bare tool; do
    for col in 1 2 3 4 6; do
        declare "${who}_$col=$(median $col "$scratch/$who")"
    done
done
awk -v runs="$runs" -v size="$size" -v name="$(basename "$tool")" \
    -v bm="$bare_1" -v br="$bare_2" -v bp="$bare_3" -v bc="$bare_4" -v bt="$bare_6" \
    -v tm="$tool_1" -v tr="$tool_2" -v tp="$tool_3" -v tc="$tool_4" -v tt="$tool_6" 'BEGIN {
    printf "medians of %d interleaved runs, windows of %s; the tool with its port open\n", runs, size
    printf "  %-12s %10s %10s %10s %10s %12s\n", "", "start", "mapped", "RSS", "PSS", "idle CPU"
    printf "  %-12s %7.1f ms %7.1f ms %6.1f MiB %6.1f MiB %10.3f %%\n", "bare window", bt, bm,
           br / 1024, bp / 1024, bc
    printf "  %-12s %7.1f ms %7.1f ms %6.1f MiB %6.1f MiB %10.3f %%\n", name, tt, tm,
           tr / 1024, tp / 1024, tc
    printf "  %-12s %8.2f x %8.2f x %8.2f x %8.2f x\n", "ratio", tt / bt, tm / bm, tr / br, tp / bp
}'
