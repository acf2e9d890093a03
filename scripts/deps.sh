# Installs the Debian packages the project needs, once: a second call finds them and does nothing.
# Sourced by scripts/run, scripts/test and scripts/package, each of which asks for its own lists.

# Building and running the program: scripts/run (rsvg-convert renders the icon's sizes).
cu_run_packages=(
    cmake ninja-build g++ pkg-config librsvg2-bin
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6network6 qtkeychain-qt6-dev
    libsqlite3-dev libdtl-dev libssl-dev zlib1g-dev libxml2-dev libcurl4-openssl-dev libpcre2-dev
    libxcb1-dev libfontconfig-dev
    fonts-dejavu-core xdg-utils qt6-translations-l10n man-db
)
# What the tests need on top: the real SMTP server and the sped-up clock of the end-to-end test,
# certificates and a Secret Service in a private D-Bus session for secure submission, a web
# server for pages on the web, curl to compare with and an HTTP/2 state machine for the
# scripted HTTP/2 peer, an X server for the screenshots and, with a window manager and xdotool's
# keys, for the keyboard tests, the format and clang-tidy checks (clang-tidy 19: 14 cannot
# parse g++ 12's std::expected), and zones with daylight saving for the time zone test.
cu_test_packages=(
    python3 python3-aiosmtpd faketime tzdata
    openssl dbus gnome-keyring
    nginx-light curl python3-h2 w3m html2text
    xvfb xauth openbox xdotool
    clang-format clang-tidy-19
)
# What the Debian package and its test need on top (the test validates the AppStream metadata
# and the desktop entry, and reads the debug symbols with gdb): scripts/package and scripts/test.
cu_packaging_packages=(dpkg-dev file lintian appstream desktop-file-utils gdb)

# Installs the packages given as arguments that are not installed yet.
cu_install_deps() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "${missing[@]}"
}
