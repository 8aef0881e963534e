"""LibreOffice as an outside reader for test scripts: headless conversions that never outlive the test.

One profile per test process: LibreOffice's first start in a new profile costs most of a conversion,
and a loaded machine can take a minute for it. The profile's folder is LibreOffice's home as well,
since it makes ~/.config even with a profile given. A conversion runs in a session of its own, so a
timeout ends soffice.bin and its splash process too instead of leaving them, and removes the pipe
the killed soffice leaves in /tmp.
"""
import atexit
import contextlib
import glob
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile

_profile = None


def soffice():
    """The LibreOffice program, or None when it is not installed."""
    return shutil.which("soffice") or shutil.which("libreoffice")


def _profile_dir():
    global _profile
    if _profile is None:
        _profile = tempfile.mkdtemp(prefix="kv-office-")
        atexit.register(shutil.rmtree, _profile, True)
    return _profile


def _pipes():
    """LibreOffice's single-instance sockets of this user (in /tmp whatever TMPDIR says)."""
    return set(glob.glob(f"/tmp/OSL_PIPE_{os.getuid()}_*"))


def _remove_dead(pipes):
    """Removes those of pipes that no process listens on any more: a killed soffice leaves its own."""
    for path in pipes:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(path)
            except ConnectionRefusedError:
                with contextlib.suppress(OSError):
                    os.unlink(path)
            except OSError:
                pass


def run(*args, timeout=300):
    """soffice --headless ARGS in this process's profile; returns the CompletedProcess (text output).

    Raises RuntimeError naming the arguments when LibreOffice has not finished within timeout seconds.
    """
    # A URI, not a joined string: a path with a space in it makes LibreOffice wait for ever.
    profile = pathlib.Path(_profile_dir(), "profile").as_uri()
    cmd = [soffice() or "soffice", "--headless", f"-env:UserInstallation={profile}", *args]
    before = _pipes()
    child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                             env=dict(os.environ, HOME=_profile_dir()))
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        _remove_dead(_pipes() - before)
        raise RuntimeError(f"LibreOffice did not finish within {timeout} s: {' '.join(args)}")
    return subprocess.CompletedProcess(cmd, child.returncode, out, err)


def convert(path, to, outdir, timeout=300):
    """Converts path with the filter spec `to` (for example "csv") into outdir; raises when it fails."""
    done = run("--convert-to", to, "--outdir", outdir, path, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"LibreOffice could not convert {path} to {to}: {done.stdout}{done.stderr}")
    return done
