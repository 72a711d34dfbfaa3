#!/usr/bin/env bash
# fuzz_run.sh FUZZER WORKDIR [SECONDS] [SEEDS]: writes the seed corpus (SEEDS, default
# seeds.txt) into WORKDIR and runs the fuzzer for a bounded time. Exits non-zero when the fuzzer
# finds a crash.
set -euo pipefail
fuzzer=$1
work=$2
seconds=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
seeds=${4:-$here/seeds.txt}

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
n=0
while IFS= read -r line; do
    line=${line%%#*}
    [[ -z ${line// /} ]] && continue
    bytes=$(sed 's/\([0-9A-Fa-f]\{2\}\) */\\x\1/g' <<<"$line")
    printf '%b' "$bytes" >"$work/seeds/seed$n"
    n=$((n + 1))
done <"$seeds"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$fuzzer" -max_total_time="$seconds" -runs=20000000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds"
