#!/usr/bin/env python3
"""Faults around the single-instance toggle on the real sound path (Linux).

With the server, players and captures of e2e.py: later starts against a frozen
instance each end by their deadline with exit code 2 and can be interrupted, and
the instance, resumed, ignores the requests whose senders gave up; two starts
launched at once never leave two players; an instance whose accept() fails for
want of descriptors while it is flooded with connections does not spin.

Usage: instance_faults.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import resource
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, plays_from  # noqa: E402

NO_ANSWER = 2  # a start's exit code when the running instance did not answer in time
START_LIMIT = 6.0  # seconds: the start's own deadline is 3 s; the rest is a loaded machine's margin


def cpu_seconds(pid):
    """User and system time of every thread of a process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start(case, path):
    return subprocess.Popen([path], env=case.sound.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def finish(process, timeout):
    """The exit code of a start and how long it took from now, or None when it did not end."""
    begin = time.monotonic()
    try:
        return process.wait(timeout), time.monotonic() - begin
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None, timeout


def case_frozen(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    pid = case.playing(path, image)
    results = []
    with e2e.frozen(pid):
        # Twelve starts at once: the instance's queue is full from the tenth on.
        starts = []
        for _ in range(12):
            starts.append((start(case, path), time.monotonic()))
            time.sleep(0.01)
        time.sleep(0.5)
        starts[10][0].send_signal(signal.SIGTERM)
        starts[10] = (starts[10][0], time.monotonic())
        ended = {}
        deadline = time.monotonic() + 20
        while len(ended) < len(starts) and time.monotonic() < deadline:
            for i, (process, begin) in enumerate(starts):
                if i not in ended and process.poll() is not None:
                    ended[i] = (process.returncode, time.monotonic() - begin)
            time.sleep(0.01)
        for i, (process, _) in enumerate(starts):
            code, took = ended.get(i) or finish(process, 0)
            results.append(("interrupted" if i == 10 else "start", code, took))
    for i, (kind, code, took) in enumerate(results):
        print("%s %2d: exit %s after %.2f s" % (kind, i + 1, code, took))
    for i, (kind, code, took) in enumerate(results):
        if kind == "interrupted":
            check(code == -signal.SIGTERM and took < 1.0,
                  "start %d, sent SIGTERM, ended with %s after %.2f s" % (i + 1, code, took))
        else:
            check(code == NO_ANSWER and took < START_LIMIT,
                  "start %d against the frozen instance: exit %s after %.2f s" % (i + 1, code, took))
    time.sleep(1.0)
    check(case.players.wait_exit(pid, 0) is None,
          "the resumed instance obeyed a request whose sender had given up")
    check(plays_from(case.sound.capture(1.0), image), "the resumed instance does not play")
    case.players.toggle(path, pid)


def case_simultaneous(case):
    path = case.player("e2e_player_short")
    for round in range(20):
        # Odd rounds race against an instance that is already playing.
        running = case.players.start_first(path) if round % 2 else None
        starts = [start(case, path), start(case, path)]
        codes = [finish(process, 20)[0] for process in starts]
        players = case.players.children_running(path)
        case.players.running.update(players)
        print("round %2d (%s): exits %s, players left %s" %
              (round + 1, "against a running instance" if running else "from none", codes, players))
        check(len(players) <= 1, "round %d left two players: %s" % (round + 1, players))
        check(codes == [0, 0], "round %d: the starts exited with %s" % (round + 1, codes))
        for pid in players:
            os.kill(pid, signal.SIGTERM)
            check(case.players.wait_exit(pid, 5) == 0, "a player did not end on SIGTERM")
        # Stopped instances are our children too (subreaper): reap them.
        while True:
            try:
                done, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if not done:
                break
            case.players.running.discard(done)
        check(not case.players.children_running(path), "a player outlived its round")


def case_accept_failure(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    pid = case.playing(path, image)
    before = cpu_seconds(pid)
    time.sleep(2.0)
    playing = cpu_seconds(pid) - before
    # Room for two more descriptors: the third connection it accepts fails.
    limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    open_now = len(os.listdir("/proc/%d/fd" % pid))
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (open_now + 2, limits[1]))
    # In $XDG_RUNTIME_DIR, which is private in the test's sound server.
    endpoint = os.path.join(case.sound.env["XDG_RUNTIME_DIR"], e2e.socket_name(path))
    flood = []
    for _ in range(64):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.setblocking(False)
        try:
            s.connect(endpoint)
            flood.append(s)
        except OSError:
            s.close()
    check(len(flood) > 4, "only %d connections reached the instance" % len(flood))
    time.sleep(0.5)
    before = cpu_seconds(pid)
    time.sleep(2.0)
    flooded = cpu_seconds(pid) - before
    print("processor time over 2 s: %.2f s playing, %.2f s flooded with %d connections" %
          (playing, flooded, len(flood)))
    check(flooded < playing + 0.3, "the flooded instance used %.2f s of processor time in 2 s"
          % flooded)
    check(plays_from(case.sound.capture(1.0), image), "the flooded instance stopped playing")
    for s in flood:
        s.close()
    resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
    case.players.toggle(path, pid)


CASES = {
    "frozen": case_frozen,
    "simultaneous": case_simultaneous,
    "accept_failure": case_accept_failure,
}


if __name__ == "__main__":
    sys.exit(e2e.run_cases(CASES))
