#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR with cpack and checks it as a user would meet it: lintian
# at its default level with no error or warning, its control fields, copyright and changelog,
# the README, examples and bash completion, that every program comes with its manual page (with
# its sections) and Debian's hardening, the desktop files and icons, the programs themselves,
# run from the package unpacked into a scratch root, and the trend window's module.
# Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# lintian's default level: any error (E:) or warning (W:) fails.
lintian_out=$(lintian "$deb" 2>&1) || true
[[ -n $lintian_out ]] && echo "$lintian_out" | grep -v 'running with root privileges' >&2 || true
if grep -qE '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
upstream=${version%-*}
[[ $(field Package) == ht08-tool ]] || fail "package name $(field Package)"
# Library dependencies come from dpkg-shlibdeps, the CJK face from the rules.
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libc6 fonts-noto-cjk libqt6sql6-sqlite; do
    field Depends | grep -qE "(^|, )$dep( |,|$)" || fail "Depends lacks $dep: $(field Depends)"
done
field Description | grep -q dialout || fail "the description says nothing of the group dialout"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's#^\./#/#')
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

doc=/usr/share/doc/$(field Package)
for path in "$doc/copyright" "$doc/changelog.Debian.gz" "$doc/changelog.gz" "$doc/README.md.gz"; do
    grep -qx "$path" <<<"$contents" || fail "missing $path"
done
for path in "$doc/examples/wanted.json" "$doc/examples/check.txt" \
    /usr/share/bash-completion/completions/ht08ctl; do
    grep -qx "$path" <<<"$contents" || fail "missing $path"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root$doc/copyright" || fail "$doc/copyright is not machine-readable (DEP-5)"
# Documents over 4 KB are compressed, as Debian keeps them.
while read -r path; do
    [[ $(stat -c %s "$root$path") -le 4096 ]] || fail "$path is over 4 KB and not compressed"
done < <(grep -E "^$doc/[^/]+[^/]$" <<<"$contents" | grep -v '\.gz$')
zcat "$root$doc/changelog.gz" | grep -qF "ht08-tool $upstream" ||
    fail "the upstream changelog has no entry for $upstream"
zcat "$root$doc/changelog.Debian.gz" | sed -n 1p | grep -qF "($version)" ||
    fail "the changelog's first entry is not version $version"

desktop=$(grep -E '^/usr/share/applications/[^/]+\.desktop$' <<<"$contents") ||
    fail "no desktop entry"
app_id=$(basename "$desktop" .desktop)
for path in /usr/share/metainfo/"$app_id".metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/"$app_id".svg \
    /usr/share/icons/hicolor/48x48/apps/"$app_id".png; do
    grep -qx "$path" <<<"$contents" || fail "missing $path"
done
desktop-file-validate "$root$desktop" || fail "desktop entry not valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
    fail "metainfo not valid"
grep -qx "Icon=$app_id" "$root$desktop" || fail "the desktop entry names another icon"
while read -r png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file "$root$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a $size PNG"
done < <(grep -E '^/usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/.*\.png$' <<<"$contents")

# Every program: a manual page, and --version from the unpacked tree with no display.
programs=$(grep -E '^/usr/bin/[^/]+$' <<<"$contents")
[[ -n $programs ]] || fail "no programs"
for program in $programs; do
    name=$(basename "$program")
    page=/usr/share/man/man1/$name.1.gz
    grep -qx "$page" <<<"$contents" || fail "$name has no manual page"
    for section in DESCRIPTION OPTIONS '"\?EXIT STATUS"\?' ENVIRONMENT FILES EXAMPLES '"\?SEE ALSO"\?'; do
        zcat "$root$page" | grep -q "^\.SH $section\$" || fail "$page has no section $section"
    done
    file "$root$program" | grep -qE 'ELF .*, stripped$' || fail "$name is not a stripped program"
    if readelf -S "$root$program" | grep -qF ' .comment'; then fail "$name keeps its .comment section"; fi
    # What Debian 12's dpkg-buildflags gives; it sets no control-flow protection yet.
    hardening-check --nocfprotection --quiet "$root$program" >&2 ||
        fail "$name lacks Debian's hardening"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root$program" --version) ||
        fail "$name --version failed"
    [[ $out == "$name $upstream" ]] || fail "$name --version says '$out', expected '$name $upstream'"
    echo "  $program: $out"
done

# The trend window's module, in the tool's private folder under the multiarch libraries, which
# the tool finds relative to itself (so also here, unpacked): hardened and stripped like the
# programs. The tool itself does not link the plot's libraries.
module=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/ht08-tool/ht08-trend.so
grep -qx "$module" <<<"$contents" || fail "missing $module"
file "$root$module" | grep -qE 'ELF .*shared object.*, stripped$' ||
    fail "$module is not a stripped shared object"
if readelf -S "$root$module" | grep -qF ' .comment'; then fail "$module keeps its .comment section"; fi
# Built with the programs' flags; its only fortifiable calls are memcpy and memmove on containers
# whose size the compiler cannot see, so there is nothing for fortification to replace (the
# programs' check above shows the flag is on).
hardening-check --nocfprotection --nofortify --quiet "$root$module" >&2 ||
    fail "$module lacks Debian's hardening"
field Depends | grep -qE "(^|, )libqcustomplot2.1-qt6( |,|$)" ||
    fail "Depends lacks the module's plot library: $(field Depends)"
needed=$(readelf -d "$root/usr/bin/ht08-tool" | grep -F '(NEEDED)')
if grep -qE 'libQCustomPlot|libQt6PrintSupport' <<<"$needed"; then
    fail "ht08-tool links the trend window's plot libraries"
fi
echo "  $module"
echo "package checked: $(wc -l <<<"$contents") entries"
