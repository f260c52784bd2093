#!/usr/bin/env python3
"""Faults of the Windows start under Wine on the real sound path (the server, players
and captures of e2e.py; Wine runs natively, so each Windows process is a Linux
process): a window that cannot be made ends the start at once and silently; two
starts at once never leave two players; a start against a frozen instance gives up
within seconds with exit code 2 and the instance plays on; copies whose paths agree
in their first 512 characters are told apart.

Usage: wine_faults.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, plays_from, silent  # noqa: E402

ROUNDS = 10
NO_ANSWER = 2  # exit code of a start the running instance did not answer in time


class WineStarts:
    """Copies of the Windows build's bgloop.exe started through scripts/wine-run."""

    def __init__(self, case):
        self.case = case
        self.exe, self.stream, self.wine_run = e2e.windows_build(case)

    def copy(self, folder):
        return self.case.copy(self.exe, folder, "bgloop.exe")

    def launch(self, path):
        """Starts path without waiting; its pid is the Windows process's."""
        return self.case.players.launch([self.wine_run, path]).pid

    def run(self, path, timeout=30):
        """A start run to its end: its exit code and how long it took."""
        return self.case.players.run([self.wine_run, path], timeout=timeout)

    def alive(self, path):
        """The Windows processes of path: Wine's loader, with the path in its command line."""
        return [pid for pid, _, exe, args in e2e.processes()
                if os.path.basename(exe).startswith("wine") and path.encode() in args]

    def stop(self, path, pid):
        """A second start that must stop the instance pid and wait for its end."""
        code, took = self.run(path)
        check(code == 0, "the stopping start exited with %d" % code)
        check(took < 5.0, "the stopping start took %.2f s" % took)
        status = self.case.players.wait_exit(pid, 2.0)
        check(status == 0, "the stopped instance's exit was %s" % status)


def plays(case, image, seconds=1.5):
    """True when a quarter second somewhere in a capture is the image's, bit for bit;
    Wine's short device buffers underrun now and then on a loaded machine, so every
    quarter second of the capture is tried, and three captures are allowed."""
    step = e2e.RATE * e2e.FRAME // 4
    for _ in range(3):
        capture = case.sound.capture(seconds)
        if any(plays_from(capture[at:], image) for at in range(0, len(capture), step)):
            return True
    return False


def case_no_window(case):
    # A fresh prefix left with its default graphics driver and no display to reach.
    starts = WineStarts(case)
    path = starts.copy("players")
    env = dict(case.sound.env, WINEPREFIX=os.path.join(case.root, "no-display"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    try:
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=180)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        begin = time.monotonic()
        process = case.players.launch(["wine", path], env)
        capture = case.sound.capture(2.0)
        code = case.players.wait_exit(process.pid, 15)
        took = time.monotonic() - begin
        print("start without a window: exit %s after %.2f s" % (code, took))
        check(code is not None, "the start without a window still runs after %.1f s" % took)
        check(code != 0, "the start without a window exited with 0")
        check(silent(capture), "the start without a window made sound")
        check(not case.sound.streams(), "a playback stream is still connected")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, timeout=60)


def case_simultaneous(case):
    starts = WineStarts(case)
    image = case.image(starts.stream)
    path = starts.copy("players")
    outcomes = {}
    for n in range(ROUNDS):
        begin = time.monotonic()
        pids = [starts.launch(path), starts.launch(path)]
        codes = {}
        # Settled: both ended, or one has ended and the other still plays a second later.
        deadline = time.monotonic() + 15
        settled_at = None
        while time.monotonic() < deadline:
            for pid in pids:
                if pid not in codes:
                    code = case.players.wait_exit(pid, 0)
                    if code is not None:
                        codes[pid] = code
            if codes and settled_at is None:
                settled_at = time.monotonic()
            if len(codes) == 2 or (codes and time.monotonic() - settled_at > 1.0):
                break
            time.sleep(0.05)
        took = time.monotonic() - begin
        players = starts.alive(path)
        check(len(players) <= 1, "round %d: %d players of one path: %s" % (n, len(players), players))
        check(codes, "round %d: neither start ended within 15 s" % n)
        if players:
            check(len(codes) == 1, "round %d: a player runs beside two ended starts" % n)
            check(list(codes.values()) == [NO_ANSWER],
                  "round %d: a start exited %s while the other plays on" % (n, codes))
            check(len(case.sound.streams()) <= 1, "round %d: more than one playback stream" % n)
            check(plays(case, image), "round %d: the one player does not play" % n)
            starts.stop(path, players[0])
            outcome = "one plays, the other gave up"
        else:
            check(sorted(codes.values()) == [0, 0],
                  "round %d: both starts ended, with exit codes %s" % (n, sorted(codes.values())))
            outcome = "the later stopped the earlier"
        print("round %d: %s (%.2f s)" % (n, outcome, took))
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        check(not case.sound.streams(), "round %d: a playback stream outlived its players" % n)
    print("outcomes: %s" % outcomes)


def case_frozen(case):
    starts = WineStarts(case)
    image = case.image(starts.stream)
    path = starts.copy("players")
    pid = starts.launch(path)
    check(plays(case, image, 5.0), "the instance does not play")
    with e2e.frozen(pid):
        code, took = starts.run(path)
    print("start against a frozen instance: exit %d after %.2f s" % (code, took))
    check(code == NO_ANSWER, "the start against a frozen instance exited with %d" % code)
    check(took < 8.0, "the start against a frozen instance took %.2f s" % took)
    # The request the start gave up on reaches the instance now, and must be ignored.
    time.sleep(1.0)
    check(case.players.wait_exit(pid, 0) is None, "the instance ended after it was resumed")
    check(plays(case, image), "the resumed instance does not play")
    starts.stop(path, pid)


def case_long_path(case):
    starts = WineStarts(case)
    image = case.image(starts.stream)
    common = os.path.join("d" * 200, "e" * 200, "f" * 150)
    first = starts.copy(os.path.join(common, "a"))
    second = starts.copy(os.path.join(common, "b"))
    check(len(os.path.commonprefix([first, second])) > 520, "the test paths part too early")
    first_pid = starts.launch(first)
    check(plays(case, image, 5.0), "the copy at a long path does not play")
    second_pid = starts.launch(second)
    time.sleep(3.0)
    check(case.players.wait_exit(first_pid, 0) is None, "starting the second copy stopped the first")
    check(case.players.wait_exit(second_pid, 0) is None, "the second copy did not keep playing")
    check(len(case.sound.streams()) == 2, "the two copies do not hold two playback streams")
    starts.stop(first, first_pid)
    check(case.players.wait_exit(second_pid, 0) is None, "stopping the first copy stopped the second")
    check(plays(case, image), "the second copy no longer plays")
    starts.stop(second, second_pid)


CASES = {
    "no_window": case_no_window,
    "simultaneous": case_simultaneous,
    "frozen": case_frozen,
    "long_path": case_long_path,
}


if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES))
