#!/usr/bin/env python3
"""A stop fades the sound out instead of cutting it: stopped by a second start
(toggle), by SIGTERM (sigterm), with a 50 ms image (tiny), with a 4 s image played in
place (in_place) or from one copy of a WAVE file (one_copy) and under Wine (wine), the
player's captured sound, followed back into its image, keeps its gain until a fade
that falls steadily to nothing in about 20 ms; on Linux the stop ends within STOP_BOUND.

Usage: fade.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import array
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import FRAME, RATE, Failure, check, plays_from  # noqa: E402

STOP_BOUND = 0.6  # seconds from the stop request to the player's end
MS = RATE // 1000  # sample frames per millisecond
ANCHOR = 80 * MS  # how far before its end the capture is found in the image
TAIL = 5 * MS


def captured_around(sound, seconds, stop):
    """`seconds` of the sink's sound with stop() called a second into it, and what
    stop() returned."""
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


def check_fade(capture, image, how):
    """Measures the gain of the capture's last sound against the image per ms and
    checks that it fades out; prints the figures."""
    played, source = array.array("h", capture), array.array("h", image)
    end = len(played) // 2
    while end > 0 and not (played[2 * end - 1] or played[2 * end - 2]):
        end -= 1
    check(ANCHOR <= end <= len(played) // 2 - 100 * MS,
          "the sound does not end within the capture after %s" % how)
    at = e2e.find_frame(image + image,
                        capture[(end - ANCHOR) * FRAME:(end - ANCHOR + 10 * MS) * FRAME])
    check(at >= 0, "the sound 80 ms before its end is not the image's")
    gains = []  # None where the image is too quiet to tell
    for start in range(end - ANCHOR, end, MS):
        pairs = [(played[2 * f + c], source[(at // 2 + 2 * (f - end + ANCHOR) + c) % len(source)])
                 for f in range(start, min(start + MS, end)) for c in (0, 1)]
        energy = sum(o * o for _, o in pairs)
        gains.append(sum(p * o for p, o in pairs) / energy if energy > 1000 ** 2 * MS else None)
    fall = next((i for i, g in enumerate(gains) if g is not None and g < 0.97), len(gains))
    before = max(abs(s) for s in played[2 * (end - ANCHOR):2 * (end - ANCHOR + fall * MS)])
    tail = max(abs(s) for s in played[2 * (end - TAIL):2 * end])
    fade = [g for g in gains[fall:] if g is not None]
    print("%s: the last 5 ms peak at %d, the sound before the fade at %d; a fade of %d ms, "
          "gains per ms %s" % (how, tail, before, len(gains) - fall,
                               " ".join("%.2f" % g for g in fade)))
    check(fall < len(gains), "after %s the sound stops at full level" % how)
    check(all(g > 0.97 for g in gains[:fall] if g is not None),
          "after %s the sound before the fade is not the image's" % how)
    check(8 <= len(gains) - fall <= 40, "after %s the fade lasts %d ms" % (how, len(gains) - fall))
    check(all(b <= a + 0.05 for a, b in zip(fade, fade[1:])) and fade[-1] < 0.1,
          "after %s the gain does not fall steadily to nothing" % how)
    check(before > 2000 and tail <= 0.3 * before, "after %s the last 5 ms are not quiet" % how)


def fades_on_linux(case, player, stream, how):
    image = case.image(case.stream(stream))
    path = case.player(player)
    pid = case.players.start_first(path)
    # A short image repeated to a second still loops as the image does.
    looped = image * max(1, RATE * FRAME // len(image))
    check(plays_from(case.sound.capture(1.0), looped), "the player does not play its image")

    def stop():
        begin = time.monotonic()
        if how == "SIGTERM":
            os.kill(pid, signal.SIGTERM)
        else:
            code, _ = case.players.run([path])
            check(code == 0, "the second start exited with %d" % code)
        status = case.players.wait_exit(pid, 2.0)
        check(status == 0, "after %s the player's exit was %s" % (how, status))
        return time.monotonic() - begin

    capture, took = captured_around(case.sound, 2.0, stop)
    print("%s: the player ended %.3f s after the request" % (how, took))
    check_fade(capture, image, how)
    check(took < STOP_BOUND, "the stop by %s took %.2f s" % (how, took))


def case_wine(case):
    exe, stream, wine_run = e2e.windows_build(case)
    image = case.image(stream)
    # Wine's device buffers underrun now and then on a loaded machine, which the
    # measure takes for a fault, and a busy spell of the machine may outlast one try:
    # two more tries are allowed.
    for attempt in (1, 2, 3):
        first = case.players.launch([wine_run, exe])
        case.sound.capture_from_sound(1.0, timeout=30)

        def stop():
            code, took = case.players.run([wine_run, exe], timeout=30)
            check(code == 0 and case.players.wait_exit(first.pid, 2.0) == 0,
                  "the stop under Wine failed (second start's exit %d)" % code)
            return took

        # The second start's own Wine start-up takes a while.
        capture, took = captured_around(case.sound, 6.0, stop)
        print("the stopping start under Wine took %.2f s, its Wine start-up included" % took)
        try:
            return check_fade(capture, image, "a second start under Wine")
        except Failure as e:
            if attempt == 3:
                raise
            print("try %d: %s; trying again" % (attempt, e))


CASES = {
    "toggle": lambda case: fades_on_linux(case, "e2e_player_short", "short.mp3", "toggle"),
    "sigterm": lambda case: fades_on_linux(case, "e2e_player_short", "short.mp3", "SIGTERM"),
    # The 50 ms image loops more often than the fade lasts twice.
    "tiny": lambda case: fades_on_linux(case, "e2e_player_tiny", "tiny.wav", "toggle"),
    # Long images play from the converted image itself, or from one copy of a WAVE file.
    "in_place": lambda case: fades_on_linux(case, "e2e_player_medium", "medium.mp3", "toggle"),
    "one_copy": lambda case: fades_on_linux(case, "e2e_player_medium_wav", "medium.wav",
                                            "toggle"),
    "wine": case_wine,
}


if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES))
