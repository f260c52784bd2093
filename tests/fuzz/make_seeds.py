#!/usr/bin/env python3
"""make_seeds.py OUTDIR STREAM...: seed corpora for the fuzz targets.

OUTDIR/convert gets the start and a stretch from the middle of each stream (the
middle one begins in mid-reservoir); OUTDIR/decoder_feed gets the same bytes as
feed scripts (see decoder_feed.cpp) with varied piece sizes and empty feeds.
OUTDIR/riff_reader gets small WAVE images, OUTDIR/single_instance stop requests,
OUTDIR/pe_resources small Windows executables without resources.
OUTDIR/loop_tags gets streams behind ID3v2 tags of each version or before an APEv2
tag, all with loop tags, and WAVE images with a smpl chunk; OUTDIR/gapless the first
frames of the streams behind their run's frame count.
"""
import os
import struct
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


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def wave(channels, samples, extra=b""):
    fmt = struct.pack("<HHIIHH", 1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16)
    body = b"WAVE" + chunk(b"fmt ", fmt) + extra + chunk(b"data", samples)
    return chunk(b"RIFF", body)


def riff_seeds():
    info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"tune\0") + chunk(b"ISFT", b"bgloop"))
    return {
        "stereo.wav": wave(2, bytes(range(256)) * 4),
        "mono_list.wav": wave(1, bytes(range(100)), info),
        "odd_chunk.wav": wave(2, b"\1\2\3", chunk(b"junk", b"\x55" * 7)),
    }


def request_seeds():
    seeds = {}
    for name, path in (("short", b"/usr/bin/bgloop"), ("long", b"/opt/" + b"x" * 300)):
        message = b"STOP" + struct.pack("<I", len(path)) + path
        seeds["request_" + name] = bytes([0, len(path) & 0xFF]) + message + path[:255]
    return seeds


def executable(plus, sections):
    """A PE32 (i386) or PE32+ (x86-64) image: headers in the first 0x200 bytes, then
    the raw data of each (name, virtual size, raw size) section, zero filled."""
    optional_size = 240 if plus else 224
    table = 0x40 + 24 + optional_size
    raw, rva, headers = 0x200, 0x1000, b""
    for name, virtual_size, raw_size in sections:
        headers += struct.pack("<8sIIIIIIHHI", name, virtual_size, rva, raw_size,
                               raw if raw_size else 0, 0, 0, 0, 0, 0x40000040)
        raw += raw_size
        rva += (virtual_size + 0xFFF) // 0x1000 * 0x1000
    image = bytearray(raw)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    struct.pack_into("<4sHHIIIHH", image, 0x40, b"PE\0\0", 0x8664 if plus else 0x14C,
                     len(sections), 0, 0, 0, optional_size, 0x22)
    optional = 0x40 + 24
    struct.pack_into("<H", image, optional, 0x20B if plus else 0x10B)
    struct.pack_into("<II", image, optional + 32, 0x1000, 0x200)
    struct.pack_into("<II", image, optional + 56, rva, 0x200)
    struct.pack_into("<I", image, optional + (108 if plus else 92), 16)
    image[table:table + len(headers)] = headers
    return bytes(image)


def executable_seeds():
    return {
        "pe32.exe": executable(False, [(b".text", 0x30, 0x200), (b".bss", 0x2000, 0),
                                       (b".reloc", 0x10, 0x200)]),
        "pe32plus.exe": executable(True, [(b".text", 0x300, 0x400)]),
    }


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3_tag(version, frames, flags=0):
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(frames)) + frames


def user_text(version, name, value, encoding=0):
    if encoding == 1:
        body = b"\1" + (name + "\0").encode("utf-16") + value.encode("utf-16")
    else:
        body = bytes([encoding]) + name.encode() + b"\0" + value.encode()
    if version == 2:
        return b"TXX" + len(body).to_bytes(3, "big") + body
    size = syncsafe(len(body)) if version == 4 else struct.pack(">I", len(body))
    return b"TXXX" + size + b"\0\0" + body


def ape_tag(items):
    body = b"".join(struct.pack("<II", len(v), 0) + k + b"\0" + v for k, v in items)
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), 0) + b"\0" * 8
    return body + footer


def loop_tag_seeds(stream):
    head = stream[:1500]
    seeds = {}
    for version, encoding in ((2, 0), (3, 1), (4, 3)):
        frames = (user_text(version, "LOOPSTART", "1000", encoding) +
                  user_text(version, "LOOPLENGTH", "50000", encoding) +
                  user_text(version, "LOOPEND", "51000", encoding))
        seeds[f"id3v2.{version}"] = id3_tag(version, frames + b"\0" * 16) + head
    seeds["ape"] = head + ape_tag([(b"LOOPSTART", b"10"), (b"LoopEnd", b"20000")]) + b"TAG" + b"\0" * 125
    smpl = struct.pack("<9I", 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 10, 99, 0, 0)
    seeds["smpl.wav"] = wave(2, bytes(400), chunk(b"smpl", smpl))
    return seeds


def main():
    outdir = sys.argv[1]
    for sub in ("convert", "decoder_feed", "riff_reader", "single_instance", "pe_resources",
                "loop_tags", "gapless"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    for sub, seeds in (("riff_reader", riff_seeds()), ("single_instance", request_seeds()),
                       ("pe_resources", executable_seeds())):
        for name, data in seeds.items():
            with open(os.path.join(outdir, sub, name), "wb") as f:
                f.write(data)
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
        with open(os.path.join(outdir, "gapless", name), "wb") as f:
            f.write(struct.pack("<I", len(data) // 400)[:3] + data[:2000])
    if len(sys.argv) > 2:
        data = open(sys.argv[2], "rb").read()
        for name, seed in loop_tag_seeds(data).items():
            with open(os.path.join(outdir, "loop_tags", name), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
