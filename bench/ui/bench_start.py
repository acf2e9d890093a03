#!/usr/bin/env python3
"""Start-up of the program against a Qt Widgets hello-world: from the start of the process to the
first paint of the main window (the line the program writes once it is painted), each run many
times alternately on its own Xvfb display.

Usage: bench_start [RUNS] [--wm] [--before PROGRAM]
  (default 30 runs of each; --wm: under openbox; --before: another build of the program, run in
  turn with the two, for figures before and after a change on the same display and load)
Prints the median, the best, the slowest and how many runs took over 150 ms, and the ratio."""
import os, shutil, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.dirname(os.path.dirname(here))
program = os.path.join(build, "controleerurl")
hello = os.path.join(build, "hello_start")
args = [a for a in sys.argv[1:] if a != "--wm"]
before = None
if "--before" in args:
    at = args.index("--before")
    before = os.path.abspath(args[at + 1])
    del args[at:at + 2]
runs = int(args[0]) if args else 30

home = tempfile.mkdtemp(prefix="bench_start.")
# Xvfb picks a free display and names it on stdout once it takes connections.
xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                         "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
display = ":" + xvfb.stdout.readline().decode().strip()
# A copy in a writable directory keeps its files (settings, log, database) beside it.
shutil.copy2(program, home)
program = os.path.join(home, "controleerurl")
if before:  # under the same name, in a directory of its own with its own database
    os.mkdir(os.path.join(home, "before"))
    shutil.copy2(before, os.path.join(home, "before", "controleerurl"))
    before = os.path.join(home, "before", "controleerurl")
for directory in [home] + ([os.path.dirname(before)] if before else []):
    subprocess.run([os.path.join(build, "controleerurl-db"), "create", directory + "/"],
                   check=True, stdout=subprocess.DEVNULL)
env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "WAYLAND", "DBUS"))}
env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
           XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=home, CU_FIRST_PAINT_EXIT="1")
wm = None
if "--wm" in sys.argv:
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
if os.environ.get("DBUS_SESSION_BUS_ADDRESS") and os.environ.get("BENCH_KEEP_DBUS"):
    env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]


# Until the line the first paint writes arrives, not until the process is gone: the end of a
# process (its memory given back) takes 0.3 to 3 ms more that no window waits for.
def once(exe):
    start = time.perf_counter()
    run = subprocess.Popen([exe], env=env, cwd=home, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    said = []
    took = None
    for line in run.stderr:
        if line.startswith(b"first paint"):
            took = (time.perf_counter() - start) * 1000
        said.append(line)
    run.wait(timeout=30)
    if took is None:
        sys.exit("%s did not paint: %s" % (exe, b"".join(said).decode(errors="replace")[-500:]))
    return took


try:
    exes = [program, hello] + ([before] if before else [])
    for exe in exes:
        once(exe)  # warm the page cache and the font cache
    times = {exe: [] for exe in exes}
    for _ in range(runs):
        for exe in exes:
            times[exe].append(once(exe))
finally:
    if wm:
        wm.terminate()
        wm.wait()
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(home, ignore_errors=True)

named = [("program", program), ("hello-world", hello)] + ([("before", before)] if before else [])
for name, exe in named:
    t = times[exe]
    print("%-12s median %6.1f ms  best %6.1f  slowest %6.1f  over 150 ms: %d of %d"
          % (name, statistics.median(t), min(t), max(t), sum(x > 150 for x in t), len(t)))
print("ratio (medians) %.2fx  goal 1.2x" % (statistics.median(times[program]) /
                                          statistics.median(times[hello])))
if before:
    print("before: ratio (medians) %.2fx" % (statistics.median(times[before]) /
                                             statistics.median(times[hello])))
