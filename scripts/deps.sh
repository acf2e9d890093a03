# Installs the Debian packages the project needs, once: a second call finds them and does nothing.
# Sourced by scripts/run and scripts/test.
cu_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
    libqt6network6 qtkeychain-qt6-dev openssl dbus gnome-keyring
    libsqlite3-dev sqlite3 libdtl-dev
    python3 python3-aiosmtpd faketime
    xvfb xauth xdotool imagemagick fonts-dejavu-core xdg-utils
)
# What the Debian package and its test need on top: scripts/package and scripts/test pass it.
cu_packaging_packages=(dpkg-dev file lintian)

# Installs cu_packages and the packages given as arguments.
cu_install_deps() {
    local missing=()
    local p
    for p in "${cu_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
