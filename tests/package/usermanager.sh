#!/usr/bin/env bash
# Starts controleerurl.service, as HOME/.config/systemd/user holds it, under a systemd user
# manager of its own, and writes its result to OUT/result and whether its window was seen on
# DISPLAY to OUT/window. For tst_package.sh, as root, on a machine not run by systemd:
#   usermanager.sh CGROUP HOME DISPLAY OUT
# CGROUP is an empty cgroup made for this; the manager lives in it, in private mount and cgroup
# namespaces, and moves no process of the machine's.
set -euo pipefail

if [ "${1:-}" != inner ]; then
    cg=$1
    [ "$(stat -f -c %T "$cg")" = cgroup2fs ] && [ -f "$cg/cgroup.procs" ] ||
        { echo "usermanager: $cg is no cgroup" >&2; exit 1; }
    echo $$ >"$cg/cgroup.procs"
    [[ $(sed -n 's/^0:://p' /proc/self/cgroup) == */"$(basename "$cg")" ]] ||
        { echo "usermanager: not moved into $cg" >&2; exit 1; }
    exec unshare --cgroup --mount --propagation private "$0" inner "${@:2}"
fi

home=$2 display=$3 out=$4
mount -t cgroup2 cgroup2 /sys/fs/cgroup
# The namespace's root is the cgroup made for this, with this shell alone in it.
mapfile -t procs </sys/fs/cgroup/cgroup.procs
[ "${procs[*]}" = "$$" ] || { echo "usermanager: the cgroup holds ${procs[*]}" >&2; exit 1; }
# systemd runs a user manager only on a machine it booted: so it seems, in this namespace.
mount -t tmpfs tmpfs /run/systemd
mkdir /run/systemd/system
export HOME=$home XDG_RUNTIME_DIR=$home/runtime
/lib/systemd/systemd --user >"$out/manager.log" 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null || true; wait $manager || true' EXIT
state=
for _ in $(seq 200); do
    state=$(systemctl --user is-system-running 2>/dev/null) || true
    case $state in running | degraded) break ;; esac
    sleep 0.1
done
case $state in running | degraded) ;; *) echo "usermanager: the manager is $state" >&2; exit 1 ;; esac

systemctl --user start controleerurl.service &
starter=$!
# Its window on the display, while it runs.
while kill -0 $starter 2>/dev/null; do
    if DISPLAY=$display xdotool search --name 'Controleer URL' >/dev/null 2>&1; then
        echo shown >"$out/window"
        break
    fi
    sleep 0.05
done
wait $starter || true
systemctl --user show -p Result -p ExecMainStatus controleerurl.service >"$out/result"
systemctl --user exit || true
