#!/usr/bin/env python3
"""Hostile peers against a running player on the real sound path (Linux).

With the server, players and captures of e2e.py: a stranger (another user, run
with setpriv) who sends the exact stop request cannot stop the player; garbage,
empty, huge and half-sent messages from its own user leave it playing; a request
for another path reaching a player whose socket name is a hash of its long path
(as a path that merely hashes alike would) is refused; a stranger who takes the
socket name before the player starts learns nothing from it and cannot make the
start believe it stopped an instance. Needs root.

Usage: hostile_toggle.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, plays_from  # noqa: E402

NOBODY = 65534
NAME_MAX = 107  # longest abstract socket name


def socket_name(path, uid):
    """The name the player listens on (platform/posix/single_instance.cpp)."""
    name = b"MAVEK-SOUND:%d" % uid
    if len(name) + 1 + len(path) <= NAME_MAX:
        return name + b":" + path
    h = 14695981039346656037
    for byte in path:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return name + b"#%016x" % h


def request(path):
    return b"STOP" + struct.pack("<I", len(path)) + path


def connect(name):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(b"\0" + name)
    return s


def answer(s, timeout=1.0):
    """The instance's reply: b"S", b"R", b"" (closed) or None (no answer in time)."""
    s.settimeout(timeout)
    try:
        return s.recv(1)
    except socket.timeout:
        return None
    except ConnectionResetError:
        return b""


# Run as the stranger: sends the exact stop request and reports what came back.
STRANGER_REQUEST = """
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(b"\\0" + bytes.fromhex(sys.argv[1]))
s.settimeout(2.0)
try:
    s.send(bytes.fromhex(sys.argv[2]))
    print(repr(s.recv(1)))
except socket.timeout:
    print("timeout")
except OSError:
    print("reset")
"""

# Run as the stranger: holds the name, tells the test it is ready, and records
# what a connecting start sends before answering "stopped" and closing.
STRANGER_SQUAT = """
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(b"\\0" + bytes.fromhex(sys.argv[1]))
s.listen(4)
print("ready", flush=True)
s.settimeout(2.0)
got = []
try:
    while True:
        c, _ = s.accept()
        c.settimeout(1.0)
        try:
            got.append(c.recv(8192))
            c.send(b"S")
        except OSError:
            pass
        c.close()
except socket.timeout:
    pass
print(repr(got), flush=True)
"""


def as_stranger(script, *args, **popen):
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
               sys.executable, "-c", script] + list(args)
    return subprocess.Popen(command, stdout=subprocess.PIPE, text=True, cwd="/", **popen)


def still_plays(case, pid, image, after):
    check(case.players.wait_exit(pid, 0) is None, "the player ended after " + after)
    check(plays_from(case.sound.capture(1.0), image), "the player stopped playing after " + after)


def case_strangers(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    name = socket_name(path.encode(), 0)
    pid = case.players.start_first(path)
    check(plays_from(case.sound.capture(1.0), image), "the player does not play")

    stranger = as_stranger(STRANGER_REQUEST, name.hex(), request(path.encode()).hex())
    out, _ = stranger.communicate(timeout=10)
    check(out.strip() in ("b''", "timeout", "reset"), "the stranger got the answer " + out.strip())
    still_plays(case, pid, image, "a stranger's stop request")

    valid = request(path.encode())
    held = []
    for what, message in (("garbage", b"garbage\xff" * 5), ("an empty message", b""),
                          ("a huge message", b"S" * 100000), ("half a request", valid[:12]),
                          ("a request declaring more than it holds", valid[:-3])):
        s = connect(name)
        s.send(message)
        check(answer(s) in (b"", None), "the player answered " + what)
        s.close()
        # Connections that send nothing, or half, and stay open.
        silent = connect(name)
        held.append(silent)
    still_plays(case, pid, image, "malformed and half-sent messages")
    case.players.toggle(path, pid)
    for s in held:
        s.close()


def case_hashed_name(case):
    image = case.image(case.stream("short.mp3"))
    folder = os.path.join("long", "d" * 100)
    path = case.player("e2e_player_short", folder)
    name = socket_name(path.encode(), 0)
    check(b"#" in name, "the test path is short enough for a plain name")
    pid = case.players.start_first(path)
    s = connect(name)
    s.send(request((path + "-elsewhere").encode()))
    check(answer(s) == b"R", "a request for another path was not refused")
    s.close()
    still_plays(case, pid, image, "a request for a path that hashes alike")
    case.players.toggle(path, pid)


def case_squatter(case):
    path = case.player("e2e_player_short")
    name = socket_name(path.encode(), 0)
    squatter = as_stranger(STRANGER_SQUAT, name.hex())
    check(squatter.stdout.readline().strip() == "ready", "the stranger could not take the name")
    code, _ = case.players.run([path], timeout=20)
    got, _ = squatter.communicate(timeout=20)
    check(code != 0, "the start believed a stranger's answer and exited 0")
    check(path not in got, "the start told the stranger its request: " + got.strip())
    check(not case.players.children_running(path), "a player runs without its name")


CASES = {
    "strangers": case_strangers,
    "hashed_name": case_hashed_name,
    "squatter": case_squatter,
}


def main():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("skipped: needs root and setpriv to act as another user")
        return e2e.SKIP
    e2e.CASES.update(CASES)
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
