#!/usr/bin/env bash
# Start-up beside a bare Qt Widgets window that shows one Chinese label, both built here:
# the time from exec to the first window mapped and the resident memory 400 ms later, runs of
# the two interleaved, then the medians and the two ratios. Prints figures, asserts nothing.
# Usage: bench_startup.sh TOOL [RUNS] [WORK_DIR]   (starts its own Xvfb when DISPLAY is unset)
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-15}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z ${DISPLAY-} ]]; then
    exec "$here/../../scripts/with-xvfb.sh" "$0" "$@"
fi

work=${3:-$(mktemp -d)}
mkdir -p "$work"
cmake -S "$here/startup" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" >/dev/null
bare=$work/build/bare_window
probe=$work/build/startup_probe
settle_ms=400

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A Chinese desktop session; no serial port is touched before the main window.
run() {
    env -u QT_QPA_PLATFORM LANG=zh_CN.UTF-8 LANGUAGE=zh_CN HT08_PORTS= \
        XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
        "$probe" "$settle_ms" "$@"
}

# One warm-up of each, so both start from a warm page cache.
run "$bare" >/dev/null
run "$tool" >/dev/null
for ((i = 0; i < runs; i++)); do
    run "$bare" >>"$scratch/bare"
    run "$tool" >>"$scratch/tool"
done

median() { # median COLUMN FILE
    sort -n -k"$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END {
        print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
bare_ms=$(median 1 "$scratch/bare")
tool_ms=$(median 1 "$scratch/tool")
bare_kib=$(median 2 "$scratch/bare")
tool_kib=$(median 2 "$scratch/tool")
awk -v runs="$runs" -v bt="$bare_ms" -v tt="$tool_ms" -v bm="$bare_kib" -v tm="$tool_kib" \
    -v name="$(basename "$tool")" 'BEGIN {
    printf "exec -> first window mapped, and resident memory %s ms later; medians of %d interleaved runs\n", '"$settle_ms"', runs
    printf "  %-12s %8.1f ms %8.1f MiB\n", "bare window", bt, bm / 1024
    printf "  %-12s %8.1f ms %8.1f MiB\n", name, tt, tm / 1024
    printf "  ratio        %8.2f x  %8.2f x\n", tt / bt, tm / bm
}'
