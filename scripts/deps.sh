# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the tool needs: the Chinese face and Qt's Chinese texts, the Latin face
# of the commissioning report; rsvg-convert makes the icon's PNGs; QCustomPlot (its Qt 6 build)
# draws the trend window's plot; lrelease and lupdate build and check the programs' English; Qt
# SQL's SQLite and PostgreSQL drivers keep ht08ctl's production records, its listing stepping
# SQLite's queries through the system's SQLite (libsqlite3-dev), the library that driver links.
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk
                fonts-dejavu-core qt6-translations-l10n librsvg2-bin qt6-l10n-tools
                libqcustomplot-dev libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev)
# What the tests need on top: a Modbus master of others' making, a Modbus TCP gateway (pymodbus
# forwarding to the simulator over pyserial), X for screenshots and the
# start-up benchmark (whose probe watches the display through xcb, sees drawing through Damage
# and clicks with XTEST), the fuzzer's compiler, the formatter that keeps every source file in
# the project's style, the desktop's validators, dpkg-shlibdeps, file, lintian and hardening-check (devscripts) for building and checking the
# Debian package, a PDF-to-text reader for the commissioning report, a serial device server
# (ser2net) in front of the simulator, a PostgreSQL server for the record store's test, and
# sqlite3, the record listing benchmark's reference.
TEST_PACKAGES=(mbpoll python3-pymodbus python3-serial xvfb xauth clang-14 libclang-rt-14-dev clang-format libxcb1-dev
               libxcb-xtest0-dev libxcb-damage0-dev desktop-file-utils appstream dpkg-dev file
               lintian devscripts poppler-utils ser2net postgresql sqlite3)

build_tree() { # build_tree DIR [cmake args...]
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel
}
