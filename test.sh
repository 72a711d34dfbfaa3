#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# HT08_CHECK_HOME=1: the whole run under scripts/check-home.sh, which fails it when it changed a
# file of the user's home or XDG folders.
if [ "${HT08_CHECK_HOME-}" = 1 ]; then
    HT08_CHECK_HOME= exec "$ROOT/scripts/check-home.sh" "$ROOT/test.sh" "$@"
fi
source "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# Every C++ file in the project's style (.clang-format); a file that differs fails the run.
find "$ROOT" -path "$ROOT/build*" -prune -o -path "$ROOT/.git" -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror

# The decoder and the hex-text parser under libFuzzer with ASan/UBSan, for a bounded time.
"$ROOT/tests/fuzz/run_fuzz.sh" 20

BUILD="$ROOT/build"
build_tree "$BUILD"
export QT_QPA_PLATFORM=offscreen
# The tests expect the programs' own (Chinese) texts; the English ones are tested by setting
# the locale per program. A user's English shell must not change what the suite sees.
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C.UTF-8
# Tests must never see the machine's real serial ports.
export HT08_PORTS="${HT08_PORTS-}"
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" --timeout 600

# The Debian package: built, its contents checked, its programs run from an unpacked copy.
"$ROOT/scripts/check-package.sh" "$BUILD"
