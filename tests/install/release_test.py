#!/usr/bin/env python3
"""The release packages that cpack makes (cmake/packaging.cmake), taken as their users take them.

win32: the zip of the Windows build in build/win32 (configured and built there when needed),
file by file; then, on a Wine prefix made for the test, the zip unpacked into an empty folder,
mp3wav.exe and bgloop-make.exe from there, and the player that bgloop-make.exe makes from a
1.5 s stream, which must loop its samples through the loop point and stop at a second start.
linux: the .tar.gz and the Debian package of this build, file by file, and the package's
control fields; then, as root with apt, the package installed with its dependencies, programs
built against it through find_package and through pkg-config, the commands run from PATH, and
the package removed again. linux_cleanup removes a package that a cut-short run left installed.

Usage: release_test.py win32|linux|linux_cleanup --source SOURCE_DIR --version VERSION
       [--build BUILD_DIR (win32: build/win32)] [--e2e E2E_BUILD_DIR (win32)]
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import os
import shutil
import sys
import tarfile
import types
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import e2e  # noqa: E402
from install_test import (COMMANDS, NO_FRAMES_TEXT, Failure, Skipped,  # noqa: E402
                          build_consumer, expect, library, must, no_frames_file, outcome,
                          plain_install, run, windows_build)

APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def archive_files(windows):
    """What the archive holds under its top folder: the library, the commands, the player, the
    example's source, README.md and LICENSE."""
    suffix = ".exe" if windows else ""
    pkgconfig = [] if windows else ["lib/pkgconfig/bgloop.pc"]
    return (library(windows) + pkgconfig + ["bin/" + c + suffix for c in COMMANDS + ["bgloop"]] +
            ["examples/play_file.c", "README.md", "LICENSE"])


def cpack(build, packages, *generator):
    must(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages] +
         list(generator), timeout=300)


def same_files(what, got, expected):
    if sorted(got) != sorted(expected):
        raise Failure("%s holds %s; expected %s" % (what, sorted(got), sorted(expected)))
    print("ok: %s holds the %d files expected" % (what, len(got)))


def win32(args, work):
    build = windows_build(args)
    packages = os.path.join(work, "packages")
    cpack(build, packages)
    top = "bgloop-%s-win32" % args.version
    archive = os.path.join(packages, top + ".zip")
    with zipfile.ZipFile(archive) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
    same_files(os.path.basename(archive), names, [top + "/" + f for f in archive_files(True)])
    if not e2e.wine_can_run():
        raise Skipped("this machine does not run 32-bit programs natively, and Wine under "
                      "emulation is too slow to play: the zip was made and checked, nothing in "
                      "it was run")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix)
    try:
        # A prefix as scripts/wine-run makes it, but of this test alone.
        wine_run = os.path.join(args.source, "scripts", "wine-run")
        must([wine_run, "--prepare"], env=env, timeout=300)
        folder = os.path.join(prefix, "drive_c", "release")
        os.mkdir(folder)
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        plays_from_unpacked(args, work, env, wine_run, os.path.join(folder, top, "bin"))
    finally:
        run(["wineserver", "-k"], env=env, timeout=60)
    return 0


def plays_from_unpacked(args, work, env, wine_run, bin_dir):
    """The unpacked commands run under Wine, and bgloop-make.exe's player plays."""
    for name in COMMANDS:
        code, out = run([wine_run, os.path.join(bin_dir, name + ".exe"), "--version"], env=env)
        if code != 0 or out.splitlines() != ["%s %s" % (name, args.version)]:
            raise Failure("%s.exe --version under Wine: exit %d, %r" % (name, code, out))
        print("ok: %s.exe --version under Wine -> %s" % (name, out.strip()))
    stream = os.path.join(args.e2e, "streams", "short.mp3")
    if not os.path.exists(stream):
        raise Skipped("no test stream %s (no libshine?): the zip was checked and its commands run "
                      "under Wine, no player made" % stream)
    folder = os.path.dirname(bin_dir)
    shutil.copy(stream, folder)
    must([wine_run, os.path.join(bin_dir, "bgloop-make.exe"), "short.mp3", "short.exe"],
         cwd=folder, env=env)
    case = None
    try:
        case = e2e.Case(types.SimpleNamespace(bin=args.e2e, source=args.source),
                        os.path.join(work, "sound"))
        case.players.env = dict(case.sound.env, WINEPREFIX=env["WINEPREFIX"])
        e2e.plays_under_wine(case, wine_run, os.path.join(folder, "short.exe"),
                             case.image(stream))
    finally:
        if case:
            case.close()


def control_fields(deb):
    """The Debian package's control fields, a continued field's lines joined by line ends."""
    fields, key = {}, None
    for line in must(["dpkg-deb", "-f", deb]).splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def check_deb(args, deb, architecture):
    """The package's files are a plain install's, under /usr and owned by root; its control
    fields name it, its maintainer, section and what it needs."""
    entries = [line.split(None, 5) for line in must(["dpkg-deb", "-c", deb]).splitlines()]
    strangers = [e[5] for e in entries if e[1] != "root/root"]
    if strangers:
        raise Failure("files not owned by root: %s" % strangers)
    same_files(os.path.basename(deb), [e[5] for e in entries if e[0].startswith("-")],
               ["./usr/" + f for f in plain_install(False)])
    fields = control_fields(deb)
    expected = {"Package": "bgloop", "Version": args.version, "Architecture": architecture,
                "Section": "devel"}
    wrong = {k: fields.get(k) for k, v in expected.items() if fields.get(k) != v}
    depends = {d.split("(")[0].strip() for d in fields.get("Depends", "").split(",")}
    # libc6 comes from dpkg-shlibdeps, which reads what the commands link.
    missing = {"libasound2-dev", "libc6-dev", "libc6"} - depends
    description = fields.get("Description", "").split("\n")
    if (wrong or missing or "@" not in fields.get("Maintainer", "") or len(description) < 2):
        raise Failure("control fields %s: wrong %s, Depends lacks %s" % (fields, wrong,
                                                                          sorted(missing)))
    print("ok: control fields of %s %s: Depends: %s" % (fields["Package"], fields["Version"],
                                                         fields["Depends"]))


def installed():
    code, out = run(["dpkg-query", "-W", "-f=${Status}", "bgloop"])
    return code == 0 and out.endswith(" installed")


def remove_package():
    """Removes the package bgloop if it is installed; False if it stays."""
    if not installed():
        return True
    out = run(["apt-get", "remove", "-y", "bgloop"], env=APT_ENV, timeout=300)[1]
    if installed():
        print("%s\nFAILED: apt-get remove left bgloop installed" % out)
        return False
    print("ok: apt-get removed bgloop")
    return True


def use_installed(args, work, no_frames):
    """Builds programs against the installed package and runs its commands from PATH."""
    missing = [f for f in plain_install(False) if not os.path.exists("/usr/" + f)]
    if missing:
        raise Failure("not installed in /usr: %s" % missing)
    consumer = build_consumer(args.source, None, work, None)
    expect([consumer], 7, "consumer: invalid argument")
    expect([consumer, no_frames], 1, "consumer: " + NO_FRAMES_TEXT)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
    flags = must(["pkg-config", "--cflags", "--libs", "bgloop"], env=env).split()
    example = os.path.join(work, "play_file")
    must(["cc", os.path.join(args.source, "examples", "play_file.c"), "-o", example] + flags)
    expect([example, no_frames], 1, "play_file: " + NO_FRAMES_TEXT)
    for name in COMMANDS:
        if shutil.which(name) != "/usr/bin/" + name:
            raise Failure("%s on PATH is %s, not the package's" % (name, shutil.which(name)))
        expect([name, "--version"], 0, "%s %s" % (name, args.version))


def linux(args, work):
    packages = os.path.join(work, "packages")
    cpack(args.build, packages)
    top = "bgloop-%s-Linux" % args.version
    archive = os.path.join(packages, top + ".tar.gz")
    with tarfile.open(archive) as t:
        files = [m for m in t.getmembers() if m.isfile()]
    same_files(os.path.basename(archive), [m.name for m in files],
               [top + "/" + f for f in archive_files(False)])
    unrunnable = [m.name for m in files if "/bin/" in m.name and not m.mode & 0o111]
    if unrunnable:
        raise Failure("not executable: %s" % unrunnable)

    if not shutil.which("dpkg-deb"):
        raise Skipped("dpkg-deb is not installed: the .tar.gz was checked, no Debian package made")
    cpack(args.build, packages, "-G", "DEB")
    architecture = must(["dpkg", "--print-architecture"]).strip()
    deb = os.path.join(packages, "bgloop_%s_%s.deb" % (args.version, architecture))
    check_deb(args, deb, architecture)

    if os.geteuid() != 0 or not shutil.which("apt-get"):
        raise Skipped("installing needs root and apt-get: the packages were made and checked, "
                      "not installed")
    # One left by a run cut short would keep apt from installing this one.
    if not remove_package():
        return 1
    no_frames = no_frames_file(work)
    try:
        must(["apt-get", "install", "-y", "./" + os.path.basename(deb)], cwd=packages,
             env=APT_ENV, timeout=300)
        print("ok: apt-get installed %s" % os.path.basename(deb))
        use_installed(args, work, no_frames)
    finally:
        removed = remove_package()
    return 0 if removed else 1


def linux_cleanup(args, work):
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        raise Skipped("not root, or no apt-get: nothing can have been installed")
    return 0 if remove_package() else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", choices=["win32", "linux", "linux_cleanup"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--build")
    parser.add_argument("--e2e")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    test = {"win32": win32, "linux": linux, "linux_cleanup": linux_cleanup}[args.target]
    return outcome(test, args, (e2e.Skip,), (e2e.Failure,))


if __name__ == "__main__":
    sys.exit(main())
