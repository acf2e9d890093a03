#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/package (twice, to show the same bytes),
# free of lintian errors and warnings, unpacked into a temporary root (nothing is installed on
# this machine), its files and units checked, and its program run from the read-only usr/bin
# with a temporary HOME and no display.
set -euo pipefail
src=$1
version=$2
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
umask 022

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in lintian faketime dpkg-shlibdeps appstreamcli rsvg-convert python3 gdb; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/test installs it)"
done

tmp=$(mktemp -d)
# A second build tree at the same depth as build-package: the package must not depend on where
# the tree is, nor on anything an earlier build left.
again=$src/build-package-again
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp" "$again"' EXIT

echo "== scripts/package"
deb=$("$src/scripts/package" | tail -n 1)
[ "$(basename "$deb")" = "controleerurl_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package name $deb"
ddeb=$(dirname "$deb")/controleerurl-dbgsym_${version}_$(dpkg --print-architecture).ddeb
[ -f "$ddeb" ] || fail "no debug symbols package $ddeb"

echo "== the same bytes from a second build"
rm -rf "$again"
deb2=$(CU_PACKAGE_BUILD=$again "$src/scripts/package" | tail -n 1)
if ! cmp "$deb" "$deb2"; then
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$deb2") >&2 || true
    fail "two builds of one commit differ"
fi
cmp "$ddeb" "$(dirname "$deb2")/$(basename "$ddeb")" || fail "two builds' debug symbols differ"
rm -rf "$again"

echo "== lintian"
lintian_args=(--fail-on error,warning --pedantic -I)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" "$ddeb" || fail "lintian reports an error or a warning"

echo "== control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
grep -Eq '(^|, )ca-certificates(,|$)' <<<"$(field Recommends)" ||
    fail "ca-certificates is not recommended: TLS verifies against the system's store"
[ "$(field Suggests)" = "gnome-keyring | kwalletmanager" ] ||
    fail "no Secret Service provider is suggested for the credential store: $(field Suggests)"
description=$(field Description)
for pattern in 'HTML files' 'warning' 'controleerurl-db' 'timer'; do
    grep -q "$pattern" <<<"$description" || fail "the description lacks $pattern"
done
# Times in the archive are the changelog's, for every file.
epoch=$(dpkg-parsechangelog -l "$src/packaging/changelog" -S Timestamp)
stamp=$(TZ=UTC date -d "@$epoch" '+%F %H:%M')
[ -z "$(dpkg-deb -c "$deb" | grep -v " $stamp ")" ] || fail "a file in the package is not dated $stamp"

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

# The icon theme's sizes, and the drawing they come from.
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/controleerurl.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "no $size px icon"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/controleerurl.svg
rsvg-convert -w 16 -h 16 -o "$tmp/icon.png" "$svg" || fail "the scalable icon does not render"

# What a software centre shows.
meta=usr/share/metainfo/example.pluvek.controleerurl.metainfo.xml
appstreamcli validate --no-net --pedantic "$root/$meta" || fail "appstreamcli rejects $meta"
has "$meta" '<id>example.pluvek.controleerurl</id>' '<metadata_license>' '<project_license>' \
    '<name xml:lang="nl">' '<summary xml:lang="nl">' '<content_rating type="oars-' \
    '<launchable type="desktop-id">controleerurl.desktop</launchable>'
# One release per changelog entry, newest first, each with its entry's version and date.
releases=$(grep -o '<release version="[^"]*" date="[^"]*"' "$root/$meta" |
    sed 's/.*version="\([^"]*\)" date="\([^"]*\)"/\1 \2/')
entries=$(dpkg-parsechangelog -l "$src/packaging/changelog" --format rfc822 --all |
    sed -n 's/^\(Version\|Timestamp\): //p' | paste -d ' ' - - |
    while read -r v t; do echo "$v $(TZ=UTC date -d "@$t" +%F)"; done)
[ "$releases" = "$entries" ] || fail "the metainfo's releases are not the changelog's: $releases"
[ "${releases%% *}" = "$version" ] || fail "the newest release is not $version: $releases"
shots=$(grep -o '/screenshots/[^<]*' "$root/$meta") || fail "$meta shows no screenshot"
for shot in $shots; do
    [ -f "$src/docs$shot" ] || fail "the screenshot $shot is not one of docs/screenshots"
done

has usr/share/man/man1/controleerurl.1.gz '^\.SH OPTIONS' '^\.B /D' '^\.B /S' 'help' 'version' \
    '^\.SH "?EXIT STATUS' '^\.SH FILES' '^\.SH SETTINGS' '^\.SH EXAMPLES' \
    'systemctl \\-\\-user enable \\-\\-now controleerurl.timer' 'PLUVEK/controleerurl'
for key in datum mailserver domain afzender http data controle taal database beveiliging \
    aanmeldnaam wachtwoordbestand cabestand wachtrij verschil; do
    has usr/share/man/man1/controleerurl.1.gz "^\\.B $key\$"
done
released=$(TZ=UTC date -d "@$epoch" +%F)
for page in controleerurl controleerurl-db; do
    has usr/share/man/man1/$page.1.gz "^\\.TH [^ ]+ 1 $released \"controleerurl $version\" "
done
has usr/share/man/man1/controleerurl-db.1.gz '^\.SH "?EXIT STATUS' 'create' '\\-\\-help' \
    '\\-\\-version' '^\.B 2$'
has usr/share/doc/controleerurl/README.Debian '^ +controleerurl-db create$' \
    '^ +systemctl --user enable --now controleerurl.timer$' 'journalctl --user -u controleerurl'
# The program's own stanza, and dtl's notice for its templates compiled in.
has usr/share/doc/controleerurl/copyright \
    '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' '^Files: \*$' \
    '^License: PLUVEK-all-rights-reserved$' '^Files: dtl/\*$' '^Copyright: .*Tatsuhiko Kubo' \
    '^License: BSD-3-clause$' 'Redistributions in binary form must reproduce'
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
has usr/share/doc/controleerurl/changelog.gz "^controleerurl \\($version\\) $codename; "

echo "== debug symbols"
# A crash's address in either program reads as a line of its source, from the symbols package
# found by build ID, as gdb and systemd-coredump find them once it is installed.
dbg=$tmp/dbg
dpkg-deb -x "$ddeb" "$dbg"
[ "$(dpkg-deb -f "$ddeb" Depends)" = "controleerurl (= $version)" ] || fail "the symbols' Depends"
ids=
for exe in controleerurl:src/exe/main.cpp controleerurl-db:tools/controleerurl-db.cpp; do
    id=$(LC_ALL=C readelf -n "$root/usr/bin/${exe%%:*}" | sed -n 's/^ *Build ID: //p')
    ids="$ids${ids:+ }$id"
    [ -f "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no symbols for ${exe%%:*}"
    file "$root/usr/bin/${exe%%:*}" | grep -q ', stripped$' || fail "${exe%%:*} is not stripped"
    out=$(gdb -batch -nx -iex "set debug-file-directory $dbg/usr/lib/debug" -ex 'info line main' \
        "$root/usr/bin/${exe%%:*}" 2>&1)
    grep -q "^Line [0-9]* of \"\./${exe#*:}\"" <<<"$out" || fail "gdb cannot place main of ${exe%%:*}: $out"
done
[ "$(dpkg-deb -f "$ddeb" Build-Ids)" = "$ids" ] || fail "the symbols' Build-Ids are not $ids"

echo "== the units"
service=$root/usr/lib/systemd/user/controleerurl.service
timer=$root/usr/lib/systemd/user/controleerurl.timer
has usr/lib/systemd/user/controleerurl.service '^ExecStart=/usr/bin/controleerurl /S$' \
    '^Type=oneshot$' '^TimeoutStartSec=[0-9]+(s|min)?$'
# Confined as far as a user manager can while a run still reads the pages, writes wherever the
# user keeps its database, and reaches the servers, the display and the credential store.
has usr/lib/systemd/user/controleerurl.service '^PrivateUsers=yes$' '^ProtectSystem=full$' \
    '^NoNewPrivileges=yes$' '^LockPersonality=yes$' '^RestrictRealtime=yes$' \
    '^RestrictSUIDSGID=yes$' '^RestrictNamespaces=yes$' '^SystemCallArchitectures=native$' \
    '^RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK$' \
    '^SystemCallFilter=@system-service$' '^SystemCallErrorNumber=EPERM$' \
    '^ProtectKernelModules=yes$' '^ProtectControlGroups=yes$'
if grep -Eq '^(ProtectHome|PrivateTmp|MemoryDenyWriteExecute|ReadOnlyPaths)=' "$root/usr/lib/systemd/user/controleerurl.service"; then
    fail "the service hides the home, /tmp (the X socket) or denies the display's JIT"
fi
has usr/lib/systemd/user/controleerurl.timer '^OnCalendar=hourly$' '^Persistent=true$' \
    '^RandomizedDelaySec=[0-9]+(s|min)?$' '^WantedBy=timers.target$'
seconds() { case $1 in *min) echo $((${1%min} * 60)) ;; *s) echo "${1%s}" ;; *) echo "$1" ;; esac; }
# systemd starts no second run while one is active: a run kept open is stopped (90 seconds at
# most, systemd's default) before the timer's next start, however late at random this one began.
limit=$(seconds "$(sed -n 's/^TimeoutStartSec=//p' "$service")")
delay=$(seconds "$(sed -n 's/^RandomizedDelaySec=//p' "$timer")")
[ $((limit + delay + 90)) -le 3600 ] || fail "a run kept open blocks the next hour's ($limit s)"

# Each library the program loads by name at its first use comes with a package this one depends on.
depends=" $(field Depends | sed 's/ *([^)]*)//g; s/,/ /g') "
for library in $(grep -oh 'LibraryOnUse [a-z]*("[^"]*")' "$src"/src/*/*onuse.cpp |
    sed 's/.*("\(.*\)")/\1/'); do
    owner=$(dpkg -S "*/$library" 2>/dev/null | cut -d: -f1 | head -n 1) || true
    [ -n "$owner" ] && [[ $depends == *" $owner "* ]] ||
        fail "$library is loaded at its first use, but the package does not depend on ${owner:-its package}"
done

# Each platform the service names comes with a package that this one depends on or recommends.
platforms=$(sed -n 's/^Environment="QT_QPA_PLATFORM=\(.*\)"$/\1/p' "$service")
[ -n "$platforms" ] || fail "the service names no platforms"
wanted=" $(field Depends | sed 's/ *([^)]*)//g; s/,/ /g') $(field Recommends | sed 's/ *([^)]*)//g; s/,/ /g') "
for platform in ${platforms//;/ }; do
    case $platform in wayland) plugin=libqwayland-generic.so ;; *) plugin=libq$platform.so ;; esac
    owner=$(dpkg -S "*/qt6/plugins/platforms/$plugin" 2>/dev/null | cut -d: -f1 | head -n 1) ||
        true
    [ -n "$owner" ] && [[ $wanted == *" $owner "* ]] ||
        fail "the service names $platform, whose plugin is in no package this one pulls in"
done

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
    # The confinement as systemd rates it (9.8 "UNSAFE" without any).
    exposure=$(XDG_RUNTIME_DIR=$tmp/runtime systemd-analyze security --offline=true --user \
        "$units/controleerurl.service" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
    echo "exposure level $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' || fail "the service's exposure level is $exposure"
else
    echo "systemd-analyze verify does not run here: the units are checked by their text only"
fi

echo "== --version and --help, without a display"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
out=$(bare "$root/usr/bin/controleerurl" --version) || fail "--version failed: $out"
[ "$out" = "controleerurl $version" ] || fail "--version said: $out"
out=$(bare "$root/usr/bin/controleerurl-db" --version) || fail "controleerurl-db --version failed: $out"
[ "$out" = "controleerurl-db $version" ] || fail "controleerurl-db --version said: $out"
out=$(bare "$root/usr/bin/controleerurl" --help) || fail "--help failed: $out"
grep -q '/S' <<<"$out" || fail "--help does not name /S: $out"

mode() { stat -c %a "$1"; }
# Runs the unpacked program (and the tool) with the HOME $home, as the user $as when that is set,
# without a display and with QT_QPA_PLATFORM as the service sets it (unset when empty).
home= as=() platform=
# The clock twenty times as fast, so the ten seconds' wait takes half a second. The library
# alone: faketime's wrapper keeps a semaphore named after its process id in /dev/shm, which a
# killed run leaves behind for a later process of the same id to fail on.
libfaketime=$(dpkg -L libfaketime | grep '/libfaketime\.so\.1$' | head -n 1)
[ -n "$libfaketime" ] || skip "libfaketime is not installed (scripts/test installs it)"
fast=(LD_PRELOAD="$libfaketime" FAKETIME='+0 x20')
run() {
    local qpa=(-u QT_QPA_PLATFORM)
    [ -n "$platform" ] && qpa=(QT_QPA_PLATFORM="$platform")
    "${as[@]}" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY "${qpa[@]}" \
        HOME="$home" XDG_RUNTIME_DIR="$home/runtime" "$@"
}
new_home() { # $1 the new HOME, $2 the user who owns it and runs the program, if any
    home=$1 as=()
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    if [ -n "${2:-}" ]; then
        chown -R "$2" "$home"
        as=(setpriv --reuid="$2" --regid="$(id -g "$2")" --clear-groups)
    fi
}

# Makes the database with the tool and runs the program, each with the service's platforms and
# without any, and checks that their files are in the user's data directory, for the user alone.
run_unpacked() {
    local data=$home/.local/share/PLUVEK/controleerurl
    local out status
    out=$(run "$root/usr/bin/controleerurl-db" create) || fail "controleerurl-db create: $out"
    [ "$out" = "created $data/zandvlok.mdb" ] || fail "controleerurl-db create said: $out"
    [ "$(mode "$data")" = 700 ] || fail "the tool made $data with mode $(mode "$data")"
    [ "$(mode "$data/zandvlok.mdb")" = 600 ] || fail "the new database has mode $(mode "$data/zandvlok.mdb")"
    # The grace period sped up twenty times; an empty page table ends the run normally. Arguments
    # the program does not know make an ordinary run.
    for platform in "$platforms" ""; do
        for args in /S -h --bogus; do
            status=0
            run "${fast[@]}" "$root/usr/bin/controleerurl" $args || status=$?
            [ "$status" -eq 0 ] ||
                fail "controleerurl $args on '${platform:-no platform}' ended with status $status"
        done
    done
    # As cron starts it: no platform, no runtime directory. A run that went well prints nothing,
    # since cron mails whatever it prints.
    platform=
    out=$(run env -u XDG_RUNTIME_DIR "${fast[@]}" "$root/usr/bin/controleerurl" /S 2>&1) ||
        fail "the run as cron starts it failed: $out"
    [ -z "$out" ] || fail "a good run as cron starts it printed: $out"
    [ -f "$data/controleerurl.LOG" ] || fail "no log in $data"
    [ "$(mode "$data/controleerurl.LOG")" = 600 ] || fail "the new log has mode $(mode "$data/controleerurl.LOG")"
    local line
    for line in 'applicatie gestart' 'applicatie gestopt'; do
        grep -q "	$line"$'\r'"\$" "$data/controleerurl.LOG" || fail "the log lacks $line"
    done
    local ini=$home/.config/PLUVEK/controleerurl.ini
    grep -qx "database=$data/" "$ini" || fail "the default database directory is not $data/"
    grep -qx "data=$home" "$ini" || fail "the default document directory is not $home"
    [ "$(ls "$root/usr/bin")" = $'controleerurl\ncontroleerurl-db' ] || fail "usr/bin was written to"
}

# Root may write anywhere: where it can, a user who may not write to usr/bin (mode 755, owned by
# root) runs it first.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    echo "== the program from usr/bin, as nobody"
    chmod 755 "$tmp"
    new_home "$tmp/nobody" nobody
    run_unpacked
fi
echo "== the program from the read-only usr/bin"
chmod a-w "$root/usr/bin"
new_home "$tmp/home"
run_unpacked

echo "== after an upgrade, data left open to others"
# The first package left the data directory 0755, the database and the log 0644: the run makes
# them the user's alone and says so once. A database directory the user chose keeps its modes.
new_home "$tmp/upgraded"
data=$home/.local/share/PLUVEK/controleerurl
run "$root/usr/bin/controleerurl-db" create >/dev/null
mkdir "$home/gekozen"
run "$root/usr/bin/controleerurl-db" create "$home/gekozen" >/dev/null
printf 'x\tapplicatie gestart\r\n' >"$data/controleerurl.LOG"
: >"$data/zandvlok.mdb.lock"
chmod 755 "$data" "$home/gekozen"
chmod 644 "$data"/* "$home/gekozen/zandvlok.mdb"
platform=
for pass in 1 2; do
    run "${fast[@]}" "$root/usr/bin/controleerurl" /S || fail "the run after the upgrade failed"
done
[ "$(mode "$data")" = 700 ] || fail "the upgraded data directory has mode $(mode "$data")"
for file in zandvlok.mdb controleerurl.LOG zandvlok.mdb.lock; do
    [ "$(mode "$data/$file")" = 600 ] || fail "the upgraded $file has mode $(mode "$data/$file")"
done
[ "$(grep -c "	gegevensmap alleen voor de gebruiker gemaakt: $data"$'\r$' "$data/controleerurl.LOG")" = 1 ] ||
    fail "the log does not say once that $data was made private: $(cat "$data/controleerurl.LOG")"
chmod 755 "$data"
printf '[applicatie]\ndatabase=%s/gekozen/\n' "$home" >"$home/.config/PLUVEK/controleerurl.ini"
run "${fast[@]}" "$root/usr/bin/controleerurl" /S || fail "the run with a chosen database failed"
[ "$(mode "$home/gekozen")$(mode "$home/gekozen/zandvlok.mdb")" = 755644 ] ||
    fail "the chosen database directory was changed: $(ls -la "$home/gekozen")"

echo "== a failed run says why on stderr"
# A page whose file is gone and a changed one whose warning finds no mail server, in a database
# elsewhere: the program makes its data directory for the log.
new_home "$tmp/failing"
mkdir -p "$home/site" "$home/db" "$home/.config/PLUVEK"
echo '<p>nieuw</p>' >"$home/site/a.html"
run "$root/usr/bin/controleerurl-db" create "$home/db" >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$home/db/zandvlok.mdb" "$home/site/" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name in ("a.html", "weg.html"):
    db.execute("INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, taal)"
               " VALUES (?, ?, ?, 1, 'NL')", (name, sys.argv[2], "http://www.example.org/" + name))
db.execute("INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) VALUES (1, 'jan@example.org')")
db.commit()
EOF
printf '[applicatie]\nmailserver=127.0.0.1:%s\ndatabase=%s/db/\n' "$port" "$home" \
    >"$home/.config/PLUVEK/controleerurl.ini"
platform=$platforms
status=0
run "${fast[@]}" "$root/usr/bin/controleerurl" /S 2>"$tmp/stderr" || status=$?
[ "$status" -eq 2 ] || fail "the failing run ended with status $status: $(cat "$tmp/stderr")"
grep -q "^niet afgeleverd aan jan@example.org: " "$tmp/stderr" ||
    fail "stderr does not say which warning was not delivered: $(cat "$tmp/stderr")"
grep -q "weg.html" "$tmp/stderr" || fail "stderr does not name the missing page: $(cat "$tmp/stderr")"
# Nor Qt's talk of platforms: the service's list goes to offscreen without trying the others.
if grep -Eq 'propagateSizeHints|qt\.qpa\.' "$tmp/stderr"; then
    fail "Qt's chatter on stderr: $(cat "$tmp/stderr")"
fi
data=$home/.local/share/PLUVEK/controleerurl
[ "$(mode "$data")" = 700 ] || fail "the program made $data with mode $(mode "$data")"
[ "$(mode "$home/.local")" = 700 ] || fail "the program made $home/.local with mode $(mode "$home/.local")"

echo "== the confined service under a user manager"
# The unit as installed, started by a user manager of its own (tests/package/usermanager.sh):
# confined, the run still opens the display, reads a page file, fetches a page from a web server,
# mails the warning, and writes its database, log and settings.
cgroup2=$(findmnt -n -t cgroup2 -o TARGET | head -n 1) || true
smtp_python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import aiosmtpd' 2>/dev/null; then
        smtp_python=$candidate
        break
    fi
done
if [ "$(id -u)" -ne 0 ] || [ -d /run/systemd/system ] || [ -z "$cgroup2" ] ||
    [ -z "$smtp_python" ] || [ ! -x /lib/systemd/systemd ] || ! command -v unshare >/dev/null ||
    ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "no user manager of its own here: root, cgroup2, no systemd running the machine," \
        "Xvfb, xdotool and aiosmtpd needed"
else
    new_home "$tmp/service"
    out=$tmp/service-out
    units=$home/.config/systemd/user
    mkdir -p "$out" "$home/site" "$units/controleerurl.service.d" "$home/.config/PLUVEK"
    echo '<p>nieuw</p>' >"$home/site/a.html"
    echo '<p>op het web</p>' >"$home/site/b.html"
    run "$root/usr/bin/controleerurl-db" create >/dev/null
    data=$home/.local/share/PLUVEK/controleerurl
    free_port() {
        python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    }
    smtp_port=$(free_port)
    web_port=$(free_port)
    python3 -c '
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, taal)"
           " VALUES (?, ?, ?, 1, ?)", ("a.html", sys.argv[2], "http://www.example.org/a.html", "NL"))
db.execute("INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, taal)"
           " VALUES (?, ?, ?, 1, ?)", ("b.html", sys.argv[3], "", "NL"))
db.execute("INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) VALUES (1, ?)",
           ("jan@example.org",))
db.commit()
' "$data/zandvlok.mdb" "$home/site/" "http://127.0.0.1:$web_port/"
    printf '[applicatie]\nmailserver=127.0.0.1:%s\n' "$smtp_port" >"$home/.config/PLUVEK/controleerurl.ini"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$service" >"$units/controleerurl.service"

    "$smtp_python" -u -m aiosmtpd -n -l "127.0.0.1:$smtp_port" -c aiosmtpd.handlers.Debugging \
        >"$out/smtp" 2>&1 &
    smtp_pid=$!
    python3 -u -m http.server --bind 127.0.0.1 --directory "$home/site" "$web_port" \
        >"$out/web" 2>&1 &
    web_pid=$!
    Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp >"$out/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$out/display" ] && break
        sleep 0.1
    done
    display=:$(head -n 1 "$out/display")
    # Where the run finds its home and the display, and the clock sped up as above; its output
    # in files, since this manager has no journal.
    printf '%s\n' '[Service]' "Environment=HOME=$home XDG_RUNTIME_DIR=$home/runtime DISPLAY=$display" \
        "Environment=LD_PRELOAD=$libfaketime \"FAKETIME=+0 x20\"" \
        "StandardOutput=file:$out/stdout" "StandardError=file:$out/stderr" \
        >"$units/controleerurl.service.d/test.conf"

    cg=$cgroup2/cu-package-test-$$
    mkdir "$cg"
    status=0
    timeout 300 "$src/tests/package/usermanager.sh" "$cg" "$home" "$display" "$out" || status=$?
    # Whatever the manager left in its cgroup (nothing, normally) ends with it.
    for procs in $(find "$cg" -name cgroup.procs); do
        for pid in $(cat "$procs"); do kill -9 "$pid" 2>/dev/null || true; done
    done
    sleep 0.2
    find "$cg" -depth -type d -exec rmdir {} \; 2>/dev/null || true
    kill "$smtp_pid" "$web_pid" "$xvfb_pid" 2>/dev/null || true
    wait "$smtp_pid" "$web_pid" "$xvfb_pid" 2>/dev/null || true
    [ ! -d "$cg" ] || fail "the user manager's cgroup $cg is left"
    [ "$status" -eq 0 ] || fail "the user manager ended with status $status: $(cat "$out/manager.log")"
    result=$(cat "$out/result")
    [ "$result" = $'Result=success\nExecMainStatus=0' ] ||
        fail "the confined run: $result; stderr: $(cat "$out/stderr" 2>/dev/null)"
    [ -f "$out/window" ] || fail "the confined run showed no window on $display"
    grep -q '"GET /b.html HTTP/1.1"' "$out/web" || fail "the confined run fetched nothing: $(cat "$out/web")"
    grep -q '^TO: jan@example.org$' "$out/smtp" && grep -q '^http://www.example.org/a.html$' "$out/smtp" ||
        fail "the confined run mailed no warning: $(cat "$out/smtp")"
    grep -q "	$home/site/a.html gewijzigd"$'\r$' "$data/controleerurl.LOG" ||
        fail "the confined run's log: $(cat "$data/controleerurl.LOG")"
    size=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute(
    "SELECT grootte FROM beschikbare_applicaties WHERE naam = ?", ("a.html",)).fetchone()[0])' \
        "$data/zandvlok.mdb")
    [ "$size" = "$(stat -c %s "$home/site/a.html")" ] || fail "the confined run stored the size $size"
    grep -q '^datum=' "$home/.config/PLUVEK/controleerurl.ini" || fail "the confined run saved no settings"
fi
echo "package: all checks passed"
