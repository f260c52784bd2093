#!/usr/bin/env python3
"""Hostile peers against a running player on the real sound path (Linux).

With the server, players and captures of e2e.py: a stranger (another user, run
with setpriv) cannot reach the player's socket in its private directory, and when
the directory is opened to it by hand, its exact stop request is still not heard;
garbage, empty, huge and half-sent messages from its own user leave it playing; a
request for another path (as a path whose name merely hashes alike would send) is
refused, with the directory and the executable both at paths too long for a
socket address; a stranger cannot take or pre-empt the endpoint: a runtime
directory the stranger owns, or reached through a link, is not used, the player
plays all the same and the stranger learns nothing. Needs root.

Usage: hostile_toggle.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check, plays_from, socket_name  # noqa: E402

NOBODY = 65534


def request(path):
    return b"STOP" + struct.pack("<I", len(path)) + path


def connect(directory, name):
    """A connection to the socket name in directory, however long the directory's path."""
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect("/proc/self/fd/%d/%s" % (fd, name))
        return s
    finally:
        os.close(fd)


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
try:
    s.connect(sys.argv[1])
except PermissionError:
    print("unreachable")
    sys.exit()
s.settimeout(2.0)
try:
    s.send(bytes.fromhex(sys.argv[2]))
    print(repr(s.recv(1)))
except socket.timeout:
    print("timeout")
except OSError:
    print("reset")
"""

# Run as the stranger: makes a directory of its own holding a socket with the
# player's name, tells the test it is ready, and prints what connecting starts send.
STRANGER_SQUAT = """
import os, socket, sys
os.mkdir(sys.argv[1], 0o700)
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(os.path.join(sys.argv[1], sys.argv[2]))
os.chmod(s.getsockname(), 0o777)
os.chmod(sys.argv[1], int(sys.argv[3], 8))
s.listen(4)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(1.0)
    try:
        print(repr(c.recv(8192)), flush=True)
        c.send(b"S")
    except OSError:
        pass
    c.close()
"""


def as_stranger(script, *args, **popen):
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
               sys.executable, "-c", script] + list(args)
    return subprocess.Popen(command, stdout=subprocess.PIPE, text=True, cwd="/", **popen)


def still_plays(case, pid, image, after):
    check(case.players.wait_exit(pid, 0) is None, "the player ended after " + after)
    check(plays_from(case.sound.capture(1.0), image), "the player stopped playing after " + after)


def stranger_request(path, message):
    stranger = as_stranger(STRANGER_REQUEST, path, message.hex())
    out, _ = stranger.communicate(timeout=10)
    return out.strip()


def case_strangers(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    name = socket_name(path)
    directory = case.sound.env["XDG_RUNTIME_DIR"]
    pid = case.playing(path, image)

    socket_path = os.path.join(directory, name)
    # Everything on the way is open to others but the runtime directory itself.
    for folder in (case.root, os.path.dirname(directory)):
        os.chmod(folder, 0o711)
    check(os.path.exists(socket_path), "the player's socket is not in $XDG_RUNTIME_DIR")
    got = stranger_request(socket_path, request(path.encode()))
    check(got == "unreachable", "a stranger reached the socket in a private directory: " + got)
    # Opened by hand, the socket lets the stranger in; its request is still not heard.
    os.chmod(directory, 0o711)
    os.chmod(socket_path, 0o777)
    try:
        got = stranger_request(socket_path, request(path.encode()))
    finally:
        os.chmod(directory, 0o700)
    check(got in ("b''", "timeout", "reset"), "the stranger got the answer " + got)
    still_plays(case, pid, image, "a stranger's stop request")

    valid = request(path.encode())
    held = []
    for what, message in (("garbage", b"garbage\xff" * 5), ("an empty message", b""),
                          ("a huge message", b"S" * 100000), ("half a request", valid[:12]),
                          ("a request declaring more than it holds", valid[:-3])):
        s = connect(directory, name)
        s.send(message)
        check(answer(s) in (b"", None), "the player answered " + what)
        s.close()
        # Connections that send nothing, or half, and stay open.
        held.append(connect(directory, name))
    still_plays(case, pid, image, "malformed and half-sent messages")
    case.players.toggle(path, pid)
    for s in held:
        s.close()


def case_hashed_name(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short", os.path.join("long", "d" * 100))
    # A private runtime directory at a path longer than a socket address holds.
    directory = os.path.join(case.root, "r" * 60, "u" * 60)
    os.makedirs(directory, mode=0o700)
    case.sound.env["XDG_RUNTIME_DIR"] = directory
    pid = case.players.start_first(path)
    name = socket_name(path)
    check(os.path.exists(os.path.join(directory, name)), "the socket is not in the long directory")
    s = connect(directory, name)
    s.send(request((path + "-elsewhere").encode()))
    check(answer(s) == b"R", "a request for another path was not refused")
    s.close()
    still_plays(case, pid, image, "a request for a path that hashes alike")
    case.players.toggle(path, pid)


def case_squatter(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    name = socket_name(path)
    # The player runs as root, so it falls back to root's home.
    fallback = os.path.join(os.path.expanduser("~root"), ".cache", "mavek-sound")
    os.chmod(case.root, 0o711)
    stranger_root = os.path.join(case.root, "stranger")
    os.makedirs(stranger_root)
    os.chmod(stranger_root, 0o777)
    private = os.path.join(case.root, "private")
    os.makedirs(private, mode=0o700)
    squatters = []
    try:
        for mode in ("700", "777"):
            directory = os.path.join(stranger_root, mode)
            squatter = as_stranger(STRANGER_SQUAT, directory, name, mode)
            check(squatter.stdout.readline().strip() == "ready",
                  "the stranger could not make its directory")
            squatters.append(squatter)
            link = os.path.join(private, "link" + mode)
            os.symlink(directory, link)
            for runtime in (directory, link):
                case.sound.env["XDG_RUNTIME_DIR"] = runtime
                pid = case.players.start_first(path)
                check(plays_from(case.sound.capture(1.0), image),
                      "the player does not play beside a stranger's %s directory" % runtime)
                locks = [os.readlink("/proc/%d/fd/%s" % (pid, fd))
                         for fd in os.listdir("/proc/%d/fd" % pid)]
                check(os.path.join(fallback, name + ".lock") in locks,
                      "the player's lock is not in %s: %s" % (fallback, locks))
                case.players.toggle(path, pid)
        for squatter in squatters:
            squatter.terminate()
            got, _ = squatter.communicate(timeout=20)
            check(not got.strip(), "the start talked to the stranger: " + got.strip())
    finally:
        for squatter in squatters:
            squatter.kill()
        for leftover in (name, name + ".lock"):
            try:
                os.unlink(os.path.join(fallback, leftover))
            except FileNotFoundError:
                pass


CASES = {
    "strangers": case_strangers,
    "hashed_name": case_hashed_name,
    "squatter": case_squatter,
}


def main():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("skipped: needs root and setpriv to act as another user")
        return e2e.SKIP
    return e2e.run_cases(CASES)


if __name__ == "__main__":
    sys.exit(main())
