#!/usr/bin/env python3
"""The installed Windows library in a C program built the Microsoft way: msvc/consumer.c
compiled by clang-cl in MSVC mode, linked by lld-link with that linker's defaults (on x86,
safe exception handler tables) and no C runtime, against import libraries that llvm-dlltool
makes from msvc/*.def as the Microsoft tools make them. The program must import KERNEL32 and
WINMM alone.

link: the program runs under Wine on junk and says there are no frames.
play: under Wine, relocated by the loader as relocated_test.py does it (a 64-bit program
above 4 GB), it plays a 4 s stream into the end-to-end tests' sound server, followed
sample for sample through its loop point, until Enter ends it.

Usage: msvc_test.py link|play --source SOURCE_DIR [--build BUILD_DIR (build/win32)]
       [--target i686-pc-windows-msvc|x86_64-pc-windows-msvc] [--e2e E2E_BUILD_DIR (play)]
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import os
import re
import shutil
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.dirname(HERE))
import e2e  # noqa: E402
import library  # noqa: E402
import relocated_test  # noqa: E402
from install_test import (NO_FRAMES_TEXT, Failure, Skipped, expect, install,  # noqa: E402
                          must, no_frames_file, outcome, plain_install, windows_build)

TOOLS = ["clang-cl-14", "lld-link-14", "llvm-dlltool-14", "llvm-objdump-14"]
# llvm-dlltool's machine for each target; on x86 the .def files' names carry the stdcall
# decoration, which x86-64 has not.
MACHINES = {"i686-pc-windows-msvc": "i386", "x86_64-pc-windows-msvc": "i386:x86-64"}
# Where an installed tree keeps the library for each target.
WIDTHS = {"i686-pc-windows-msvc": "x86", "x86_64-pc-windows-msvc": "x64"}


def import_library(def_file, machine, work):
    """An import library made by llvm-dlltool from def_file, for machine."""
    with open(def_file) as f:
        text = f.read()
    if machine != "i386":
        text = re.sub(r"@\d+$", "", text, flags=re.M)
    name = os.path.splitext(os.path.basename(def_file))[0]
    adjusted = os.path.join(work, name + ".def")
    with open(adjusted, "w") as f:
        f.write(text)
    out = os.path.join(work, name + ".lib")
    must(["llvm-dlltool-14", "-m", machine, "-k", "-d", adjusted, "-l", out])
    return out


def consumer(args, work):
    """Installs the Windows build, builds msvc/consumer.c against it and checks its imports;
    gives the program's path."""
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        raise Skipped("%s not installed (Debian clang-tools-14, lld-14, llvm-14)" %
                      ", ".join(missing))
    build = windows_build(args)
    prefix = install(build, work, plain_install(True, build))
    msvc = os.path.join(HERE, "msvc")
    obj, exe = os.path.join(work, "consumer.obj"), os.path.join(work, "consumer.exe")
    # bgloop.h compiles without a warning as it is; /GS- as in any program without the C
    # runtime, which holds the stack cookie's code.
    must(["clang-cl-14", "--target=" + args.target, "/W4", "/WX", "/GS-", "/c",
          "/I" + os.path.join(prefix, "include"), "/Fo" + obj, "--",
          os.path.join(msvc, "consumer.c")])
    libraries = [import_library(os.path.join(msvc, d), MACHINES[args.target], work)
                 for d in ("kernel32.def", "winmm.def")]
    # The linker's defaults but for the C runtime: that is all the library may need.
    must(["lld-link-14", "/NODEFAULTLIB", "/ENTRY:consumer_main", "/SUBSYSTEM:CONSOLE",
          "/OUT:" + exe, obj, os.path.join(prefix, "lib", WIDTHS[args.target], "libbgloop.a")] +
         libraries)
    dlls = re.findall(r"DLL Name: (\S+)", must(["llvm-objdump-14", "-p", exe]))
    if sorted(d.upper() for d in dlls) != ["KERNEL32.DLL", "WINMM.DLL"]:
        raise Failure("the consumer imports %s" % dlls)
    print("ok: consumer.exe linked by lld-link, imports %s" % " ".join(dlls))
    return exe


def link(args, work):
    exe = consumer(args, work)
    no_frames = no_frames_file(work)
    expect([os.path.join(args.source, "scripts", "wine-run"), exe,
            "Z:" + no_frames.replace("/", "\\")], 1, "consumer: " + NO_FRAMES_TEXT)
    return 0


def play(args, work):
    exe = consumer(args, work)
    if not e2e.wine_can_run():
        raise Skipped("this machine does not run 32-bit programs natively (Wine's own start "
                      "needs them), and Wine under emulation is too slow to play: the "
                      "consumer was built, not played")
    stream = os.path.join(args.e2e, "streams", "medium.mp3")
    if not os.path.exists(stream):
        raise Skipped("no test stream %s (no libshine?): the consumer was built, not played" %
                      stream)
    wine_run = os.path.join(args.source, "scripts", "wine-run")
    case = None
    try:
        case = e2e.Case(types.SimpleNamespace(bin=args.e2e, source=args.source),
                        os.path.join(work, "sound"))
        must([wine_run, "--prepare"], env=case.sound.env, timeout=240)
        build = windows_build(args)
        err = library.plays_until_enter(case, [wine_run, relocated_test.relocated_run(build)],
                                        env=relocated_test.relocation(exe, work, case.sound.env))
        misplaced = relocated_test.check_loaded(exe, err)
        if misplaced:
            raise Failure(misplaced)
    finally:
        if case:
            case.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["link", "play"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    parser.add_argument("--target", choices=sorted(MACHINES), default="i686-pc-windows-msvc")
    parser.add_argument("--e2e")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    return outcome(link if args.case == "link" else play, args, (e2e.Skip,), (e2e.Failure,))


if __name__ == "__main__":
    sys.exit(main())
