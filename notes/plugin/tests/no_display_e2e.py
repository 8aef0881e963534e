#!/usr/bin/env python3
"""KV Parvane without its editor connects to no X display: no_display_e2e.py BUILD_DIR

A host (plugin-validate) loads the bundle, processes audio at every rate and block size, saves the
state, restores it into a new instance and again after loading the module anew, and closes it,
with DISPLAY unset (where JUCE on its own opens ":0"). It runs in private mount and network
namespaces with a listener on display :0, on both of its sockets (the reader's test,
notes/reader/tests/no_display_e2e.py, which this one borrows its listener from); an Xlib client
shows first that the listener hears a connection.

Exit 77 only for an ordinary user whose system allows no user namespaces.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "reader", "tests"))
import no_display_e2e as reader_check  # noqa: E402


def inside(build):
    reader_check.private_display_folder()
    listener = reader_check.DisplayListener()
    reader_check.xlib_client_heard(listener)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
    bundle = os.path.join(build, "plugins", "KV Parvane.vst3")
    r = subprocess.run([os.path.join(build, "bin", "plugin-validate"), bundle, "--realtime-warnings"], env=env,
                       capture_output=True, text=True, timeout=240)
    heard = listener.take()
    reader_check.check(r.returncode == 0 and r.stdout.rstrip().endswith("PASS"),
                       f"plugin-validate did not pass (exit {r.returncode}):\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    reader_check.check(sum(heard.values()) == 0,
                       f"loading, processing, saving, restoring and closing KV Parvane connected to display :0 "
                       f"({heard['abstract']} on the abstract socket, {heard['file']} on the socket file)")
    print("load, process, save, restore, close: done, no display connection")
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        return inside(sys.argv[2])
    unshare = ["unshare", "--mount", "--net", "--fork"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]
    probe = subprocess.run(unshare + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        reason = f"{' '.join(unshare)} failed: {probe.stderr.strip()}"
        if os.geteuid() == 0:
            reader_check.fail(reason)
        print("skipped: no user namespace for an ordinary user here;", reason)
        return reader_check.SKIP
    inner = [sys.executable, os.path.abspath(__file__), "--inside", os.path.abspath(sys.argv[1])]
    return subprocess.run(unshare + inner).returncode


if __name__ == "__main__":
    sys.exit(main())
