#!/usr/bin/env python3
"""End-to-end tests of the player on the real sound path.

Each case starts a private PulseAudio server with a null sink, lets the test
players play through ALSA's default PCM (the pulse plugin) and captures the sink's
monitor with parec, then compares the capture with the sample data the player
plays (written by image_dump). This script is the parent of every player it starts,
including the detached instances (it makes itself their subreaper), so it sees
their exit codes.

Usage: e2e.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR
Exit code 0 passed, 1 failed, 77 skipped.
"""
import argparse
import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
RATE = 44100
FRAME = 4  # bytes per 16-bit stereo sample frame
SINK = "bgloop_test"
PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    pass


class Skip(Exception):
    pass


class SeamFailure(Failure):
    """Something at the loop point that an underrun could also have caused."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def seconds_of(byte_count):
    return byte_count / (RATE * FRAME)


class SoundServer:
    """A PulseAudio server of this test alone, with a 44.1 kHz 16-bit stereo null sink."""

    def __init__(self, root):
        for tool in ("pulseaudio", "parec", "pactl"):
            if not shutil.which(tool):
                raise Skip("%s is not installed (Debian pulseaudio, pulseaudio-utils)" % tool)
        run = os.path.join(root, "run")
        os.makedirs(run)
        socket = os.path.join(run, "native")
        self.env = dict(os.environ, HOME=root, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=run,
                        PULSE_STATE_PATH=os.path.join(root, "state"),
                        PULSE_SERVER="unix:" + socket)
        # ALSA's default PCM goes to the server through the pulse plugin.
        with open(os.path.join(root, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        self.log = open(os.path.join(root, "pulseaudio.log"), "w")
        self.command = [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            "--log-target=stderr",
            "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
            "-L", "module-null-sink sink_name=%s rate=%d format=s16le channels=2" % (SINK, RATE)]
        self.root = root
        try:
            self.start("the PulseAudio server")
        except Failure:
            self.close()
            raise

    def start(self, what):
        """Starts the server (again) on this test's socket and waits until it answers."""
        self.process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 10
        while subprocess.call(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) != 0:
            check(self.process.poll() is None and time.monotonic() <= deadline,
                  "%s did not start; see its log in %s" % (what, self.root))
            time.sleep(0.1)

    def capture(self, seconds):
        """The next `seconds` of the sink's sound, however fast the server delivers it
        (an idle null sink hands its monitor silence in blocks of up to two seconds)."""
        return self.listen(seconds, None)

    def capture_from_sound(self, seconds, timeout):
        """`seconds` of the sink's sound from its first non-zero sample frame on,
        waiting up to `timeout` seconds for the sound to begin."""
        return self.listen(seconds, timeout)

    def listen(self, seconds, timeout):
        """`seconds` of sound from now, or with a timeout from the first sound on."""
        wanted = int(seconds * RATE) * FRAME
        parec = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SINK, "--format=s16le", "--rate=%d" % RATE,
             "--channels=2", "--latency-msec=20"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        data = bytearray()
        began = timeout is None
        deadline = time.monotonic() + (seconds + 8 if began else timeout)
        try:
            while len(data) < wanted:
                ready, _, _ = select.select([parec.stdout], [], [],
                                            max(0, deadline - time.monotonic()))
                chunk = os.read(parec.stdout.fileno(), 1 << 16) if ready else b""
                if not chunk:
                    break
                data += chunk
                if not began:
                    nonzero = len(data) - len(data.lstrip(b"\0"))
                    if nonzero == len(data):
                        data.clear()
                        continue
                    began = True
                    del data[:nonzero // FRAME * FRAME]
                    deadline = time.monotonic() + seconds + 8
        finally:
            parec.terminate()
            parec.wait()
            parec.stdout.close()
        check(began, "no sound within %.0f s" % (timeout or 0))
        check(len(data) >= wanted, "parec delivered %.2f s of the %.2f s asked" %
              (seconds_of(len(data)), seconds))
        return bytes(data[:wanted])

    def streams(self):
        """The playback streams connected to the server now."""
        result = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env,
                                capture_output=True, text=True)
        check(result.returncode == 0, "pactl cannot list the playback streams")
        return result.stdout.split("\n")[:-1]

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def silent(capture):
    return capture.count(0) == len(capture)


def silent_frames(data, backwards=False):
    """Whole sample frames of silence at the start of data, or at its end."""
    stripped = data.rstrip(b"\0") if backwards else data.lstrip(b"\0")
    return (len(data) - len(stripped)) // FRAME


def plays_from(capture, image):
    """True when a quarter second of the capture, taken after the sound began, is a
    stretch of the image looped: the samples are the player's, bit for bit."""
    start = silent_frames(capture) * FRAME + RATE * FRAME // 10
    window = capture[start:start + RATE * FRAME // 4]
    return len(window) == RATE * FRAME // 4 and (image + image).find(window) >= 0


def find_frame(data, piece, start=0):
    """The first offset from start on where data holds piece on a sample frame's
    boundary, or -1."""
    at = data.find(piece, start)
    while at >= 0 and at % FRAME:
        at = data.find(piece, at + 1)
    return at


def socket_name(path):
    """The name of the socket file of the player at path (platform/posix/single_instance.cpp)."""
    h = 14695981039346656037
    for byte in path.encode():
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "MAVEK-SOUND-%016x" % h


@contextlib.contextmanager
def frozen(pid):
    """Holds the process pid stopped (SIGSTOP) while the block runs."""
    os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)


def processes():
    """(pid, parent pid, executable, command-line arguments) of every live process."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
            exe = os.readlink("/proc/%s/exe" % entry)
        except (OSError, IndexError):
            continue
        if fields[0] != "Z":
            yield int(entry), int(fields[1]), exe, args


class Players:
    """Starts players and keeps track of every process they leave behind."""

    def __init__(self, env):
        self.env = env
        # Processes of ours not yet reaped, so their ids cannot have been reused.
        self.running = set()

    def run(self, command, timeout=10):
        """Runs a start to its end; returns its exit code and how long it took."""
        begin = time.monotonic()
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Both streams reach their end only when the detached instance has let go of them.
            process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise Failure("%s did not return within %d s" % (" ".join(command), timeout))
        return process.returncode, time.monotonic() - begin

    def launch(self, command, env=None):
        """Starts command without waiting for it, its output discarded; gives its process."""
        process = subprocess.Popen(command, env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.running.add(process.pid)
        return process

    def start_first(self, path):
        """Starts a first instance from a terminal-like start; returns the detached pid."""
        code, took = self.run([path])
        check(code == 0, "the first start exited with %d" % code)
        check(took < 1.0, "the first start took %.2f s to return" % took)
        pids = self.children_running(path)
        self.running.update(pids)
        check(len(pids) == 1, "expected one running instance of %s, found %s" % (path, pids))
        return pids[0]

    def children_running(self, path):
        return [pid for pid, parent, exe, _ in processes()
                if parent == os.getpid() and exe == path]

    def wait_exit(self, pid, timeout):
        """The exit code of a process of ours, or None if it is still running after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                self.running.discard(pid)
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.02)

    def toggle(self, path, running_pid):
        """A second start: it must stop the running instance and wait for its end."""
        code, took = self.run([path])
        check(code == 0, "the second start exited with %d" % code)
        check(took < 2.0, "the second start took %.2f s" % took)
        # The instance closes its end of the request as it exits; allow it to finish exiting.
        status = self.wait_exit(running_pid, 0.5)
        check(status is not None, "the second start returned before the first instance ended")
        check(status == 0, "the stopped instance exited with %d" % status)

    def kill_all(self):
        for pid in self.running:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        self.running.clear()


class Case:
    def __init__(self, args, root):
        self.args = args
        self.bin = args.bin
        self.source = args.source
        self.root = root
        self.sound = SoundServer(os.path.join(root, "sound"))
        self.players = Players(self.sound.env)

    def player(self, name, folder="players"):
        """A copy of a test player in a folder of this test, so no other test shares its path."""
        return self.copy(os.path.join(self.bin, name), folder, "bgloop")

    def copy(self, source, folder, name):
        """A copy of the file source, named name, in a folder of this test."""
        directory = os.path.join(self.root, folder)
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        shutil.copy2(source, path)
        return path

    def playing(self, path, image):
        """Starts a first instance of path and checks that it plays image; gives its pid."""
        pid = self.players.start_first(path)
        check(plays_from(self.sound.capture(1.0), image), "the player does not play")
        return pid

    def image(self, stream):
        """The samples a player embedding stream plays in its loop."""
        out = os.path.join(self.root, "image.raw")
        result = subprocess.run([os.path.join(self.bin, "image_dump"), stream, out],
                                capture_output=True, text=True)
        check(result.returncode == 0, "image_dump: " + result.stderr.strip())
        check(result.stdout.split() == [str(RATE), "2", "16"],
              "the test stream is not 44.1 kHz 16-bit stereo: " + result.stdout.strip())
        with open(out, "rb") as f:
            image = f.read()
        check(not silent(image), "the image of %s is silent" % stream)
        return image

    def stream(self, name):
        return os.path.join(self.bin, "streams", name)

    def close(self):
        self.players.kill_all()
        self.sound.close()


def loops_gaplessly(case, player_name, stream_name):
    image = case.image(case.stream(stream_name))
    path = case.player(player_name)
    pid = case.players.start_first(path)
    capture = case.sound.capture(3 * seconds_of(len(image)) + 2)
    at = capture.find(image + image)
    check(at >= 0 and at % FRAME == 0,
          "the capture does not hold the %.2f s image twice in a row" % seconds_of(len(image)))
    case.players.toggle(path, pid)


def case_loop(case):
    loops_gaplessly(case, "e2e_player_short", "short.mp3")


def case_wav(case):
    # Played without conversion: the converter would find no frames in a WAVE file.
    loops_gaplessly(case, "e2e_player_wav", "short.wav")


def case_tiny(case):
    # A piece far shorter than the device's latency still loops without a gap.
    image = case.image(case.stream("tiny.wav"))
    path = case.player("e2e_player_tiny")
    pid = case.players.start_first(path)
    check(case.sound.capture(2.0).find(image * 20) >= 0,
          "the capture does not hold the 50 ms image twenty times in a row")
    case.players.toggle(path, pid)


def case_toggle(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    pid = case.players.start_first(path)
    check(os.getsid(pid) == pid, "the instance did not start a session of its own")
    for fd in range(3):
        target = os.readlink("/proc/%d/fd/%d" % (pid, fd))
        check(target == "/dev/null", "standard stream %d goes to %s" % (fd, target))
    check(plays_from(case.sound.capture(1.5), image), "the first start does not play the image")
    check(len(case.sound.streams()) == 1, "the player does not hold one playback stream")
    case.players.toggle(path, pid)
    check(not case.sound.streams(), "the stopped player's stream is still connected")
    check(silent(case.sound.capture(1.0)), "sound goes on after the stop")
    pid = case.players.start_first(path)
    check(plays_from(case.sound.capture(1.5), image), "the third start does not play again")
    case.players.toggle(path, pid)


def case_signals(case):
    image = case.image(case.stream("short.mp3"))
    path = case.player("e2e_player_short")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        pid = case.playing(path, image)
        os.kill(pid, sig)
        status = case.players.wait_exit(pid, 1.5)
        check(status == 0, "after %s the player's exit was %s" % (sig.name, status))
        check(silent(case.sound.capture(0.5)), "sound goes on after %s" % sig.name)


def case_two_paths(case):
    image = case.image(case.stream("short.mp3"))
    first = case.player("e2e_player_short", "a")
    second = case.player("e2e_player_short", "b")
    first_pid = case.players.start_first(first)
    second_pid = case.players.start_first(second)
    check(not silent(case.sound.capture(1.0)), "the two copies play nothing")
    case.players.toggle(first, first_pid)
    check(case.players.wait_exit(second_pid, 0) is None, "stopping one copy stopped the other")
    # Only the second copy plays now, so the capture is its samples alone.
    check(plays_from(case.sound.capture(1.5), image), "the other copy no longer plays its image")
    case.players.toggle(second, second_pid)


def case_converting(case):
    # Ten minutes of stream take seconds to convert; the stop comes long before.
    path = case.player("e2e_player_long")
    pid = case.players.start_first(path)
    time.sleep(0.3)
    check(case.players.wait_exit(pid, 0) is None, "the player ended on its own")
    check(not case.sound.streams(), "the player opened the device before its conversion ended")
    case.players.toggle(path, pid)
    check(silent(case.sound.capture(0.5)), "sound plays after the stop")


def case_no_frames(case):
    path = case.player("e2e_player_no_frames")
    pid = case.players.start_first(path)
    check(silent(case.sound.capture(1.0)), "a stream without frames made sound")
    check(not case.sound.streams(), "a stream without frames opened the device")
    check(case.players.wait_exit(pid, 0) is None, "the player ended on its own")
    case.players.toggle(path, pid)


def wine_can_run():
    """Wine's 32-bit loader starts only where the kernel runs 32-bit programs."""
    try:
        return subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


# An underrun of the device either has the sink play silence until the samples
# come again, or (Wine's own mixer, which keeps to the clock) drops the samples
# that were due meanwhile. Wine's 10-15 ms device buffers underrun now and then on
# a loaded machine, most of all at a cold start, and its mixer skips a frame or
# two now and then as it keeps to the clock; neither says anything of the player,
# and how often it happens follows the machine's load. So any number of such
# gaps and skips is tolerated, each at most so long, as long as most of the sound
# was heard. A changed, repeated or reordered frame is never tolerated, nor a gap
# or skip at the loop point.
UNDERRUN_LONGEST = 2.0  # seconds
BLOCK = RATE // 100  # frames by which the capture is found in the image after a skip


def loops_through(capture, image):
    """Follows the capture frame by frame through the image looped, allowing for
    underruns; returns them as (kind, image frame, frames), and fails unless the
    capture goes seamlessly a quarter second past the loop point."""
    frames = len(image) // FRAME
    doubled = image + image

    def locate(i, after):
        # The sound up to the next silence, at most a block; should another underrun
        # come within it, a shorter piece finds the place.
        end = i
        while end < min(i + BLOCK, count) and capture[end * FRAME:(end + 1) * FRAME] != silence:
            end += 1
        for length in (end - i, min(end - i, BLOCK // 16)):
            at = find_frame(doubled, capture[i * FRAME:(i + length) * FRAME], after * FRAME)
            if at >= 0:
                return at // FRAME
        return -1

    silence = bytes(FRAME)
    count = len(capture) // FRAME
    position = locate(0, 0)
    check(position >= 0, "the first sound is not the image's")
    loop_point = (position // frames + 1) * frames
    # Where the image begins or ends in silence, a gap and an underrun look alike:
    # none may come so near the loop point.
    lead, trail = silent_frames(image), silent_frames(image, True)

    def near_loop_point(frame):
        return frame < lead + BLOCK or frame >= frames - trail - BLOCK

    underruns = []
    i = heard = 0
    while i < count and position < loop_point + RATE // 4:
        played = capture[i * FRAME:(i + 1) * FRAME]
        expected = position % frames
        if played == image[expected * FRAME:(expected + 1) * FRAME]:
            i += 1
            position += 1
            heard += 1
            continue
        if near_loop_point(expected):
            raise SeamFailure("the loop point is not seamless (image frame %d)" % expected)
        if played == silence:
            start = i
            while i < count and capture[i * FRAME:(i + 1) * FRAME] == silence:
                i += 1
            underruns.append(("silence", expected, i - start))
            continue
        check(i + BLOCK <= count, "the capture ends in a frame the image does not hold")
        found = locate(i, expected)
        check(found > expected, "sample frame %d (%.3f s into the sound) is not the image's"
              % (i, i / RATE))
        if found >= frames:
            raise SeamFailure("frames repeated, or skipped across the loop point")
        underruns.append(("skip", expected, found - expected))
        position += found - expected
    check(position >= loop_point + RATE // 4,
          "the capture does not reach a quarter second past the loop point")
    check(all(n <= UNDERRUN_LONGEST * RATE for _, _, n in underruns) and 2 * heard >= i,
          "more than underruns explain: %s" % underruns)
    return underruns


# Sound captured beyond the image's length: the quarter second past the loop point that
# loops_through follows, and room for the silence of the underruns it tolerates, which a
# long image under Wine gathers by the second.
FOLLOW_MARGIN = 4.0  # seconds


def follows_loop(sound, image):
    """Captures the sound from its first sample on, through a loop point, and follows it
    with loops_through; gives the underruns."""
    capture = sound.capture_from_sound(seconds_of(len(image)) + FOLLOW_MARGIN, timeout=30)
    try:
        return loops_through(capture, image)
    except SeamFailure as e:
        # An underrun may fall on the loop point by chance, but a fault of the
        # player's comes back at the next one.
        print("at the first loop point: %s; listening to the next" % e)
        capture = sound.capture_from_sound(seconds_of(len(image)) + FOLLOW_MARGIN, timeout=5)
        return loops_through(capture, image)


def windows_build(case, preset="win32"):
    """The player of the Windows build of that preset, the stream it embeds and
    scripts/wine-run, with the Wine prefix made (once; later runs find it made) before
    anything is timed."""
    win32 = os.path.join(case.source, "build", preset)
    exe = os.path.join(win32, "app", "bgloop.exe")
    if not os.path.exists(exe):
        raise Skip("no Windows build (cmake --preset %s && cmake --build --preset %s)" %
                   (preset, preset))
    if not wine_can_run():
        raise Skip("this machine does not run 32-bit programs natively, and Wine under "
                   "emulation is too slow to play in real time")
    wine_run = os.path.join(case.source, "scripts", "wine-run")
    prepared = subprocess.run([wine_run, "--prepare"], env=case.sound.env, timeout=240)
    check(prepared.returncode == 0, "the Wine prefix could not be made")
    stream = None
    with open(os.path.join(win32, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("BGLOOP_STREAM:"):
                stream = line.split("=", 1)[1].strip()
    check(stream, "the Windows build names no BGLOOP_STREAM")
    return exe, stream, wine_run


def plays_under_wine(case, wine_run, exe, image):
    """Starts exe under Wine, follows its loop sample for sample, stops it by a second start."""
    first = case.players.launch([wine_run, exe])
    underruns = follows_loop(case.sound, image)
    code, took = case.players.run([wine_run, exe], timeout=30)
    check(code == 0, "the second start of %s exited with %d" % (exe, code))
    status = case.players.wait_exit(first.pid, 2.0)
    check(status == 0, "the first instance of %s exited with %s" % (exe, status))
    check(silent(case.sound.capture(0.5)), "sound goes on after the stop")
    print("%s looped through its loop point; underruns (kind, image frame, frames): %s; the "
          "stopping start took %.2f s" % (os.path.basename(exe), underruns, took))


def case_wine(case):
    exe, stream, wine_run = windows_build(case)
    plays_under_wine(case, wine_run, exe, case.image(stream))


def case_wine64(case):
    exe, stream, wine_run = windows_build(case, "win64")
    plays_under_wine(case, wine_run, exe, case.image(stream))


CASES = {
    "loop": case_loop,
    "wav": case_wav,
    "tiny": case_tiny,
    "toggle": case_toggle,
    "signals": case_signals,
    "two_paths": case_two_paths,
    "converting": case_converting,
    "no_frames": case_no_frames,
    "wine": case_wine,
    "wine64": case_wine64,
}


def run_cases(cases, *options):
    """main() for a script of further cases; `options` are the required command-line
    options of its own, whose values its cases find in case.args."""
    CASES.update(cases)
    return main(options)


def main(options=()):
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    # Detached players become our children, so their exit codes reach us.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("SKIP: cannot become the subreaper of the detached players")
        return SKIP
    root = tempfile.mkdtemp(prefix="bgloop-e2e-")
    case = None
    try:
        case = Case(args, root)
        CASES[args.case](case)
        print("PASS: " + args.case)
        return 0
    except Skip as e:
        print("SKIP: " + str(e))
        return SKIP
    except Failure as e:
        print("FAIL: " + str(e))
        return 1
    finally:
        if case:
            case.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
