#!/usr/bin/env python3
"""The library on the real sound path, with the server and captures of e2e.py.

calls: library_calls (GoogleTest) under the server; no_device: the same without any
server, where playing must say there is no device; example, example_wine and
example_wine64: the example program (of the Linux, the 32-bit and the 64-bit Windows
build) plays the 4 s stream looped (followed frame by frame through its loop point),
answers its keys for the position, a pause and the volume, ends at Enter at once, and
silence follows.

Usage: library.py CASE --bin E2E_BUILD_DIR --source SOURCE_DIR --calls LIBRARY_CALLS
       --example PLAY_FILE
Exit code 0 passed, 1 failed, 77 skipped.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import check  # noqa: E402


def run_calls(calls, env, tests, what):
    result = subprocess.run([calls, "--gtest_filter=" + tests], env=env, capture_output=True,
                            text=True, timeout=120)
    print(result.stdout)
    check(result.returncode == 0, "library_calls failed " + what)
    check("[  SKIPPED ]" not in result.stdout, "library_calls skipped tests " + what)


def case_calls(case):
    run_calls(case.args.calls, case.sound.env, "Library.*", "with a sound server")


def case_no_device(case):
    env = dict(case.sound.env, PULSE_SERVER="unix:" + os.path.join(case.root, "no-server"),
               BGLOOP_TEST_NO_DEVICE="1")
    run_calls(case.args.calls, env, "LibraryWithoutDevice.*", "without a device")


def plays_until_enter(case, command, keys=False, env=None):
    """Follows command's loop of the 4 s stream (under env, else the sound server's), then
    ends it with Enter; with keys, the example's keys go before. Gives what it wrote on
    standard error."""
    image = case.image(case.stream("medium.mp3"))
    program = subprocess.Popen(command + [case.stream("medium.mp3")], env=env or case.sound.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    case.players.running.add(program.pid)
    try:
        underruns = e2e.follows_loop(case.sound, image)
        begin = time.monotonic()
        # The example's keys: the position, a pause with the position, a resume, the
        # volume down.
        out, err = program.communicate(b"?\np\n?\np\n-\n\n" if keys else b"\n", timeout=10)
        took = time.monotonic() - begin
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        case.players.running.discard(program.pid)
    check(program.returncode == 0, "the example exited with %d: %s" %
          (program.returncode, err.decode(errors="replace").strip()))
    check(b"press Enter" in out, "the example did not say it plays")
    told = out.decode().replace("\r", "").split("\n")
    check(not keys or (len([t for t in told if t.startswith("at ")]) == 2 and
                       told[2].endswith(", paused") and "volume 0.9" in told),
          "the example's keys gave: %s" % told)
    check(e2e.silent(case.sound.capture(0.5)), "sound goes on after the example ended")
    print("looped through the loop point (underruns: %s); Enter ended it in %.2f s" %
          (underruns, took))
    return err.decode(errors="replace")


def case_example(case):
    plays_until_enter(case, [case.args.example], keys=True)


def example_under_wine(case, preset):
    exe, _, wine_run = e2e.windows_build(case, preset)
    plays_until_enter(case, [wine_run, os.path.join(os.path.dirname(os.path.dirname(exe)),
                                                    "examples", "play_file.exe")], keys=True)


def case_example_wine(case):
    example_under_wine(case, "win32")


def case_example_wine64(case):
    example_under_wine(case, "win64")


CASES = {
    "calls": case_calls,
    "no_device": case_no_device,
    "example": case_example,
    "example_wine": case_example_wine,
    "example_wine64": case_example_wine64,
}

if __name__ == "__main__":
    # The programs under test.
    sys.exit(e2e.run_cases(CASES, "--calls", "--example"))
