#!/usr/bin/env python3
"""Players made by bgloop-make, on the real sound path.

linux: Linux players of an untagged stream and, with --gapless, of a stream behind a
gapless tag loop their images back to back (the trimmed one for --gapless) and stop at
a second start; one whose appended tune was damaged stays silent and still stops.
windows: Windows players of the same two streams, made on this Linux host, play under
Wine, followed sample for sample through their loop points, and stop at a second start.
wine_host: bgloop-make.exe under Wine makes a player (the same bytes as the Linux
bgloop-make makes), and that player plays under Wine.
long_tune: the Windows player of a 60-minute tune starts and plays under Wine.
The server, players and captures are e2e.py's.

Usage: bgloop_make.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR --make BGLOOP_MAKE
    --mp3wav MP3WAV
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, seconds_of, silent  # noqa: E402


def make(case, args, name, folder="made"):
    """Runs bgloop-make with args and OUT = name in a folder of the test; gives OUT."""
    out_dir = os.path.join(case.root, folder)
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, name)
    result = subprocess.run([case.args.make] + args + [out], capture_output=True, text=True)
    check(result.returncode == 0, "bgloop-make %s: %s" % (" ".join(args), result.stderr.strip()))
    return out


def image_of(case, stream, gapless):
    """The sample data a player of stream loops: mp3wav's image, trimmed with gapless."""
    out = os.path.join(case.root, "image.wav")
    command = [case.args.mp3wav] + (["--gapless"] if gapless else []) + [stream, out]
    result = subprocess.run(command, capture_output=True, text=True)
    check(result.returncode == 0, "mp3wav: " + result.stderr.strip())
    with open(out, "rb") as f:
        wave = f.read()
    size, = struct.unpack("<I", wave[40:44])
    return wave[44:44 + size]


def tunes(case):
    """(bgloop-make's options, stream, image looped) of the untagged and the tagged stream."""
    short, tagged = case.stream("short.mp3"), case.stream("tagged.mp3")
    return [([], short, image_of(case, short, False)),
            (["--gapless"], tagged, image_of(case, tagged, True))]


def loops_back_to_back(case, path, image):
    pid = case.players.start_first(path)
    # A second listen, should an underrun of the loaded machine's device break the first.
    for _ in range(2):
        capture = case.sound.capture(3 * seconds_of(len(image)) + 2)
        at = e2e.find_frame(capture, image + image)
        if at >= 0:
            break
    case.players.toggle(path, pid)
    check(at >= 0, "%s: the capture does not hold its %.2f s image twice in a row"
          % (os.path.basename(path), seconds_of(len(image))))


def case_linux(case):
    for options, stream, image in tunes(case):
        loops_back_to_back(case, make(case, ["--linux"] + options + [stream], "player"), image)
    # One byte of the tune changed: the player finds no tune, stays silent and still stops.
    path = make(case, ["--linux", case.stream("short.mp3")], "damaged")
    with open(path, "r+b") as f:
        f.seek(-1000, os.SEEK_END)
        byte = f.read(1)
        f.seek(-1000, os.SEEK_END)
        f.write(bytes([byte[0] ^ 0x10]))
    pid = case.players.start_first(path)
    check(silent(case.sound.capture(1.0)), "a damaged tune made sound")
    check(not case.sound.streams(), "a damaged tune opened the device")
    case.players.toggle(path, pid)


def case_windows(case):
    _, _, wine_run = e2e.windows_build(case)
    for n, (options, stream, image) in enumerate(tunes(case)):
        exe = make(case, options + [stream], "player%d.exe" % n)
        e2e.plays_under_wine(case, wine_run, exe, image)


def case_wine_host(case):
    exe, _, wine_run = e2e.windows_build(case)
    maker = os.path.join(os.path.dirname(os.path.dirname(exe)), "bgloop-make", "bgloop-make.exe")
    stream = case.copy(case.stream("short.mp3"), "wine", "tune.mp3")
    result = subprocess.run([wine_run, maker, "tune.mp3", "player.exe"], cwd=os.path.dirname(stream),
                            env=case.sound.env, capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "bgloop-make.exe: " + result.stderr.strip())
    made = os.path.join(os.path.dirname(stream), "player.exe")
    with open(made, "rb") as f, open(make(case, [stream], "player.exe"), "rb") as g:
        check(f.read() == g.read(), "bgloop-make.exe and bgloop-make made different players")
    e2e.plays_under_wine(case, wine_run, made, image_of(case, stream, False))


def case_long_tune(case):
    _, _, wine_run = e2e.windows_build(case)
    # Six passes of the ten-minute stream, one after another.
    stream = os.path.join(case.root, "hour.mp3")
    with open(case.stream("long.mp3"), "rb") as f:
        ten_minutes = f.read()
    with open(stream, "wb") as f:
        f.write(ten_minutes * 6)
    exe = make(case, [stream], "hour.exe")
    first = case.players.launch([wine_run, exe])
    capture = case.sound.capture_from_sound(1.0, timeout=120)
    check(not silent(capture), "the player of a 60-minute tune does not play")
    code, _ = case.players.run([wine_run, exe], timeout=30)
    check(code == 0 and case.players.wait_exit(first.pid, 2.0) == 0,
          "the player of a 60-minute tune did not stop at a second start")
    print("a 60-minute tune (%d bytes of stream) in a %d-byte player plays under Wine"
          % (len(ten_minutes) * 6, os.path.getsize(exe)))


CASES = {
    "linux": case_linux,
    "windows": case_windows,
    "wine_host": case_wine_host,
    "long_tune": case_long_tune,
}


if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES, "--make", "--mp3wav"))
