#!/usr/bin/env python3
"""No mode of the reader or the preview that shows no window connects to an X display:
no_display_e2e.py BUILD_DIR

Each mode runs with DISPLAY unset (where JUCE would open ":0") inside a private mount and network
namespace (unshare; for an ordinary user inside a user namespace of its own). There a listener on
display :0, on the socket file /tmp/.X11-unix/X0 (a private tmpfs over /tmp/.X11-unix) and on the
abstract socket @/tmp/.X11-unix/X0, records every connection and closes it at once. An Xlib client
opening ":0" shows first that the listener hears it on both.

Exit 77 only for an ordinary user whose system allows no user namespaces; as root a namespace that
cannot be made is a failure.
"""
import ctypes
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading

SKIP = 77
DISPLAY_SOCKET = "/tmp/.X11-unix/X0"


def fail(what):
    print("FAIL:", what)
    sys.exit(1)


def check(cond, what):
    if not cond:
        fail(what)


class DisplayListener:
    """Display :0 on both of its sockets; every connection is counted per socket and closed."""

    def __init__(self):
        self.heard = {"file": 0, "abstract": 0}
        self.lock = threading.Lock()
        self.sockets = {}
        for name, address in (("file", DISPLAY_SOCKET), ("abstract", "\0" + DISPLAY_SOCKET)):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(address)
            s.listen(16)
            self.sockets[s] = name
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            ready, _, _ = select.select(list(self.sockets), [], [], 0.05)
            for s in ready:
                conn, _ = s.accept()
                conn.close()
                with self.lock:
                    self.heard[self.sockets[s]] += 1

    def take(self):
        """The connections heard since the last take (after a moment for late ones)."""
        select.select([], [], [], 0.1)
        with self.lock:
            heard = dict(self.heard)
            for k in self.heard:
                self.heard[k] = 0
        return heard


class HandOverListener:
    """A running reader's socket as far as a later start sees it: takes one message, answers '1'."""

    def __init__(self, path):
        self.messages = []
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.bind(path)
        self.s.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            conn, _ = self.s.accept()
            data = b""
            while chunk := conn.recv(65536):
                data += chunk
            self.messages.append(data.decode(errors="replace"))
            conn.sendall(b"1")
            conn.close()


def private_display_folder():
    """A private, empty /tmp/.X11-unix in this mount namespace."""
    if os.path.isdir("/tmp/.X11-unix"):
        target = "/tmp/.X11-unix"
    else:  # nothing to cover: a private /tmp with the folder in it
        target = "/tmp"
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "kv-no-display", target],
                       capture_output=True, text=True)
    check(r.returncode == 0, f"private {target}: {r.stderr.strip()}")
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)


def xlib_client_heard(listener):
    """An Xlib client opening ":0" as JUCE does, and a plain connection to the socket file."""
    code = "import ctypes; ctypes.CDLL('libX11.so.6').XOpenDisplay(b':0')"
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "the Xlib client: " + r.stderr)
    heard = listener.take()
    check(sum(heard.values()) >= 1, f"the listener did not hear an Xlib client open :0 ({heard})")
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(DISPLAY_SOCKET)
    s.close()
    heard = listener.take()
    check(heard["file"] == 1, f"the listener did not hear a connection to {DISPLAY_SOCKET} ({heard})")


def inside(build):
    private_display_folder()
    listener = DisplayListener()
    xlib_client_heard(listener)

    reader = os.path.join(build, "bin", "kv-parvane-reader")
    preview = os.path.join(build, "bin", "kv-parvane-preview")
    with tempfile.TemporaryDirectory() as work:
        r = subprocess.run([os.path.join(build, "tests", "notes-make-fixtures"), work], capture_output=True, text=True)
        check(r.returncode == 0, "fixtures: " + r.stderr)
        with open(os.path.join(work, "big.rpp"), "wb") as f:
            f.truncate((1 << 30) + 1)  # sparse: larger than any project
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "run")
        handover_runtime = os.path.join(work, "run-with-reader")
        bin_dir = os.path.join(work, "bin")
        for d in (home, runtime, handover_runtime, bin_dir):
            os.makedirs(d, mode=0o700)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$0.args"\n')
        os.chmod(opener, 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   PATH=bin_dir + ":" + env.get("PATH", "/usr/bin:/bin"))
        handover = HandOverListener(os.path.join(handover_runtime, "kv-parvane-reader.sock"))

        def made(name):
            return lambda: os.path.isfile(os.path.join(work, name)) and os.path.getsize(os.path.join(work, name)) > 0

        def nothing():
            return True

        # name, command, exit code, what must hold afterwards, runtime folder
        modes = [
            ("reader --snapshot", [reader, "--snapshot", "a.cpr", "b.rpp", "s1.png"], 0, made("s1.png"), runtime),
            ("reader --snapshot --search", [reader, "--snapshot", "a.cpr", "--search", "Bass", "s2.png"], 0,
             made("s2.png"), runtime),
            ("reader --snapshot of a Logic project", [reader, "--snapshot", "Song.logicx", "s3.png"], 0,
             made("s3.png"), runtime),
            ("reader --html", [reader, "--html", "song.rpp", "p.html"], 0, made("p.html"), runtime),
            ("reader --snapshot of a file over 1 GB", [reader, "--snapshot", "big.rpp", "s4.png"], 1, nothing, runtime),
            ("reader --html of a file over 1 GB", [reader, "--html", "big.rpp", "p2.html"], 1, nothing, runtime),
            ("reader --snapshot with an input as output", [reader, "--snapshot", "a.cpr", "a.cpr"], 1, nothing,
             runtime),
            ("reader handing its files to a running reader", [reader, "song.rpp"], 0,
             lambda: any("song.rpp" in m for m in handover.messages), handover_runtime),
            ("preview", [preview, "song.rpp"], 0, nothing, runtime),
            ("preview of a file over 1 GB", [preview, "big.rpp"], 1, nothing, runtime),
            ("preview with wrong arguments", [preview], 2, nothing, runtime),
            ("preview --show", [preview, "--show", "song.rpp"], 0, lambda: os.path.isfile(opener + ".args"), runtime),
        ]
        failures = []
        for name, args, code, holds, folder in modes:
            r = subprocess.run(args, env=dict(env, XDG_RUNTIME_DIR=folder), cwd=work, capture_output=True,
                               timeout=120)
            heard = listener.take()
            if sum(heard.values()):
                failures.append(f"{name} connected to display :0 ({heard['abstract']} on the abstract socket, "
                                f"{heard['file']} on the socket file)")
            if r.returncode != code:
                failures.append(f"{name}: exit {r.returncode}, not {code}: {r.stderr.decode(errors='replace')}")
            elif not holds():
                failures.append(f"{name}: did not do its work")
            else:
                print(f"{name}: done, no display connection" if not sum(heard.values()) else f"{name}: done")
        check(not failures, "\n  ".join([""] + failures))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        return inside(sys.argv[2])
    build = os.path.abspath(sys.argv[1])
    root = os.geteuid() == 0
    unshare = ["unshare", "--mount", "--net", "--fork"]
    if not root:
        unshare[1:1] = ["--user", "--map-root-user"]
    probe = subprocess.run(unshare + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        reason = f"{' '.join(unshare)} failed: {probe.stderr.strip()}"
        if root:
            fail(reason)
        print("skipped: no user namespace for an ordinary user here;", reason)
        return SKIP
    return subprocess.run(unshare + [sys.executable, os.path.abspath(__file__), "--inside", build]).returncode


if __name__ == "__main__":
    sys.exit(main())
