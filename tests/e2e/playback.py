#!/usr/bin/env python3
"""Loop points and the library's controls on the real sound path, with the server and
captures of e2e.py.

The loop cases play a stream of three tones in turn (an intro, a loop, what follows it)
whose loop tags mid3v2 and mutagen wrote: tags (the library with BGLOOP_LOOP_POINTS),
player (a player built with the BGLOOP_LOOP_POINTS option), make and make_wine
(bgloop-make --loop-points players on Linux and under Wine) each capture the intro once,
then the loop back to back, sample for sample against the image, and nothing of what
follows the loop; whole: the library without the flag loops the same stream whole;
explicit: a loop the program gives. The controls: volume (1.0 bit for bit, 0.5 within
1 %, the change ramped), pause (fades out, holds, resumes from the frame where the fade
began; the position agrees), once (plays to the end, the last sample heard, and ends).

Usage: playback.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR --driver LIBRARY_DRIVER
       --make BGLOOP_MAKE
Exit code 0 passed, 1 failed, 77 skipped.
"""
import array
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import FRAME, RATE, Failure, Skip, check, find_frame, seconds_of  # noqa: E402

PASSES = 3  # passes of the loop the capture must hold back to back
MS = RATE // 1000
FADE = RATE * 20 // 1000 + 1  # frames of a pause's fade (lib/playback.cpp)
RAMP = RATE * 5 // 1000 + 1  # frames of a volume ramp
# How far ahead of the frame being heard a change takes effect at most: the device's
# latency and the period it takes at a time (ALSA), with a margin.
AHEAD = 0.5  # seconds
PREROLL = 2.0  # seconds of capture before the sound starts
WAKE = 50  # ms


def tagged(case, version="v24"):
    stream = case.stream("sections_%s.mp3" % version)
    if not os.path.exists(stream):
        raise Skip("no tagged stream: mid3v2 was not found (Debian python3-mutagen)")
    return stream


def dump(case, stream, loop_points=False):
    """The image a player of stream plays, and with loop_points the loop it reports."""
    out = os.path.join(case.root, "image.raw")
    command = [os.path.join(case.bin, "image_dump")] + (["--loop-points"] if loop_points else [])
    result = subprocess.run(command + [stream, out], capture_output=True, text=True)
    check(result.returncode == 0, "image_dump: " + result.stderr.strip())
    fields = [int(x) for x in result.stdout.split()]
    check(fields[:3] == [RATE, 2, 16], "the test stream is not 44.1 kHz 16-bit stereo")
    with open(out, "rb") as f:
        return f.read(), tuple(fields[3:])


def frames(data, first, end):
    return data[first * FRAME:end * FRAME]


def first_heard(capture, image):
    """The image frame the capture's sound begins with: the sink may lose the first
    milliseconds of a stream as it wakes from idle, never more than WAKE."""
    at = find_frame(image[:(WAKE + 10) * MS * FRAME], capture[:10 * MS * FRAME])
    check(at >= 0, "the capture does not begin within the first %d ms of the sound" % WAKE)
    return at // FRAME


def check_intro_then_loop(capture, image, loop):
    """The capture holds the image from its first sound to the loop's end, then the loop
    PASSES times, sample for sample, and nothing of what follows the loop's end."""
    start, end = loop
    first = first_heard(capture, image)
    played = frames(image, first, end) + frames(image, start, end) * PASSES
    check(capture.startswith(played),
          "the capture does not hold the intro once, then the loop %d times" % PASSES)
    for after in range(end, len(image) // FRAME - 10 * MS, 50 * MS):
        check(capture.find(frames(image, after, after + 10 * MS)) < 0,
              "the capture holds frames from beyond the loop's end (frame %d)" % after)
    print("the intro (frames %d to %d) once, then the loop (%d to %d) %d times, sample for "
          "sample; nothing of frames %d to %d" %
          (first, end, start, end, PASSES, end, len(image) // FRAME))


def intro_loop_seconds(image, loop):
    start, end = loop
    return (end + PASSES * (end - start)) / RATE + 0.5


def captured_while(case, seconds, action, timeout=30):
    """`seconds` of sound from the first sound on, with action() called once the capture
    is under way (parec takes a while to deliver an idle sink's sound); gives the
    capture and what action() returned."""
    result = {}

    def record():
        try:
            result["capture"] = case.sound.capture_from_sound(seconds, timeout=timeout)
        except Failure as e:
            result["error"] = e

    recorder = threading.Thread(target=record)
    recorder.start()
    try:
        time.sleep(PREROLL)
        returned = action()
    finally:
        recorder.join()
    if "error" in result:
        raise result["error"]
    return result["capture"], returned


def driven(case, stream, options, commands, capture_seconds):
    """Runs library_driver on stream while capturing from the first sound on; gives the
    capture and the driver's output lines."""
    def drive():
        return subprocess.run([case.args.driver, stream] + options + commands,
                              env=case.sound.env, capture_output=True, text=True, timeout=60)

    capture, run = captured_while(case, capture_seconds, drive)
    check(run.returncode == 0, "library_driver: " + run.stderr.strip())
    return capture, run.stdout.split("\n")


def case_tags(case):
    stream = tagged(case)
    image, loop = dump(case, stream, loop_points=True)
    check(loop == (22050, 44100), "the tags give the loop %s" % (loop,))
    seconds = intro_loop_seconds(image, loop)
    capture, _ = driven(case, stream, ["--loop-points"], ["sleep=%.1f" % (seconds + 1)], seconds)
    check_intro_then_loop(capture, image, loop)


def case_whole(case):
    stream = tagged(case)
    image, _ = dump(case, stream)
    capture, _ = driven(case, stream, [], ["sleep=%.1f" % (3 * seconds_of(len(image)) + 1)],
                        2 * seconds_of(len(image)) + 0.5)
    check(find_frame(capture, image[e2e.silent_frames(image) * FRAME:] + image) >= 0,
          "without the flag the stream does not loop whole")


def case_explicit(case):
    stream = case.stream("short.wav")
    image, _ = dump(case, stream)
    loop = (RATE // 2, RATE)
    seconds = intro_loop_seconds(image, loop)
    capture, lines = driven(case, stream, ["--loop", str(loop[0]), str(loop[1])],
                            ["position", "sleep=%.1f" % (seconds + 1)], seconds)
    check(lines[0].split()[2:5] == [str(len(image) // FRAME), str(loop[0]), str(loop[1])],
          "the position tells another length or loop: " + lines[0])
    check_intro_then_loop(capture, image, loop)


def check_player(case, path):
    image, loop = dump(case, tagged(case, "v23"), loop_points=True)
    capture, pid = captured_while(case, intro_loop_seconds(image, loop),
                                  lambda: case.players.start_first(path))
    check_intro_then_loop(capture, image, loop)
    case.players.toggle(path, pid)


def case_player(case):
    tagged(case, "v23")
    check_player(case, case.player("e2e_player_loop_points"))


def make(case, args, name):
    out = os.path.join(case.root, name)
    result = subprocess.run([case.args.make, "--loop-points"] + args + [out], capture_output=True,
                            text=True)
    check(result.returncode == 0, "bgloop-make: " + result.stderr.strip())
    check("the intro plays once, then the loop repeats" in result.stderr,
          "bgloop-make does not report the loop: " + result.stderr.strip())
    return out


def case_make(case):
    check_player(case, make(case, ["--linux", tagged(case, "v23")], "player"))


def case_make_wine(case):
    _, _, wine_run = e2e.windows_build(case)
    stream = tagged(case, "v23")
    exe = make(case, [stream], "player.exe")
    image, (start, end) = dump(case, stream, loop_points=True)
    lead = e2e.silent_frames(image)
    # Wine's device underruns now and then on a loaded machine (see e2e.py): its
    # capture is held to pieces of the sound, each sample for sample: the intro's
    # beginning once, the jump from the loop's end to its start at least twice, and
    # nothing of what follows the loop's end. Two more tries are allowed.
    intro = frames(image, lead + WAKE * MS, lead + (WAKE + 100) * MS)
    seam = frames(image, end - 100 * MS, end) + frames(image, start, start + 100 * MS)
    for attempt in (1, 2, 3):
        capture, first = captured_while(case, intro_loop_seconds(image, (start, end)) + 1,
                                        lambda: case.players.launch([wine_run, exe]))
        code, _ = case.players.run([wine_run, exe], timeout=30)
        check(code == 0 and case.players.wait_exit(first.pid, 2.0) == 0,
              "the stop under Wine failed (second start's exit %d)" % code)
        seams, at = 0, find_frame(capture, seam)
        while at >= 0:
            seams += 1
            at = find_frame(capture, seam, at + FRAME)
        beyond = [after for after in range(end, len(image) // FRAME - 10 * MS, 50 * MS)
                  if capture.find(frames(image, after, after + 10 * MS)) >= 0]
        print("under Wine: 100 ms of the intro found %d times, the seam %d times, frames "
              "beyond the loop at %s" % (capture.count(intro), seams, beyond))
        check(not beyond, "the capture holds frames from beyond the loop's end")
        if capture.count(intro) == 1 and seams >= 2:
            return
        check(attempt < 3, "the intro once and two seams were not heard in three tries")


def gains(played, source, count):
    """The gain of each millisecond of played against source (None where too quiet)."""
    result = []
    for ms in range(count):
        pairs = [(played[i], source[i]) for i in range(2 * ms * MS, 2 * (ms + 1) * MS)]
        energy = sum(o * o for _, o in pairs)
        result.append(sum(p * o for p, o in pairs) / energy if energy > 1000 ** 2 * MS else None)
    return result


def located(capture, image, probe_at=0):
    """The image looped, from the frame the capture begins with, as long as the capture."""
    looped = image * (len(capture) // len(image) + 3)
    at = find_frame(looped, capture[probe_at * FRAME:(probe_at + 10 * MS) * FRAME])
    check(0 <= at < len(image) + FRAME, "the capture is not the image's")
    at -= probe_at * FRAME
    check(at >= 0, "the capture begins before the image")
    return looped[at:at + len(capture)], at // FRAME


def case_volume(case):
    stream = case.stream("short.wav")
    image, _ = dump(case, stream)
    capture, _ = driven(case, stream, [], ["sleep=1.0", "volume=0.5", "sleep=1.5"], 2.0)
    expected, _ = located(capture, image)
    played, source = array.array("h", capture), array.array("h", expected)
    per_ms = gains(played, source, len(played) // (2 * MS))
    first = next(i for i, g in enumerate(per_ms) if g is not None and g != 1.0)
    check(capture[:first * MS * FRAME] == expected[:first * MS * FRAME],
          "at volume 1.0 the sound is not the image's bit for bit")
    settled = first + 10
    half = [g for g in per_ms[settled:] if g is not None]
    exact = all(p == int(o / 2) for p, o in zip(played[2 * settled * MS:],
                                                   source[2 * settled * MS:]))
    ramp = [g for g in per_ms[first - 1:settled] if g is not None]
    # Frame by frame where the image is loud enough to tell: a 5 ms ramp from 1.0 to 0.5
    # falls 0.5 / RAMP a frame, give or take the samples' rounding.
    measured = [(f, played[2 * f + c] / source[2 * f + c])
                for f in range((first - 2) * MS, settled * MS) for c in (0, 1)
                if abs(source[2 * f + c]) >= 2000]
    steepest = max((abs(b - a) - 2 / 2000) / max(1, j - i)
                   for (i, a), (j, b) in zip(measured, measured[1:]))
    ramp_frames = sum(1 for f, g in measured if 0.502 < g < 0.998) // 2
    print("volume 1.0 bit for bit for %d ms; gains per ms through the change: %s; the "
          "steepest fall %.5f a frame over about %d frames; at 0.5: %.4f to %.4f over %d ms "
          "(samples halved exactly: %s)" %
          (first, " ".join("%.3f" % g for g in ramp), steepest, ramp_frames, min(half), max(half),
           len(half), exact))
    check(len(half) > 200 and all(abs(g - 0.5) <= 0.005 for g in half),
          "at volume 0.5 the gain is not 0.5 within 1 %")
    check(steepest <= 0.5 / RAMP * 1.05, "the change steps by more than the ramp allows")
    check(ramp_frames >= RAMP // 2, "the change is not ramped")


def case_pause(case):
    stream = case.stream("medium.wav")
    image, _ = dump(case, stream)
    capture, lines = driven(case, stream, [], ["sleep=1.0", "position", "pause", "sleep=0.6",
                                               "position", "resume", "sleep=1.5"], 3.0)
    heard = int(lines[0].split()[1])
    paused = lines[1].split()
    check(paused[6] == "1", "the position does not say paused: " + lines[1])
    held = int(paused[1])
    expected, offset = located(capture, image)
    # The fade's first frame is whole, its second already below.
    differs = next(i for i in range(len(capture) // FRAME)
                   if capture[i * FRAME:(i + 1) * FRAME] != expected[i * FRAME:(i + 1) * FRAME])
    faded_from = (offset + differs - 1) % (len(image) // FRAME)
    silence = differs
    while capture[silence * FRAME:(silence + 1) * FRAME] != bytes(FRAME) or \
            capture[silence * FRAME:(silence + 10 * MS) * FRAME] != bytes(10 * MS * FRAME):
        silence += 1
    back = silence + e2e.silent_frames(capture[silence * FRAME:])
    check(back < len(capture) // FRAME - RATE // 2, "the sound does not come back after resume")
    probe = back + 2 * FADE
    resumed, resumed_at = located(capture[probe * FRAME:], image)
    # Where the fade in began: a few of its first frames are too quiet to be heard.
    began = (resumed_at - (probe - back)) % (len(image) // FRAME)
    print("position before the pause %d, the fade out from frame %d (%.3f s later), paused at "
          "%d; %d ms of silence, then the sound again from frame %d on" %
          (heard, faded_from, (faded_from - heard) / RATE, held,
           (back - silence) // MS, began))
    check(faded_from - 10 <= held <= faded_from,
          "the paused position %d is not where the fade began (%d)" % (held, faded_from))
    check(0 <= faded_from - heard <= AHEAD * RATE,
          "the position before the pause is not the frame heard then")
    check(0 <= began - held <= 20, "the resume does not continue from the paused frame")
    check(capture[probe * FRAME:] == resumed, "the resumed sound is not the image's")


def case_once(case):
    stream = case.stream("short.wav")
    image, _ = dump(case, stream)
    length = seconds_of(len(image))
    # A loop given too is not played, nor told.
    capture, lines = driven(case, stream, ["--once", "--loop", "1000", "2000"],
                            ["position", "wait_end"], length + 1.0)
    check(lines[0].split()[3:5] == ["0", str(len(image) // FRAME)],
          "played once, the position tells a loop: " + lines[0])
    first = first_heard(capture, image)
    rest = image[first * FRAME:]
    ended = float(lines[1].split()[2])
    print("played once from frame %d to the last, then %d frames of silence; ended after "
          "%.3f s (the sound lasts %.3f s)" % (first, (len(capture) - len(rest)) // FRAME, ended,
                                                length))
    check(capture.startswith(rest), "the capture does not hold the sound to its last sample")
    check(e2e.silent(capture[len(rest):]), "sound follows the end")
    check(length <= ended <= length + AHEAD + 0.2, "the end was told after %.3f s" % ended)


CASES = {
    "tags": case_tags,
    "whole": case_whole,
    "explicit": case_explicit,
    "player": case_player,
    "make": case_make,
    "make_wine": case_make_wine,
    "volume": case_volume,
    "pause": case_pause,
    "once": case_once,
}

if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES, "--driver", "--make"))
