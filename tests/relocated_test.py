#!/usr/bin/env python3
"""Our Windows commands run relocated: Windows loads a dynamic-base image wherever it
likes, but Wine never moves a main executable. So a copy of each command, marked a
library in its file header and its entry point cleared, is loaded by relocated_run
with its preferred address range reserved beforehand (and, for 64-bit, the free ranges
below 4 GB too); the loader relocates it, as Wine's loader trace shows, and
relocated_run runs its entry, which takes relocated_run's command line. Relocated, mp3wav.exe writes the image the Linux mp3wav
writes and bgloop-make.exe the player the Linux bgloop-make writes (the 64-bit one: that
it writes loaded where it likes), byte for byte.

Usage: relocated_test.py --source SOURCE_DIR --mp3wav MP3WAV --make BGLOOP_MAKE
       [--preset win32|win64]
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from e2e import wine_can_run  # noqa: E402

IMAGE_FILE_DLL = 0x2000


def library_copy(exe, path):
    """Makes a copy of exe at path whose file header says it is a library and whose entry
    point is cleared; gives the entry point's address relative to the image."""
    with open(exe, "rb") as f:
        data = bytearray(f.read())
    pe, = struct.unpack_from("<I", data, 0x3C)
    flags, = struct.unpack_from("<H", data, pe + 22)
    struct.pack_into("<H", data, pe + 22, flags | IMAGE_FILE_DLL)
    entry, = struct.unpack_from("<I", data, pe + 40)
    struct.pack_into("<I", data, pe + 40, 0)
    with open(path, "wb") as f:
        f.write(data)
    return entry


def relocated_run(build):
    return os.path.join(build, "tests", "win32", "relocate", "relocated_run.exe")


def relocation(exe, work, env):
    """The environment under which relocated_run (of exe's build) loads a copy of exe,
    made in the folder work, with Wine's loader trace on."""
    copy = os.path.join(work, "relocated.dll")
    entry = library_copy(exe, copy)
    return dict(env, BGLOOP_RELOCATED=copy, BGLOOP_RELOCATED_ENTRY=str(entry),
                WINEDEBUG="-all,+loaddll")


def check_loaded(exe, stderr):
    """None when Wine's loader trace in stderr shows the copy loaded away from exe's
    preferred base, and a 64-bit one above 4 GB; else what went wrong."""
    found = re.search(r'Loaded L"[^"]*relocated\.dll" at ([0-9A-Fa-f]+)', stderr)
    if not found:
        return "the loader's trace does not say where the copy went"
    at = int(found.group(1), 16)
    with open(exe, "rb") as f:
        data = f.read(1024)
    pe, = struct.unpack_from("<I", data, 0x3C)
    wide = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
    base = struct.unpack_from("<Q" if wide else "<I", data, pe + (48 if wide else 52))[0]
    if at == base:
        return "the copy was loaded at its preferred base 0x%x" % base
    if wide and at < 1 << 32:
        return "the 64-bit copy was loaded below 4 GB, at 0x%x" % at
    print("%s relocated from 0x%x to 0x%x" % (os.path.basename(exe), base, at))
    return None


def run_relocated(source, build, exe, args, work):
    """Runs the command exe of the Windows build relocated, in the folder work."""
    result = subprocess.run([os.path.join(source, "scripts", "wine-run"), relocated_run(build)] +
                            args, cwd=work, env=relocation(exe, work, os.environ),
                            capture_output=True, text=True, timeout=300)
    return result, check_loaded(exe, result.stderr)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--mp3wav", "--make"):
        parser.add_argument(option, required=True)
    parser.add_argument("--preset", choices=["win32", "win64"], default="win32")
    args = parser.parse_args()
    build = os.path.join(args.source, "build", args.preset)
    if not os.path.exists(relocated_run(build)):
        print("SKIP: no Windows build (cmake --preset {0} && cmake --build --preset {0})".format(
            args.preset))
        return 77
    if not wine_can_run():
        print("SKIP: this machine does not run 32-bit programs natively")
        return 77
    work = tempfile.mkdtemp(prefix="bgloop-relocated-")
    failures = []
    try:
        shutil.copy(os.path.join(args.source, "resources", "tune.mp3"), work)
        make = os.path.join(build, "bgloop-make", "bgloop-make.exe")
        # The Linux bgloop-make carries the 32-bit player; the 64-bit one is compared
        # with itself loaded where it likes.
        make_unmoved = ([args.make], "on Linux") if args.preset == "win32" else (
            [os.path.join(args.source, "scripts", "wine-run"), make], "loaded unmoved")
        runs = [
            ("mp3wav.exe", os.path.join(build, "mp3wav", "mp3wav.exe"), ([args.mp3wav], "on Linux"),
             ["tune.mp3", "tune.wav"]),
            ("bgloop-make.exe", make, make_unmoved, ["tune.mp3", "tune.exe"]),
        ]
        for name, exe, (unmoved, where), command in runs:
            result, misplaced = run_relocated(args.source, build, exe, command, work)
            subprocess.run(unmoved + [command[0], "expected"], cwd=work, check=True,
                           capture_output=True)
            expected = os.path.join(work, "expected")
            made = os.path.join(work, command[1])
            if result.returncode != 0 or not os.path.exists(made):
                failures.append("%s relocated exited with %d: %s" % (
                    name, result.returncode, result.stderr.strip()[-300:]))
                continue
            if misplaced:
                failures.append("%s: %s" % (name, misplaced))
            with open(made, "rb") as f, open(expected, "rb") as g:
                if f.read() != g.read():
                    failures.append("%s relocated wrote other bytes than %s" % (name, where))
                else:
                    print("%s relocated: the same %d bytes as %s" % (name, os.path.getsize(made),
                                                                     where))
            os.remove(made)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
