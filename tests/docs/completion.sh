#!/usr/bin/env bash
# ht08ctl's bash completion as a shell meets it: each row is the words typed (the last one being
# completed) and the words that must be offered, and those that must not (after "!").
# Usage: completion.sh COMPLETION_FILE HT08CTL
set -uo pipefail
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$(realpath "$2")" "$work/bin/ht08ctl"
export PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen
# Two ports of the map that do not exist: listed, never opened.
export HT08_PORTS="COM1=$work/none-1;COM7=$work/none-7"
cd "$work"
touch wanted.json found.json notes.txt

failed=0
check() { # check "WORDS TYPED" "OFFERED" ["!NOT OFFERED"]
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _ht08ctl
    local got=" ${COMPREPLY[*]-} " w
    for w in $2; do
        [[ $got == *" $w "* ]] || { echo "'$1': $w not offered (got:$got)"; failed=1; }
    done
    for w in ${3-}; do
        [[ $got != *" ${w#!} "* ]] || { echo "'$1': ${w#!} offered"; failed=1; }
    done
}

check "ht08ctl " "ports scan read snapshot apply check diff log report records --help --version"
check "ht08ctl check --port COM1 -" "--expect --expect-file --json --records --operator" "!--dry-run"
check "ht08ctl apply wanted.json --as-left " "wanted.json found.json notes.txt"
check "ht08ctl sn" "snapshot" "!scan"
check "ht08ctl read -" "--port --json --baud --timeout -v" "!--dry-run !--csv"
check "ht08ctl apply wanted.json --" "--dry-run --port" "!--json"
check "ht08ctl log --port COM1 --" "--interval --count --csv --reconnect"
check "ht08ctl read --port " "COM1 COM7"
check "ht08ctl read --parity " "none even odd"
check "ht08ctl read --baud 1" "19200 115200 1200" "!9600"
check "ht08ctl apply " "wanted.json found.json" "!notes.txt"
check "ht08ctl snapshot -o n" "notes.txt"
check "ht08ctl read --address " "" "!COM1 !--json"
exit $failed
