#!/usr/bin/env bash
# Configures a clang build with the fuzz targets in its own folder, builds the protocol fuzzer
# and the strict JSON check's, and runs each for a bounded time (default 20 s). Exits non-zero
# on a crash or a build failure.
#   tests/fuzz/run_fuzz.sh [SECONDS]    (HT08_FUZZ_BUILD overrides the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${HT08_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-20}
cxx=$(command -v clang++-14 || command -v clang++)

mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -G Ninja -DHT08_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 1
fi
cmake --build "$build" --target fuzz_protocol fuzz_strictjson
bash "$root/tests/fuzz/fuzz_run.sh" "$build/tests/fuzz/fuzz_protocol" \
    "$build/tests/fuzz/work" "$seconds"
exec bash "$root/tests/fuzz/fuzz_run.sh" "$build/tests/fuzz/fuzz_strictjson" \
    "$build/tests/fuzz/work-json" "$seconds" "$root/tests/fuzz/json_seeds.txt"
