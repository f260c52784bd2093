#!/usr/bin/env python3
"""The gapless conversion on the real sound path.

A stream of streamgen's behind an "Info" tag (libshine frames of 1.5 s of 440 and
660 Hz tones, whole cycles both, so the source itself loops seamlessly; the tag gives
the encoder's delay and padding) is played by a player of today (seam_today) and by one
built with the gapless conversion (seam_gapless), with the server, players and
captures of e2e.py. Each must loop its own image (as mp3wav, without and with
--gapless, writes it) back to back, bit for bit; the gapless one must carry no
silence at its loop point. The figures at the captured loop point are printed.

Usage: gapless.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR --mp3wav MP3WAV
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import FRAME, RATE, check, seconds_of, silent_frames  # noqa: E402

SOURCE_FRAMES = int(1.5 * RATE)  # the tagged stream's source
TAG_FRAME_SAMPLES = 1152


def image_of(case, gapless):
    """The sample data of mp3wav's image of the tagged stream, and its report."""
    out = os.path.join(case.root, "image.wav")
    command = [case.args.mp3wav] + (["--gapless"] if gapless else []) + [case.stream("tagged.mp3"), out]
    result = subprocess.run(command, capture_output=True, text=True)
    check(result.returncode == 0, "mp3wav: " + result.stderr.strip())
    with open(out, "rb") as f:
        wave = f.read()
    rate, = struct.unpack("<I", wave[24:28])
    channels, = struct.unpack("<H", wave[22:24])
    check(wave[36:40] == b"data" and rate == RATE and channels == 2,
          "the tagged stream's image is not 44.1 kHz stereo")
    size, = struct.unpack("<I", wave[40:44])
    return wave[44:44 + size], result.stderr.strip()


def plays_back_to_back(case, player, image):
    """Plays the player, checks that the capture holds the image twice in a row and
    returns the captured loop point: silent sample frames around it, and the largest
    step across it."""
    path = case.player(player)
    pid = case.players.start_first(path)
    # A second listen, should an underrun of the loaded machine's device break the first.
    for _ in range(2):
        capture = case.sound.capture(3 * seconds_of(len(image)) + 2)
        at = capture.find(image + image)
        if at >= 0 and at % FRAME == 0:
            break
    case.players.toggle(path, pid)
    check(at >= 0 and at % FRAME == 0,
          "the capture does not hold the %.3f s image twice in a row" % seconds_of(len(image)))
    point = at + len(image)
    silence = silent_frames(capture[at:point], True) + silent_frames(capture[point:], False)
    before = struct.unpack("<hh", capture[point - FRAME:point])
    after = struct.unpack("<hh", capture[point:point + FRAME])
    step = max(abs(a - b) for a, b in zip(before, after))
    return silence, step


def report(what, image, silence, step):
    print("%s: image %d sample frames (%.1f ms); captured loop point: %d silent sample frames "
          "(%.1f ms), step %d" % (what, len(image) // FRAME, 1000 * seconds_of(len(image)),
                                   silence, 1000.0 * silence / RATE, step))


def case_seam_today(case):
    image, seam_report = image_of(case, False)
    check("without --gapless the loop carries" in seam_report,
          "mp3wav does not report the tag: " + seam_report)
    print(seam_report)
    silence, step = plays_back_to_back(case, "e2e_player_tagged", image)
    report("today", image, silence, step)
    # The tag's frame alone decodes to silence at the start of every pass.
    check(silence >= TAG_FRAME_SAMPLES, "the loop point of today's image is not silent")


def case_seam_gapless(case):
    whole, _ = image_of(case, False)
    image, seam_report = image_of(case, True)
    print(seam_report)
    check(len(image) == SOURCE_FRAMES * FRAME,
          "the trimmed image is %d sample frames, its source %d" % (len(image) // FRAME,
                                                                    SOURCE_FRAMES))
    check(whole.find(image) >= 0, "the trimmed image is not a slice of today's")
    # The trimmed image back to back cannot come from today's image, whose passes
    # carry the trimmed samples between them.
    silence, step = plays_back_to_back(case, "e2e_player_gapless", image)
    report("gapless", image, silence, step)
    check(silence == 0, "silence at the loop point")


CASES = {
    "seam_today": case_seam_today,
    "seam_gapless": case_seam_gapless,
}


if __name__ == "__main__":
    # The converter under test.
    sys.exit(e2e.run_cases(CASES, "--mp3wav"))
