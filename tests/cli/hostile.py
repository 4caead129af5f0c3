"""Runs of the real binary on hostile input. Every run must end cleanly: the exit status its end
calls for (never a signal), no sanitizer report on standard error, and every input file as it
was."""
import hashlib
import os
import shutil
import stat
import subprocess

SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer",
                   b"runtime error")


def sanitizer_report(stderr):
    """The sanitizer marks found in a run's standard error."""
    return [mark for mark in SANITIZER_MARKS if mark in stderr]


def checksums(root):
    """Digest of every regular file under root that is not a BMP file (links are not followed)."""
    sums = {}
    for directory, _, files in os.walk(os.fsencode(root)):
        for name in files:
            path = os.path.join(directory, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode) or name.lower().endswith(b".bmp"):
                continue
            try:
                with open(path, "rb") as f:
                    sums[path] = hashlib.sha256(f.read()).hexdigest()
            except PermissionError:
                continue
    return sums


def unprivileged():
    """The command prefix that runs the binary as nobody when the tests run as root (where
    permission bits stop nothing); [] when already unprivileged; None when it cannot be done."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    return [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] if setpriv else None




def mount_tmpfs(test, where, options):
    """Mounts a small tmpfs at where for the test (unmounted at its end); skips the test where
    that cannot be done (it needs root and mount permission)."""
    os.makedirs(where, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here (needs root and mount permission)")
    test.addCleanup(subprocess.run, ["umount", where], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
    return where
