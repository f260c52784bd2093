#!/usr/bin/env python3
"""Our Windows commands run relocated: Windows loads a dynamic-base image wherever it
likes, but Wine never moves a main executable. So a copy of each command, marked a
library in its file header, is loaded by relocated_run with its preferred address
range reserved beforehand; the loader relocates it and its entry runs with
relocated_run's command line. Relocated, mp3wav.exe writes the image the Linux mp3wav
writes and bgloop-make.exe the player the Linux bgloop-make writes, byte for byte.

Usage: relocated_test.py --source SOURCE_DIR --mp3wav MP3WAV --make BGLOOP_MAKE
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from e2e import wine_can_run  # noqa: E402

IMAGE_FILE_DLL = 0x2000


def library_copy(exe, path):
    """A copy of exe at path whose file header says it is a library."""
    with open(exe, "rb") as f:
        data = bytearray(f.read())
    pe, = struct.unpack_from("<I", data, 0x3C)
    flags, = struct.unpack_from("<H", data, pe + 22)
    struct.pack_into("<H", data, pe + 22, flags | IMAGE_FILE_DLL)
    with open(path, "wb") as f:
        f.write(data)


def run_relocated(source, build, exe, args, work):
    """Runs the command exe of the Windows build relocated, in the folder work."""
    library_copy(exe, os.path.join(work, "relocated.dll"))
    run = os.path.join(build, "tests", "win32", "relocate", "relocated_run.exe")
    return subprocess.run([os.path.join(source, "scripts", "wine-run"), run] + args, cwd=work,
                          env=dict(os.environ, BGLOOP_RELOCATED="relocated.dll"),
                          capture_output=True, text=True, timeout=300)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--mp3wav", "--make"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    build = os.path.join(args.source, "build", "win32")
    if not os.path.exists(os.path.join(build, "tests", "win32", "relocate", "relocated_run.exe")):
        print("SKIP: no Windows build (cmake --preset win32 && cmake --build --preset win32)")
        return 77
    if not wine_can_run():
        print("SKIP: this machine does not run 32-bit programs natively")
        return 77
    work = tempfile.mkdtemp(prefix="bgloop-relocated-")
    failures = []
    try:
        shutil.copy(os.path.join(args.source, "resources", "tune.mp3"), work)
        runs = [
            ("mp3wav.exe", os.path.join(build, "mp3wav", "mp3wav.exe"), [args.mp3wav],
             ["tune.mp3", "tune.wav"]),
            ("bgloop-make.exe", os.path.join(build, "bgloop-make", "bgloop-make.exe"), [args.make],
             ["tune.mp3", "tune.exe"]),
        ]
        for name, exe, linux, command in runs:
            result = run_relocated(args.source, build, exe, command, work)
            expected = os.path.join(work, "expected")
            subprocess.run(linux + [os.path.join(work, command[0]), expected], check=True,
                           capture_output=True)
            made = os.path.join(work, command[1])
            if result.returncode != 0 or not os.path.exists(made):
                failures.append("%s relocated exited with %d: %s" % (
                    name, result.returncode, result.stderr.strip()))
                continue
            with open(made, "rb") as f, open(expected, "rb") as g:
                if f.read() != g.read():
                    failures.append("%s relocated wrote other bytes than on Linux" % name)
                else:
                    print("%s relocated: the same %d bytes as on Linux" % (name, os.path.getsize(made)))
            os.remove(made)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
