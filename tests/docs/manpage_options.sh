#!/usr/bin/env bash
# Holds a manual page to its program: the page renders without a warning, every option that
# the page or the program's --help names is named by the other, and each default the English
# --help gives is the page's (and the page gives no other). For a program with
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
englishHelp() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LC_ALL=en_US.UTF-8 "$program" "$@" \
        --help
}

# "OPTION<TAB>TEXT" for each line that starts, after blanks, with an option; the lines indented
# deeper than it go on with it.
entries() {
    awk '
        function flush() { if (opt != "") print opt "\t" text; opt = "" }
        {
            match($0, /^ */); indent = RLENGTH
            rest = substr($0, indent + 1)
            if (indent > 0 && rest ~ /^--?[A-Za-z]/) {
                flush(); opt = rest; sub(/[ ,=].*/, "", opt); text = rest; start = indent
            } else if (opt != "" && indent > start && rest != "") {
                text = text " " rest
            } else flush()
        }
        END { flush() }'
}
# "OPTION<TAB>VALUE" for each option's numeric default, "(default 1000)" in its entry or
# "--timeout defaults to 500" in running text; a list as "1,2".
defaults() {
    local text
    text=$(cat)
    entries <<<"$text" |
        LC_ALL=C sed -nE 's/^([^\t]+)\t.*\(default:? ([0-9]([0-9.]|, ?[0-9])*).*/\1\t\2/p'
    { tr '\n' ' ' <<<"$text" | LC_ALL=C grep -oE -- '--[a-z-]+ defaults to [0-9]+' || true; } |
        LC_ALL=C sed -E 's/ defaults to /\t/'
}

helps=$(help)
englishHelps=$(englishHelp)
commands=
# The commands are the lines of --help that start with two blanks and a word.
[[ $with_commands == --commands ]] &&
    commands=$(grep -oE '^  [a-z]+( |$)' <<<"$helps" | tr -d ' ' | sort -u)
for command in $commands; do
    helps+=$'\n'$(help "$command")
    englishHelps+=$'\n'$(englishHelp "$command")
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

rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -bx)
given=$(defaults <<<"$englishHelps" | tr -d ' ' | LC_ALL=C sort -u)
written=$(defaults <<<"$rendered" | tr -d ' ' | LC_ALL=C sort -u)
[[ -n $given || $name == ht08-tool ]] || fail "no default found in --help"
missing=$(comm -23 <(echo "$given") <(echo "$written") | tr '\t' '=')
extra=$(comm -13 <(echo "$given") <(echo "$written") | tr '\t' '=')
[[ -z $missing ]] || fail "defaults in --help that the page does not give:" $missing
[[ -z $extra ]] || fail "defaults in the page that --help does not give:" $extra
echo "$name: page and --help name the same $(options <<<"$helps" | wc -l) options and $(wc -l <<<"$given") defaults"
