#!/usr/bin/env bash
# Runs a command and fails when it changed, made or removed any file of the user's: under HOME
# and the XDG folders (the project's own folder excepted, when it lies there). Each file is
# checksummed before and after; what differs is listed.
#   scripts/check-home.sh COMMAND [ARGS...]     e.g. scripts/check-home.sh ./test.sh
# test.sh runs itself through it when HT08_CHECK_HOME=1.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

folders=("$HOME")
for v in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
    [ -n "${!v-}" ] && [ -d "${!v}" ] && folders+=("${!v}")
done

# One line a file: its checksum and path; other entries (links, sockets, folders) by type.
manifest() {
    local d
    for d in "${folders[@]}"; do
        find "$d" -path "$ROOT" -prune -o -type f -print0 | LC_ALL=C sort -z |
            xargs -0 -r sha256sum --
        find "$d" -path "$ROOT" -prune -o ! -type f -printf '%y %p\n' | LC_ALL=C sort
    done | LC_ALL=C sort -u
}

before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
manifest >"$before"
echo "check-home: $(wc -l <"$before") entries under ${folders[*]}"
status=0
"$@" || status=$?
manifest >"$after"
if ! diff -u "$before" "$after" >&2; then
    echo "check-home: the run changed the user's files (above)" >&2
    exit 1
fi
echo "check-home: nothing of the user's changed"
exit "$status"
