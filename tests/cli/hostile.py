"""Runs of the real binary on hostile input. Every run must end cleanly: status 0 (no signal), no
sanitizer report on standard error, and every input file as it was."""
import hashlib
import os
import shutil
import stat
import subprocess

import kelp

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


def run_full(args, cwd, env=None, prefix=(), timeout=60):
    """Runs kelpview detached from any terminal; returns (stdout, stderr, exit status). A run
    that does not end within timeout seconds is killed and reported as a hang."""
    try:
        proc = subprocess.run(list(prefix) + [kelp.KELPVIEW] + list(args), cwd=cwd,
                              env=env or kelp.host_env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              start_new_session=True)
    except subprocess.TimeoutExpired as hang:
        raise AssertionError("kelpview %r hung; output so far %r" % (args, hang.stdout))
    return proc.stdout, proc.stderr, proc.returncode


def unprivileged():
    """The command prefix that runs the binary as nobody when the tests run as root (where
    permission bits stop nothing); [] when already unprivileged; None when it cannot be done."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    return [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] if setpriv else None


def bmp_row_length(width, bits):
    return (width + 3) // 4 * 4 if bits == 8 else (width + 7) // 8 * 4
