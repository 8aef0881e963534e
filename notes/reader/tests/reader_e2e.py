#!/usr/bin/env python3
"""The reader program from the outside: reader_e2e.py MODE BUILD_DIR

headless  --snapshot and --html with no X display; the snapshots of one project, several songs,
          the empty state and an unreadable file are kept in test-artifacts/notes-reader/
chromium  the --html page in headless Chromium: rows, merged notes, escaped texts, bar colours
desktop   desktop-file-validate on the .desktop entry; the MIME types through update-mime-database, and
          the types gio then gives the projects against those the entry claims
window    under a private Xvfb: a reader started with one project, then the entry's Exec line
          with a second, shows both; a third start 5 s later (on the reader's clock) replaces them
Exit 77 when what a mode needs is missing.
"""
import ctypes
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

# Names no X server that can exist: without DISPLAY, JUCE would open ":0", which may be another
# test's Xvfb.
NO_DISPLAY = "no-x-server/none:0"

SKIP = 77


def fail(what):
    print("FAIL:", what)
    sys.exit(1)


def check(cond, what):
    if not cond:
        fail(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is a PNG")
    return struct.unpack(">II", head[16:24])


def run(args, env=None, cwd=None, timeout=60):
    return subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


IN_ACCESS = 0x1  # inotify: a file's bytes were read


def run_watching_reads(path, args, env=None, cwd=None, timeout=60):
    """Runs a program; returns its exit code, its standard error and whether anything read bytes of
    path meanwhile (an inotify IN_ACCESS event): a count of all it read would also count its reads
    of /proc and the like, whose length varies from run to run."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    check(fd >= 0, "inotify: " + os.strerror(ctypes.get_errno()))
    try:
        check(libc.inotify_add_watch(fd, os.fsencode(path), IN_ACCESS) >= 0,
              f"inotify on {path}: " + os.strerror(ctypes.get_errno()))
        r = run(args, env=env, cwd=cwd, timeout=timeout)
        try:
            read = len(os.read(fd, 4096)) > 0
        except BlockingIOError:
            read = False
        return r.returncode, r.stderr, read
    finally:
        os.close(fd)


def fixtures(build, folder):
    r = run([os.path.join(build, "tests", "notes-make-fixtures"), folder])
    check(r.returncode == 0, "fixtures: " + r.stderr)


def headless(build, reader, work, out):
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env["DISPLAY"] = NO_DISPLAY
    env["XDG_RUNTIME_DIR"] = work  # no running reader can take these over
    r = run([reader, "--snapshot", "a.cpr", "b.rpp", "--search", "Bass", "/tmp/kv-parvane-r.png".replace("/tmp", work)],
            env=env, cwd=work)
    check(r.returncode == 0, "snapshot: " + r.stderr)
    check(png_size(os.path.join(work, "kv-parvane-r.png")) == (1720, 1160), "snapshot is 1720 x 1160")
    shots = {
        "filtered-two-songs.png": ["a.cpr", "b.rpp", "--search", "Bass"],
        "one-project.png": ["song.rpp"],
        "several-songs.png": ["a.cpr", "b.rpp", "Song.logicx"],
        "empty-state.png": [],
        "unreadable.png": ["gone.cpr"],
        "no-notes.png": ["empty.rpp"],
    }
    for name, items in shots.items():
        target = os.path.join(out, name)
        if not items:  # an item is needed on the command line: an empty folder shows the empty state
            os.makedirs(os.path.join(work, "leer"), exist_ok=True)
            items = ["leer"]
        r = run([reader, "--snapshot", *items, target], env=env, cwd=work)
        check(r.returncode == 0, f"{name}: exit {r.returncode}: {r.stderr}{r.stdout}")
        check(png_size(target) == (1720, 1160), f"{name} is 1720 x 1160")
    # An output that cannot be written fails loudly and leaves the old one.
    old = os.path.join(work, "old.png")
    open(old, "wb").write(b"old")
    r = run([reader, "--snapshot", "a.cpr", "a.cpr"], env=env, cwd=work)
    check(r.returncode != 0 and "Eingaben" in r.stderr, "an input as output is refused")
    r = run([reader, "--html", "song.rpp", "nowhere/p.html"], env=env, cwd=work)
    check(r.returncode != 0 and r.stderr, "an unwritable page fails")
    # A file larger than any project (sparse here) is refused unread: the reason, exit 1, no output,
    # and not a byte of it read.
    big = os.path.join(work, "big.rpp")
    with open(big, "wb") as f:
        f.truncate((1 << 30) + 1)
    rc, _, read = run_watching_reads(big, ["head", "-c", "1", big])
    check(rc == 0 and read, "inotify sees a read of the big file")
    for args in (["--snapshot", "big.rpp", "big.png"], ["--html", "big.rpp", "big.html"]):
        rc, err, read = run_watching_reads(big, [reader, *args], env=env, cwd=work)
        check(rc == 1 and "1 GB" in err and not os.path.exists(os.path.join(work, args[-1])),
              f"{args[0]} of a file over 1 GB: exit {rc}: {err}")
        check(not read, f"{args[0]} of a file over 1 GB read bytes of it before refusing it")
    page = os.path.join(out, "p.html")
    r = run([reader, "--html", "song.rpp", page], env=env, cwd=work)
    check(r.returncode == 0, "html: " + r.stderr)
    raw = open(page, "rb").read()
    check(not raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
    check(re.search(rb"(?<!\r)\n", raw) is None, "every line feed is CRLF")
    check(b"Zeile<br>Dritte" in raw, "the page holds both lines of its project note")
    print("headless: snapshots", ", ".join(shots), "and the page written without a display")
    return 0


def chromium(build, reader, work, out):
    exe = shutil.which("chromium") or shutil.which("chromium-browser") or shutil.which("google-chrome")
    if not exe:
        print("skipped: chromium is not installed")
        return SKIP
    page = os.path.join(work, "p.html")
    r = run([reader, "--html", "song.rpp", page], cwd=work)
    check(r.returncode == 0, "html: " + r.stderr)
    flags = ["--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={work}/chromium"]
    # Chromium keeps its crash reports in the config folder whatever the profile: its home,
    # config and cache folders are the work folder's too.
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    r = run([exe, *flags, "--dump-dom", "file://" + page], env=env, timeout=120)
    check(r.returncode == 0, "chromium: " + r.stderr[-2000:])
    dom = r.stdout
    names = re.findall(r'<div class="name">(.*?)(?:<span|</div>)', dom)
    check(names == ["Bass", "Track 1", "track 2", "Track 10"], f"rows {names}")
    bars = re.findall(r'<div class="row"><div class="bar" style="background:\s*(#[0-9A-Fa-f]{6}|rgb\([^)]*\))', dom)
    check([b.lower() for b in bars] in (["#e0a030", "#585b61", "#585b61", "#585b61"],
                                        ["rgb(224, 160, 48)", "rgb(88, 91, 97)", "rgb(88, 91, 97)", "rgb(88, 91, 97)"]),
          f"bars {bars}")
    check("Bass-Notiz aus dem Plug-in<br><br>Reaper-Notiz:<br>Reaper Bass" in dom, "merged Reaper note")
    check("Projekt &lt;erste&gt; &amp; \"zweite\" Zeile<br>Dritte" in dom, "escaped project note")
    check('<span class="tag">KV PARVANE</span>' in dom, "plug-in tag")
    shot = os.path.join(out, "page.png")
    r = run([exe, *flags, "--window-size=900,700", f"--screenshot={shot}", "file://" + page], env=env, timeout=120)
    check(r.returncode == 0 and os.path.exists(shot), "screenshot: " + r.stderr[-2000:])
    print("chromium: rows, merged note, escapes and bar colours as written; screenshot", shot)
    return 0


def desktop_entry(build):
    return os.path.join(build, "share", "applications", "kv-parvane-reader.desktop")


def desktop(build, reader, work, out):
    validate = shutil.which("desktop-file-validate")
    mime = shutil.which("update-mime-database")
    gio = shutil.which("gio")
    if not validate or not mime or not gio:
        print("skipped: desktop-file-utils, shared-mime-info or gio (libglib2.0-bin) is not installed")
        return SKIP
    r = run([validate, desktop_entry(build)])
    check(r.returncode == 0 and "error" not in r.stdout, "desktop-file-validate: " + r.stdout + r.stderr)
    entry = open(desktop_entry(build), encoding="utf-8").read()
    check(re.search(r"^Exec=.*kv-parvane-reader\"? %F$", entry, re.M), "Exec line takes files")
    # Exactly the project types of the MIME file, and no claim on every folder (inode/directory).
    listed = set(t for t in re.search(r"^MimeType=(.*)$", entry, re.M).group(1).split(";") if t)
    xml = open(os.path.join(build, "share", "mime", "packages", "kv-parvane-projects.xml"), encoding="utf-8").read()
    registered = set(re.findall(r'<mime-type type="([^"]+)"', xml))
    check("inode/directory" not in listed, "the entry claims every folder")
    check(listed == registered, f"MIME types: entry {sorted(listed)} registered {sorted(registered)}")
    data = os.path.join(work, "share")
    os.makedirs(os.path.join(data, "mime", "packages"))
    shutil.copy(os.path.join(build, "share", "mime", "packages", "kv-parvane-projects.xml"), os.path.join(data, "mime", "packages"))
    r = run([mime, os.path.join(data, "mime")])
    check(r.returncode == 0, "update-mime-database: " + r.stderr)
    # The types a file manager gives the projects (GIO, as GNOME's and Xfce's do), with only the
    # system's MIME data and ours: each project file gets one of the entry's types, and every type
    # of the entry is given to some project, so "Open With" offers the reader for each. A Logic
    # project is a folder and gets inode/directory whatever its name.
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_DATA_DIRS="/usr/share")
    shutil.copy(os.path.join(work, "a.cpr"), os.path.join(work, "a.npr"))
    shutil.copy(os.path.join(work, "song.rpp"), os.path.join(work, "LIED.RPP"))

    def typed(name):
        r = run([gio, "info", "-a", "standard::content-type", os.path.join(work, name)], env=env)
        m = re.search(r"standard::content-type: (\S+)", r.stdout)
        return m.group(1) if m else "(none: " + r.stderr.strip() + ")"

    types = {name: typed(name) for name in ("a.cpr", "a.npr", "b.rpp", "LIED.RPP", "Song.logicx")}
    check(types["Song.logicx"] == "inode/directory", f"a Logic project is typed {types['Song.logicx']}")
    for name in ("a.cpr", "a.npr", "b.rpp", "LIED.RPP"):
        check(types[name] in listed, f"{name} is typed {types[name]}, which the entry does not claim")
    never = listed - set(types.values())
    check(not never, f"the entry claims types no project gets: {sorted(never)}")
    print("desktop: entry valid; file manager types", ", ".join(f"{n} {t}" for n, t in types.items()))
    return 0


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


def lock_owner(n):
    try:
        return int(open(f"/tmp/.X{n}-lock").read().strip() or -1)
    except (OSError, ValueError):
        return -1


def start_xvfb(xvfb):
    # A socket can belong to a server another test started on the same number a moment
    # earlier (ours then exits); only a lock holding our pid proves the display is ours.
    for n in range(150 + os.getpid() % 150, 600):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        server = subprocess.Popen([xvfb, f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_for(lambda: server.poll() is not None or
                    (os.path.exists(f"/tmp/.X11-unix/X{n}") and lock_owner(n) == server.pid), 20) and server.poll() is None:
            return f":{n}", server
        if server.poll() is None:
            server.terminate()
        server.wait()
    return None, None


def window(build, reader, work, out):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("skipped: Xvfb is not installed (package xvfb)")
        return SKIP
    display, server = start_xvfb(xvfb)
    first = None
    try:
        if server is None:
            print("skipped: Xvfb did not come up")
            return SKIP
        report = os.path.join(work, "loaded.txt")
        clock = os.path.join(work, "clock.txt")
        open(clock, "w").write("1000")  # the reader's clock stands still until the test moves it
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=os.path.join(work, "run"), KV_PARVANE_READER_REPORT=report,
                   KV_PARVANE_READER_CLOCK_FILE=clock)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        env.pop("WAYLAND_DISPLAY", None)
        loaded = lambda: open(report).read().split("\n")[:-1] if os.path.exists(report) else []
        first = subprocess.Popen([reader, "a.cpr"], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_for(lambda: loaded() == [os.path.join(work, "a.cpr")], 60), f"first start shows a.cpr: {loaded()}")
        check(wait_for(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], "kv-parvane-reader.sock")), 30), "listening")
        exec_line = re.search(r"^Exec=(.*)$", open(desktop_entry(build), encoding="utf-8").read(), re.M).group(1)
        args = [a for a in shlex.split(exec_line.replace("%F", shlex.quote(os.path.join(work, "b.rpp"))))]
        second = run(args, env=env, cwd="/", timeout=30)
        check(second.returncode == 0, "the Exec line hands over and ends: " + second.stderr)
        want = sorted([os.path.join(work, "a.cpr"), os.path.join(work, "b.rpp")])
        check(wait_for(lambda: sorted(loaded()) == want, 30), f"both shown: {loaded()}")
        check(first.poll() is None, "the first reader still runs")
        # 5 s later on the reader's clock, the next file replaces the list.
        open(clock, "w").write("6000")
        args = shlex.split(exec_line.replace("%F", shlex.quote(os.path.join(work, "song.rpp"))))
        third = run(args, env=env, cwd="/", timeout=30)
        check(third.returncode == 0, "the third start hands over and ends: " + third.stderr)
        check(wait_for(lambda: loaded() == [os.path.join(work, "song.rpp")], 30), f"replaced: {loaded()}")
        print("window: the second start's file joined the running reader's list; one 5 s later replaced it")
        return 0
    finally:
        if first and first.poll() is None:
            first.send_signal(signal.SIGTERM)
            try:
                first.wait(10)
            except subprocess.TimeoutExpired:
                first.kill()
        if server:
            server.terminate()
            server.wait()


def main():
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    reader = os.path.join(build, "bin", "kv-parvane-reader")
    out = os.path.join(build, "test-artifacts", "notes-reader")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        fixtures(build, work)
        return {"headless": headless, "chromium": chromium, "desktop": desktop, "window": window}[mode](build, reader, work, out)


if __name__ == "__main__":
    sys.exit(main())
