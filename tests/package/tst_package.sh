#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/package, free of lintian errors, unpacked
# into a temporary root (nothing is installed on this machine), its files and units checked, and
# its program run from the read-only usr/bin with a temporary HOME.
set -euo pipefail
src=$1
version=$2
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in lintian faketime dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/test installs it)"
done

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT

echo "== scripts/package"
deb=$("$src/scripts/package" | tail -n 1)
[ "$(basename "$deb")" = "controleerurl_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package name $deb"

echo "== lintian"
lintian_args=(--fail-on error -I)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" || fail "lintian reports an error"

echo "== contents"
root=$tmp/root
dpkg-deb -x "$deb" "$root"
has() { # file, then patterns it must hold (extended regular expressions, one per line)
    local file=$1 text
    shift
    [ -f "$root/$file" ] || fail "missing $file"
    case $file in *.gz) text=$(zcat "$root/$file") ;; *) text=$(cat "$root/$file") ;; esac
    local pattern
    for pattern in "$@"; do
        grep -Eq -- "$pattern" <<<"$text" || fail "$file lacks $pattern"
    done
}
for exe in controleerurl controleerurl-db; do
    [ -x "$root/usr/bin/$exe" ] || fail "missing /usr/bin/$exe"
done
has usr/share/applications/controleerurl.desktop '^Type=Application$' '^Name=.' '^Name\[nl\]=.' \
    '^Comment=.' '^Comment\[nl\]=.' '^Categories=.+;$' '^Exec=controleerurl$' '^Icon=controleerurl$'
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/controleerurl.desktop"
fi
icon=$root/usr/share/icons/hicolor/128x128/apps/controleerurl.png
[ -f "$icon" ] || fail "missing the icon"
file "$icon" | grep -q 'PNG image data, 128 x 128' || fail "the icon is not a 128 x 128 PNG"
has usr/share/man/man1/controleerurl.1.gz '^\.SH OPTIONS' '^\.B /D' '^\.B /S' 'help' 'version' \
    '^\.SH "?EXIT STATUS' '^\.SH FILES' '^\.SH SETTINGS' '^\.SH EXAMPLES' \
    'systemctl \\-\\-user enable \\-\\-now controleerurl.timer' 'PLUVEK/controleerurl'
for key in datum mailserver domain afzender http data controle taal database beveiliging \
    aanmeldnaam wachtwoordbestand cabestand wachtrij verschil; do
    has usr/share/man/man1/controleerurl.1.gz "^\\.B $key\$"
done
has usr/share/man/man1/controleerurl-db.1.gz '^\.SH "?EXIT STATUS' 'create'
has usr/lib/systemd/user/controleerurl.service '^ExecStart=/usr/bin/controleerurl /S$'
has usr/lib/systemd/user/controleerurl.timer '^OnCalendar=hourly$' '^Persistent=true$' \
    '^RandomizedDelaySec=[0-9]+(s|min)?$' '^WantedBy=timers.target$'
has usr/share/doc/controleerurl/copyright \
    '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' '^Files: \*$'
has usr/share/doc/controleerurl/changelog.gz "^controleerurl \\($version\\) "

echo "== --version and --help, without a display"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
out=$(bare "$root/usr/bin/controleerurl" --version) || fail "--version failed: $out"
[ "$out" = "controleerurl $version" ] || fail "--version said: $out"
out=$(bare "$root/usr/bin/controleerurl" --help) || fail "--help failed: $out"
grep -q '/S' <<<"$out" || fail "--help does not name /S: $out"

echo "== systemd-analyze verify"
# The units as installed, but starting the unpacked program: verify checks that it exists.
units=$tmp/units
mkdir -p "$units" "$tmp/runtime"
chmod 700 "$tmp/runtime"
for unit in controleerurl.service controleerurl.timer; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/usr/lib/systemd/user/$unit" >"$units/$unit"
done
printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$units/probe.service"
verify() { XDG_RUNTIME_DIR=$tmp/runtime MANPATH=$root/usr/share/man systemd-analyze --user verify "$@" 2>&1; }
if command -v systemd-analyze >/dev/null && verify "$units/probe.service" >/dev/null; then
    out=$(verify "$units/controleerurl.service" "$units/controleerurl.timer") ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
    echo "systemd-analyze verify does not run here: the units are checked by their text only"
fi

# Without a display, with the platforms the service names: the run falls back to offscreen.
platforms=$(sed -n 's/^Environment="QT_QPA_PLATFORM=\(.*\)"$/\1/p' \
    "$root/usr/lib/systemd/user/controleerurl.service")
[ -n "$platforms" ] || fail "the service names no platforms"

# Makes the database and runs the unpacked program with a new HOME ($1, owned by the user $2 when
# given, who then runs them), and checks that both files are in that home's data directory.
run_unpacked() {
    local home=$1 as=()
    local data=$home/.local/share/PLUVEK/controleerurl
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    if [ -n "${2:-}" ]; then
        chown -R "$2" "$home"
        as=(setpriv --reuid="$2" --regid="$(id -g "$2")" --clear-groups)
    fi
    run() {
        "${as[@]}" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
            HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM="$platforms" "$@"
    }
    local out status=0
    out=$(run "$root/usr/bin/controleerurl-db" create) || fail "controleerurl-db create: $out"
    [ "$out" = "created $data/zandvlok.mdb" ] || fail "controleerurl-db create said: $out"
    [ -f "$data/zandvlok.mdb" ] || fail "no database in $data"
    # The grace period sped up twenty times; an empty page table ends the run normally.
    run faketime -f '+0 x20' "$root/usr/bin/controleerurl" /S || status=$?
    [ "$status" -eq 0 ] || fail "the unattended run ended with status $status"
    [ -f "$data/controleerurl.LOG" ] || fail "no log in $data"
    local line
    for line in 'applicatie gestart' 'applicatie gestopt'; do
        grep -q "	$line"$'\r'"\$" "$data/controleerurl.LOG" || fail "the log lacks $line"
    done
    grep -qx "database=$data/" "$home/.config/PLUVEK/controleerurl.ini" ||
        fail "the default database directory is not $data/"
    [ "$(ls "$root/usr/bin")" = $'controleerurl\ncontroleerurl-db' ] || fail "usr/bin was written to"
}

# Root may write anywhere: where it can, a user who may not write to usr/bin (mode 755, owned by
# root) runs it first.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    echo "== the program from usr/bin, as nobody"
    chmod 755 "$tmp"
    run_unpacked "$tmp/nobody" nobody
fi
echo "== the program from the read-only usr/bin"
chmod a-w "$root/usr/bin"
run_unpacked "$tmp/home"
echo "package: all checks passed"
