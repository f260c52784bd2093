#!/usr/bin/env python3
"""A stop fades the sound out instead of cutting it.

With the server, players and captures of e2e.py, a player is stopped while the sink
is captured: by a second start (toggle), by SIGTERM (sigterm), a player of a 50 ms
WAVE whose fade crosses the loop point (tiny), and the Windows build under Wine
(wine). The capture, bit for bit the image's samples until the stop, is followed
back into the image, and the gain it was played at is measured per millisecond: it
must stay whole until the fade, then fall steadily to silence over about 20 ms,
and the last 5 ms must be far below the level before. The stop must still end
within STOP_BOUND. The figures of each stop are printed.

Usage: fade.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import array
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import FRAME, RATE, Failure, check, plays_from  # noqa: E402

STOP_BOUND = 0.6  # seconds from the stop request to the player's end
MS = RATE // 1000  # sample frames per millisecond, the step of the measured gain
ANCHOR_MS = 80  # how far before its end the capture is found in the image
FADE_MS = (8, 40)  # the fade's length as measured, at least and at most
TAIL_MS = 5
TAIL_SHARE = 0.3  # the last 5 ms peak at most this share of the peak before the fade


def captured_around(sound, seconds, stop):
    """`seconds` of the sink's sound, with stop() called a second into it; returns
    the capture and what stop() returned."""
    result = {}

    def record():
        try:
            result["capture"] = sound.capture(seconds)
        except Failure as e:
            result["error"] = e

    recorder = threading.Thread(target=record)
    recorder.start()
    time.sleep(1.0)
    try:
        stopped = stop()
    finally:
        recorder.join()
    if "error" in result:
        raise result["error"]
    return result["capture"], stopped


def fade_of(capture, image):
    """Follows the capture's last sound back into the image and returns the gain it
    was played at in each millisecond, oldest first (1.0: the image as it is; None
    where the image is too quiet to tell), and the last non-zero sample frame."""
    played = array.array("h", capture)
    source = array.array("h", image)
    end = len(played) // 2
    while end > 0 and played[2 * end - 1] == 0 and played[2 * end - 2] == 0:
        end -= 1
    check(end > 0, "the capture holds no sound")
    check(len(played) // 2 - end >= 100 * MS, "the sound goes on to the end of the capture")
    anchor = end - ANCHOR_MS * MS
    check(anchor >= 0, "the capture began less than %d ms before the sound ended" % ANCHOR_MS)
    block = capture[anchor * FRAME:(anchor + 10 * MS) * FRAME]
    doubled = image + image
    at = doubled.find(block)
    while at >= 0 and at % FRAME:
        at = doubled.find(block, at + 1)
    check(at >= 0, "the sound %d ms before its end is not the image's" % ANCHOR_MS)
    frames = len(source) // 2
    gains = []
    for start in range(anchor, end, MS):
        product = energy = 0
        for f in range(start, min(start + MS, end)):
            k = (at // FRAME + f - anchor) % frames
            for c in (0, 1):
                product += played[2 * f + c] * source[2 * k + c]
                energy += source[2 * k + c] ** 2
        gains.append(product / energy if energy > 1000 ** 2 * MS else None)
    return gains, end


def peak(capture, first, last):
    samples = array.array("h", capture[first * FRAME:last * FRAME])
    return max((abs(s) for s in samples), default=0)


def check_fade(capture, image, how, took):
    """Checks that the capture fades out and, unless `took` is None, that the stop
    took less than STOP_BOUND; prints its figures."""
    gains, end = fade_of(capture, image)
    known = [(i, g) for i, g in enumerate(gains) if g is not None]
    fall = next((i for i, g in known if g < 0.97), None)
    before = peak(capture, end - ANCHOR_MS * MS, end - (len(gains) - (fall or len(gains))) * MS)
    tail = peak(capture, end - TAIL_MS * MS, end)
    print("%s: took %s s; peak of the last %d ms %d, before the fade %d; fade of %s ms; "
          "gains per ms %s" % (how, "-" if took is None else "%.3f" % took, TAIL_MS, tail, before,
                               len(gains) - fall if fall is not None else "no",
                               " ".join("-" if g is None else "%.2f" % g for g in gains)))
    check(fall is not None and tail > 0,
          "after %s the sound stops at full level (last %d ms peak %d)" % (how, TAIL_MS, tail))
    check(all(g > 0.97 for i, g in known if i < fall),
          "after %s the sound before the fade is not the image's" % how)
    check(FADE_MS[0] <= len(gains) - fall <= FADE_MS[1],
          "after %s the fade lasts %d ms" % (how, len(gains) - fall))
    fade = [g for i, g in known if i >= fall]
    check(all(b <= a + 0.05 for a, b in zip(fade, fade[1:])) and fade[-1] < 0.1,
          "after %s the gain does not fall steadily to nothing: %s" % (how, fade))
    check(before > 2000 and tail <= TAIL_SHARE * before,
          "after %s the last %d ms peak at %d, the sound before at %d" % (how, TAIL_MS, tail,
                                                                          before))
    check(took is None or took < STOP_BOUND, "the stop by %s took %s s" % (how, took))


def toggled(case, path, pid):
    def stop():
        code, took = case.players.run([path])
        check(code == 0, "the second start exited with %d" % code)
        check(case.players.wait_exit(pid, 0.5) == 0, "the stopped instance did not exit 0")
        return took
    return stop


def terminated(case, pid):
    def stop():
        begin = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        status = case.players.wait_exit(pid, 2.0)
        check(status == 0, "after SIGTERM the player's exit was %s" % status)
        return time.monotonic() - begin
    return stop


def fades_on_linux(case, player, stream, how):
    image = case.image(case.stream(stream))
    path = case.player(player)
    pid = case.players.start_first(path)
    # A short image repeated to a second still loops as the image does.
    looped = image * max(1, RATE * FRAME // len(image))
    check(plays_from(case.sound.capture(1.0), looped), "the player does not play its image")
    stop = toggled(case, path, pid) if how == "a second start" else terminated(case, pid)
    capture, took = captured_around(case.sound, 2.0, stop)
    check_fade(capture, image, how, took)


def case_toggle(case):
    fades_on_linux(case, "e2e_player_short", "short.mp3", "a second start")


def case_sigterm(case):
    fades_on_linux(case, "e2e_player_short", "short.mp3", "SIGTERM")


def case_tiny(case):
    # The 50 ms image loops more often than the fade lasts twice.
    fades_on_linux(case, "e2e_player_tiny", "tiny.wav", "a second start")


def case_wine(case):
    exe, stream, wine_run = e2e.windows_build(case)
    image = case.image(stream)
    # Wine's device buffers underrun now and then on a loaded machine, which the
    # measure takes for a fault: one more try is allowed.
    for attempt in (1, 2):
        first = subprocess.Popen([wine_run, exe], env=case.sound.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        case.players.running.add(first.pid)
        case.sound.capture_from_sound(1.0, timeout=30)

        def stop():
            code, took = case.players.run([wine_run, exe], timeout=30)
            check(code == 0, "the second start under Wine exited with %d" % code)
            check(case.players.wait_exit(first.pid, 2.0) == 0,
                  "the first instance under Wine did not exit 0")
            return took

        # The second start's own Wine start-up takes a while, and is not the stop's.
        capture, took = captured_around(case.sound, 6.0, stop)
        print("the stopping start under Wine took %.2f s, its Wine start-up included" % took)
        try:
            check_fade(capture, image, "a second start under Wine", None)
            return
        except Failure as e:
            if attempt == 2:
                raise
            print("first try: %s; trying again" % e)


CASES = {
    "toggle": case_toggle,
    "sigterm": case_sigterm,
    "tiny": case_tiny,
    "wine": case_wine,
}


def main():
    e2e.CASES.clear()
    e2e.CASES.update(CASES)
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
