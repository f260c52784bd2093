#!/usr/bin/env python3
"""End-to-end tests of the player against a sound server that fails (Linux).

With the server, players and captures of e2e.py: while the server is frozen
(SIGSTOP), a second start and SIGTERM still end the player within STOP_BOUND; a
server that dies and is replaced on the same socket gets the player's sound back,
the image's samples, and a stop while the server is gone, or while a frozen
replacement holds up the reopening, ends the player as quickly.

Usage: audio_faults.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, frozen, plays_from  # noqa: E402

STOP_BOUND = 1.5  # seconds from a stop request to the player's exit
COMEBACK = 8.0  # seconds a replaced server may wait for the player's sound


def replace_server(sound, gap=0.0):
    """Kills the server and, `gap` seconds later, starts another on the same socket
    with the same sink, as a restart does."""
    sound.process.kill()
    sound.process.wait()
    time.sleep(gap)
    sound.start("the replacement server")


def stop_within_bound(case, path, pid, how):
    """Stops the player by a second start or SIGTERM; it must exit 0 within STOP_BOUND."""
    begin = time.monotonic()
    if how == "SIGTERM":
        os.kill(pid, signal.SIGTERM)
    else:
        code, took = case.players.run([path], timeout=10)
        check(code == 0, "the second start exited with %d after %.2f s" % (code, took))
    status = case.players.wait_exit(pid, max(0.0, begin + STOP_BOUND - time.monotonic()))
    took = time.monotonic() - begin
    check(status == 0, "%.2f s after %s the player's exit was %s" % (took, how, status))
    print("%s: the player ended after %.3f s" % (how, took))


def case_frozen_server(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    for how in ("a second start", "SIGTERM"):
        pid = case.playing(path, image)
        with frozen(case.sound.process.pid):
            # Long enough for the device's buffer to fill and its writes to stall.
            time.sleep(0.5)
            stop_within_bound(case, path, pid, how)


def case_lost_server(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    pid = case.playing(path, image)
    # Gone for a while: the player finds out and tries again in vain.
    replace_server(case.sound, gap=2.0)
    check(case.players.wait_exit(pid, 0) is None, "the player ended when its server died")
    back = time.monotonic()
    while not plays_from(case.sound.capture(1.0), image):
        check(time.monotonic() < back + COMEBACK,
              "no sound of the image %.0f s after the server came back" % COMEBACK)
    print("the sound was back within %.1f s" % (time.monotonic() - back))

    case.sound.process.kill()
    time.sleep(1.5)
    stop_within_bound(case, path, pid, "SIGTERM")

    replace_server(case.sound)
    pid = case.playing(path, image)
    replace_server(case.sound)
    with frozen(case.sound.process.pid):
        # The player's next attempt connects and waits for an answer that never comes.
        time.sleep(1.5)
        stop_within_bound(case, path, pid, "a second start")


CASES = {
    "frozen_server": case_frozen_server,
    "lost_server": case_lost_server,
}


if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES))
