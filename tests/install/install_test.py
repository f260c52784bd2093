#!/usr/bin/env python3
"""Installs a build (the library, the commands and the docs: cmake/packaging.cmake), moves
the installed tree and builds programs against it as their authors would: consumer/ through
find_package(bgloop), examples/play_file.c from the command line (pkg-config; mingw). Checks
the files, the archive's symbols, the link driver and imports, and runs the programs where no
sound device is needed. The 32-bit Windows build installs both Windows libraries (the 64-bit
one from build/win64), and programs of both widths are built against that one tree.

Usage: install_test.py linux|win32 --source SOURCE_DIR [--build BUILD_DIR (win32: build/win32)]
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
PACKAGE = ["include/bgloop.h", "lib/cmake/bgloop/bgloopConfig.cmake",
           "lib/cmake/bgloop/bgloopConfigVersion.cmake"]
# Each Windows width's library folder, compiler prefix and toolchain file.
WIDTHS = {"x86": ("i686-w64-mingw32", "toolchain-mingw-i686.cmake"),
          "x64": ("x86_64-w64-mingw32", "toolchain-mingw-x86_64.cmake")}
COMMANDS = ["bgloop-make", "mp3wav"]
DOC = ["share/doc/bgloop/README.md", "share/doc/bgloop/copyright"]
API = {"bgloop_play", "bgloop_stop", "bgloop_is_playing", "bgloop_error_text"}
# Names that the program's own C runtime defines: the library has none, even local ones.
C_LIBRARY = {"memcpy", "memmove", "memset", "memcmp", "strlen", "strcmp", "strcpy", "malloc",
             "calloc", "realloc", "free", "abort", "exit", "atexit", "cos", "sin", "tan", "pow",
             "sqrt", "floor", "ceil", "fabs", "printf", "sprintf"}
NO_FRAMES_TEXT = "no MP3 frames or WAVE sound found in the data"


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def run(cmd, timeout=600, **kwargs):
    """Runs cmd; gives its exit code and its output and errors as one text."""
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace", timeout=timeout, **kwargs)
    return r.returncode, r.stdout.replace("\r\n", "\n")


def must(cmd, **kwargs):
    code, out = run(cmd, **kwargs)
    if code != 0:
        raise Failure("%s: exit %d\n%s" % (" ".join(cmd), code, out))
    return out


def expect(cmd, code, line):
    got, out = run(cmd)
    if "SKIPPED" in out and cmd[0].endswith("wine-run"):
        raise Skipped("Wine cannot run here; the Windows programs were built and checked, not run")
    if got != code or line not in out.splitlines():
        raise Failure("%s: exit %d, %r; expected exit %d, %r" % (" ".join(cmd), got, out, code,
                                                              line))
    print("ok: %s -> %d, %s" % (os.path.basename(cmd[-1]), code, line))


def library(windows, build=None):
    """The library's files: on Windows those of the widths that build installs (the 32-bit
    build's: both)."""
    if not windows:
        return PACKAGE + ["lib/libbgloop.a"]
    alone = build and os.path.basename(os.path.normpath(build)) == "win64"
    widths = ["x64"] if alone else list(WIDTHS)
    return PACKAGE + ["lib/%s/libbgloop.a" % w for w in widths]


def plain_install(windows, build=None):
    """What `cmake --install` puts under its prefix."""
    if windows:
        return library(True, build) + ["bin/%s.exe" % c for c in COMMANDS] + DOC
    return library(False) + ["lib/pkgconfig/bgloop.pc"] + ["bin/" + c for c in COMMANDS] + DOC


def windows_build(args):
    """The Windows build in build/win32 (or --build, a preset's folder build/PRESET),
    configured when it is not yet and built; for build/win32 build/win64 too, whose
    library it installs."""
    build = args.build or os.path.join(args.source, "build", "win32")
    preset = os.path.basename(os.path.normpath(build))
    for p in ["win64"] if preset == "win64" else ["win64", "win32"]:
        compiler = WIDTHS["x64" if p == "win64" else "x86"][0] + "-gcc"
        if not shutil.which(compiler):
            raise Skipped("mingw-w64 (%s) is not installed" % compiler)
        folder = os.path.join(os.path.dirname(os.path.normpath(build)), p)
        if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
            must(["cmake", "--preset", p], cwd=args.source)
        must(["cmake", "--build", folder])
    return build


def install(build, work, expected):
    """Installs build into a prefix under work, moves the tree elsewhere and gives its path."""
    staged, moved = os.path.join(work, "staged"), os.path.join(work, "moved")
    must(["cmake", "--install", build, "--prefix", staged])
    files = sorted(os.path.relpath(os.path.join(d, f), staged)
                   for d, _, names in os.walk(staged) for f in names)
    if files != sorted(expected):
        raise Failure("installed %s, expected %s" % (files, sorted(expected)))
    print("ok: installed " + " ".join(files))
    os.rename(staged, moved)
    return moved


def check_symbols(nm, archive, underscore, windows):
    """The archive defines the four functions and no other global name but bgloop_*;
    on Windows it defines no C library name at all."""
    globals_, names = set(), set()
    for line in must([nm, archive]).splitlines():
        m = re.match(r"^[0-9a-fA-F]*\s+([A-Za-z?])\s+(\S+)$", line)
        if not m or m.group(1) in "Uw":
            continue
        name = m.group(2)[1:] if underscore and m.group(2).startswith("_") else m.group(2)
        names.add(name)
        if m.group(1).isupper():
            globals_.add(name)
    strangers = sorted(n for n in globals_ if not n.startswith("bgloop_"))
    if strangers or not API <= globals_:
        raise Failure("libbgloop.a defines %s globally (the four bgloop_ functions %s)" %
                      (strangers, "present" if API <= globals_ else "missing"))
    clashes = sorted(names & C_LIBRARY) if windows else []
    if clashes:
        raise Failure("libbgloop.a defines C library names: %s" % clashes)
    print("ok: libbgloop.a defines %d global names, all bgloop_" % len(globals_))


def check_safe_handlers_mark(nm, archive):
    """The 32-bit Windows archive carries the absolute @feat.00 with bit 0 set, without which
    the Microsoft linker refuses it under /SAFESEH; as a local name it stays out of the
    program's way."""
    marks = re.findall(r"^([0-9a-fA-F]+) a @feat\.00$", must([nm, archive]), re.M)
    if len(marks) != 1 or not int(marks[0], 16) & 1:
        raise Failure("libbgloop.a carries no local @feat.00 with bit 0 set: %s" % marks)
    print("ok: libbgloop.a is marked safe for safe exception handler tables")


def build_consumer(source, prefix, work, toolchain):
    """Builds consumer/ against the tree at prefix (None: where CMake looks by itself);
    checks it links with the C driver."""
    build = os.path.join(work, "consumer")
    cmd = ["cmake", "-S", os.path.join(source, "tests", "install", "consumer"), "-B", build,
           "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"]
    if prefix:
        cmd.append("-DCMAKE_PREFIX_PATH=" + prefix)
    if toolchain:
        cmd.append("-DCMAKE_TOOLCHAIN_FILE=" + toolchain)
    must(cmd)
    must(["cmake", "--build", build])
    with open(glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCCompiler.cmake"))[0]) as f:
        cc = re.search(r'^set\(CMAKE_C_COMPILER "(.*)"\)$', f.read(), re.M).group(1)
    link = must(["ninja", "-C", build, "-t", "commands", "consumer"]).splitlines()[-1]
    if not re.match(r"^(: && )?%s " % re.escape(cc), link):
        raise Failure("consumer is not linked by the C driver %s: %s" % (cc, link))
    print("ok: consumer built with find_package(bgloop), linked by " + os.path.basename(cc))
    return os.path.join(build, "consumer")


def linux(args, work):
    no_frames = no_frames_file(work)
    prefix = install(args.build, work, plain_install(False))
    check_symbols("nm", os.path.join(prefix, "lib", "libbgloop.a"), False, False)
    consumer = build_consumer(args.source, prefix, work, None)
    expect([consumer], 7, "consumer: invalid argument")
    expect([consumer, no_frames], 1, "consumer: " + NO_FRAMES_TEXT)
    # What users type: a plain --libs must do, as the library is only static.
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    for flags in (["--libs"], ["--static", "--libs"]):
        line = must(["pkg-config", "--cflags"] + flags + ["bgloop"], env=env).split()
        example = os.path.join(work, "play_file")
        must(["cc", os.path.join(args.source, "examples", "play_file.c"), "-o", example] + line)
        expect([example], 2, "usage: play_file [--loop-points] FILE.mp3|FILE.wav")
        expect([example, no_frames], 1, "play_file: " + NO_FRAMES_TEXT)
    return 0


def check_imports(exe, tools="i686-w64-mingw32"):
    dlls = set(re.findall(r"DLL Name: (\S+)", must([tools + "-objdump", "-p", exe])))
    if {d.upper() for d in dlls} - {"KERNEL32.DLL", "WINMM.DLL", "MSVCRT.DLL"}:
        raise Failure("%s imports %s" % (exe, sorted(dlls)))
    print("ok: %s imports %s" % (os.path.basename(exe), " ".join(sorted(dlls))))


def win32(args, work):
    no_frames = no_frames_file(work)
    build = windows_build(args)
    prefix = install(build, work, plain_install(True, build))
    wine_run = os.path.join(args.source, "scripts", "wine-run")
    for width, (tools, toolchain) in WIDTHS.items():
        print("%s:" % width)
        archive = os.path.join(prefix, "lib", width, "libbgloop.a")
        check_symbols(tools + "-nm", archive, width == "x86", True)
        if width == "x86":
            check_safe_handlers_mark(tools + "-nm", archive)
        consumer = build_consumer(args.source, prefix, os.path.join(work, width),
                                  os.path.join(args.source, "cmake", toolchain))
        check_imports(consumer + ".exe", tools)
        example = os.path.join(work, width, "play_file.exe")
        must([tools + "-gcc", os.path.join(args.source, "examples", "play_file.c"),
              "-I", os.path.join(prefix, "include"), archive, "-lwinmm", "-o", example])
        check_imports(example, tools)
        expect([wine_run, consumer + ".exe", "Z:" + no_frames.replace("/", "\\")], 1,
               "consumer: " + NO_FRAMES_TEXT)
        expect([wine_run, consumer + ".exe"], 7, "consumer: invalid argument")
        expect([wine_run, example], 2, "usage: play_file [--loop-points] FILE.mp3|FILE.wav")
    return 0


def no_frames_file(work):
    """A file in work that holds no MP3 frame and no WAVE sound."""
    path = os.path.join(work, "no_frames.bin")
    with open(path, "w") as f:
        f.write("Nothing here begins with eleven set sync bits.\n" * 20)
    return path


def outcome(test, args, skips=(), failures=()):
    """Runs test(args, WORK), WORK a scratch folder of its own, and gives the exit code,
    having printed why it skipped or failed; skips and failures are further exceptions
    that say so."""
    work = tempfile.mkdtemp(prefix="bgloop-install-")
    try:
        return test(args, work)
    except (Skipped,) + skips as e:
        print("SKIPPED: %s" % e)
        return SKIP
    except (Failure, subprocess.TimeoutExpired) + failures as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", choices=["linux", "win32"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    return outcome((linux if args.target == "linux" else win32), args)

if __name__ == "__main__":
    sys.exit(main())
