#!/usr/bin/env bash
# Holds a manual page to its program: the page renders without a warning, and every option
# that the page or the program's --help names is named by the other. For a program with
# commands (ht08ctl, --commands) each command has its own subsection and its --help counts too.
# Usage: manpage_options.sh PAGE PROGRAM [--commands]
set -euo pipefail
page=$1
program=$2
with_commands=${3-}
name=$(basename "$program")
fail() { echo "manpage_options: $name: $*" >&2; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    2>&1 >/dev/null) || fail "man cannot render $page"
[[ -z $warnings ]] || fail "$page renders with warnings: $warnings"

# -x or --long after a blank, a bracket, a comma or a quote; "1-5V" or "read-back" are no option.
options() {
    LC_ALL=C grep -oE '(^|[^A-Za-z0-9_-])--?[A-Za-z][A-Za-z0-9-]*' | LC_ALL=C sed -E 's/^[^-]+//' |
        LC_ALL=C sort -u
}
# The page's text without roff's escapes for a hyphen and for fonts.
text=$(sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\f\(..//g' "$page")
help() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$program" "$@" --help; }

helps=$(help)
commands=
# The commands are the lines of --help that start with two blanks and a word.
[[ $with_commands == --commands ]] &&
    commands=$(grep -oE '^  [a-z]+( |$)' <<<"$helps" | tr -d ' ' | sort -u)
for command in $commands; do
    helps+=$'\n'$(help "$command")
done
if [[ $with_commands == --commands ]]; then
    subsections=$(grep -E '^\.SS [a-z]+$' "$page" | cut -d' ' -f2 | sort -u)
    missing=$(comm -23 <(echo "$commands") <(echo "$subsections"))
    extra=$(comm -13 <(echo "$commands") <(echo "$subsections"))
    [[ -z $missing ]] || fail "commands without a subsection in the page: $missing"
    [[ -z $extra ]] || fail "the page describes commands the program lacks: $extra"
fi

missing=$(comm -23 <(options <<<"$helps") <(options <<<"$text"))
extra=$(comm -13 <(options <<<"$helps") <(options <<<"$text"))
[[ -z $missing ]] || fail "options in --help that the page does not name:" $missing
[[ -z $extra ]] || fail "options in the page that --help does not name:" $extra
echo "$name: page and --help name the same $(options <<<"$helps" | wc -l) options"
