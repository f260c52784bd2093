#!/usr/bin/env python3
"""make_seeds.py OUTDIR STREAM...: seed corpora for the fuzz targets.

OUTDIR/convert gets the start and a stretch from the middle of each stream (the
middle one begins in mid-reservoir); OUTDIR/decoder_feed gets the same bytes as
feed scripts (see decoder_feed.cpp) with varied piece sizes and empty feeds.
"""
import os
import sys

SEED_BYTES = 6000
PIECES = [32, 1, 3, 200, 0, 0xF1, 17, 0, 0, 64]  # control bytes, cycled


def feed_script(stream):
    out = bytearray()
    at = 0
    i = 0
    while at < len(stream):
        c = PIECES[i % len(PIECES)]
        i += 1
        n = (c - 0xEF) * 256 if c >= 0xF0 else c
        out.append(c)
        out += stream[at:at + n]
        at += n
    return bytes(out + b"\0" * 4)


def main():
    outdir = sys.argv[1]
    for sub in ("convert", "decoder_feed"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    for path in sys.argv[2:]:
        data = open(path, "rb").read()
        name = os.path.basename(path)
        mid = len(data) // 2
        for tag, piece in (("start", data[:SEED_BYTES]), ("middle", data[mid:mid + SEED_BYTES])):
            if not piece:
                continue
            with open(os.path.join(outdir, "convert", f"{name}.{tag}"), "wb") as f:
                f.write(piece)
            with open(os.path.join(outdir, "decoder_feed", f"{name}.{tag}"), "wb") as f:
                f.write(feed_script(piece))


if __name__ == "__main__":
    main()
