#!/usr/bin/env python3
"""Loop tags written by a tagger of others: mid3v2 (python3-mutagen) puts LOOPSTART and
LOOPLENGTH user text frames in a version 2.4 tag of a generated stream, and mutagen,
the interpreter mid3v2 runs on, rewrites it as a version 2.3 tag with LOOPEND added in
UTF-16. mp3wav must report the same loop for both and, with --loop-points, write the
intro and one loop marked by a smpl chunk. Exit 77 (skipped) without mid3v2."""
import argparse
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

RATE = 44100
START, LENGTH = 44100, 66150  # 1 s of intro, a loop of 1.5 s
POINTS = ("mp3wav: loop points from sample frame 44100 to 110250 (1.000 s to 2.500 s)"
          ": the intro plays once, then the loop repeats")


def mp3wav(tool, *args):
    run = subprocess.run([tool, *args], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"mp3wav {' '.join(args)} failed: {run.stderr}")
    return run.stderr


def smpl_loop(wave):
    """The first loop of the smpl chunk (start, inclusive end) and the data's length."""
    at, loop, data = 12, None, None
    while at + 8 <= len(wave):
        tag, size = wave[at:at + 4], struct.unpack_from("<I", wave, at + 4)[0]
        if tag == b"data":
            data = size
        if tag == b"smpl":
            loop = struct.unpack_from("<II", wave, at + 8 + 36 + 8)
        at += 8 + size + (size & 1)
    return loop, data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--streamgen", required=True)
    parser.add_argument("--mp3wav", required=True)
    args = parser.parse_args()
    tagger = shutil.which("mid3v2")
    if not tagger:
        print("mid3v2 not installed (python3-mutagen): skipped")
        return 77
    interpreter = Path(tagger).read_text().splitlines()[0][2:].split()
    with tempfile.TemporaryDirectory() as scratch:
        d = Path(scratch)
        tune = d / "tune.mp3"
        subprocess.run([args.streamgen, tune, str(RATE), "2", "128", "3", "music", "info"],
                       check=True)
        v24, v23 = d / "v24.mp3", d / "v23.mp3"
        shutil.copy(tune, v24)
        subprocess.run([tagger, "--TXXX", f"LOOPSTART:{START}", "--TXXX",
                        f"LOOPLENGTH:{LENGTH}", v24], check=True)
        shutil.copy(v24, v23)
        subprocess.run([*interpreter, "-c",
                        "import sys\n"
                        "from mutagen.id3 import ID3, TXXX\n"
                        "tag = ID3(sys.argv[1])\n"
                        f"tag.add(TXXX(encoding=1, desc='LoopEnd', text=['{START + LENGTH}']))\n"
                        "tag.save(v2_version=3)\n", v23], check=True)
        for path, version in ((v24, 4), (v23, 3)):
            head = path.read_bytes()[:4]
            if head != b"ID3" + bytes([version]):
                sys.exit(f"{path.name}: the tagger wrote {head!r}, not a version 2.{version} tag")
            report = mp3wav(args.mp3wav, "--loop-points", "--check", str(path))
            if POINTS not in report.splitlines():
                sys.exit(f"{path.name}: the loop was not found:\n{report}")
        out = d / "loop.wav"
        mp3wav(args.mp3wav, "--loop-points", str(v23), str(out))
        loop, data = smpl_loop(out.read_bytes())
        if loop != (START, START + LENGTH - 1) or data != (START + LENGTH) * 4:
            sys.exit(f"loop.wav: smpl loop {loop}, {data} data bytes")
        print(f"mid3v2 version 2.4 and mutagen version 2.3 tags: loop {START} to {START + LENGTH}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
