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
import contextlib
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, plays_from  # noqa: E402

STOP_BOUND = 1.5  # seconds from a stop request to the player's exit
COMEBACK = 8.0  # seconds a replaced server may wait for the player's sound


@contextlib.contextmanager
def frozen(process):
    """The server stops answering for the body, and carries on afterwards."""
    os.kill(process.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(process.pid, signal.SIGCONT)


def kill_server(sound):
    sound.process.kill()
    sound.process.wait()


def start_server(sound):
    """A new server on the same socket with the same sink, as after a restart."""
    sound.process = subprocess.Popen(sound.process.args, env=sound.env, stdin=subprocess.DEVNULL,
                                     stdout=sound.log, stderr=sound.log)
    deadline = time.monotonic() + 10
    while subprocess.call(["pactl", "info"], env=sound.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) != 0:
        check(sound.process.poll() is None and time.monotonic() < deadline,
              "the replacement server did not start; see its log in " + sound.root)
        time.sleep(0.1)


def playing(case, path, image):
    pid = case.players.start_first(path)
    check(plays_from(case.sound.capture(1.0), image), "the player does not play")
    return pid


def ends_after(case, pid, how, stop):
    """Runs stop() and requires the player to exit 0 within STOP_BOUND of it."""
    begin = time.monotonic()
    stop()
    status = case.players.wait_exit(pid, max(0.0, begin + STOP_BOUND - time.monotonic()))
    took = time.monotonic() - begin
    check(status is not None, "the player still runs %.2f s after %s" % (took, how))
    check(status == 0, "after %s the player exited with %d" % (how, status))
    print("%s: the player ended after %.3f s" % (how, took))


def second_start(case, path):
    def stop():
        code, took = case.players.run([path], timeout=10)
        check(code == 0, "the second start exited with %d after %.2f s" % (code, took))
    return stop


def case_frozen_server(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    for how, stop in (("a second start", lambda pid: second_start(case, path)),
                      ("SIGTERM", lambda pid: lambda: os.kill(pid, signal.SIGTERM))):
        pid = playing(case, path, image)
        with frozen(case.sound.process):
            # Long enough for the device's buffer to fill and its writes to stall.
            time.sleep(0.5)
            ends_after(case, pid, how + " with the server frozen", stop(pid))


def case_lost_server(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    pid = playing(case, path, image)
    kill_server(case.sound)
    # Gone for a while: the player finds out and tries again in vain.
    time.sleep(2.0)
    start_server(case.sound)
    check(case.players.wait_exit(pid, 0) is None, "the player ended when its server died")
    back = time.monotonic()
    while not plays_from(case.sound.capture(1.0), image):
        check(time.monotonic() < back + COMEBACK,
              "no sound of the image %.0f s after the server came back" % COMEBACK)
    print("the sound was back within %.1f s" % (time.monotonic() - back))

    kill_server(case.sound)
    time.sleep(1.5)
    ends_after(case, pid, "SIGTERM with the server gone", lambda: os.kill(pid, signal.SIGTERM))

    start_server(case.sound)
    pid = playing(case, path, image)
    kill_server(case.sound)
    start_server(case.sound)
    with frozen(case.sound.process):
        # The player's next attempt connects and waits for an answer that never comes.
        time.sleep(1.5)
        ends_after(case, pid, "a second start while reopening on a frozen server",
                   second_start(case, path))


CASES = {
    "frozen_server": case_frozen_server,
    "lost_server": case_lost_server,
}


def main():
    e2e.CASES.update(CASES)
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
