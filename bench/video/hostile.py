#!/usr/bin/env python3
"""Writes camera videos shaped as a hostile camera may deliver them, for measuring by hand what
the program takes on them (with /usr/bin/time -v):

  hostile.py slices   CLIP OUT MB   the first key picture of CLIP, then 6-byte slices that all
                                    continue it (first_mb_in_slice not 0) up to MB megabytes
  hostile.py pictures CLIP OUT MB   the same key picture, then pictures of one 7-byte slice
                                    each, 40 ms apart, up to MB megabytes

CLIP is any .264 of the camera simulator (build/camsim --generate ...): only its parameter sets
and first key slice are taken. The files are written in pieces: memory stays small.
"""
import struct
import sys


def blocks(data):
    """(tag, time, flags, payload) of each block after the 16-byte file header."""
    pos = 16
    while pos + 16 <= len(data):
        tag = data[pos:pos + 4]
        length, time, flags = struct.unpack_from("<III", data, pos + 4)
        if tag not in (b"HXVF", b"HXAF") or pos + 16 + length > len(data):
            return
        yield tag, time, flags, data[pos + 16:pos + 16 + length]
        pos += 16 + length


def nal_type(payload):
    i = 3 if payload[2] == 1 else 4
    return payload[i] & 0x1F


def block(time, key, nal):
    return b"HXVF" + struct.pack("<III", len(nal), time, 1 if key else 0) + nal


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("slices", "pictures"):
        sys.exit(__doc__)
    kind, clip, out, megabytes = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    data = open(clip, "rb").read()
    head = []
    for tag, _, _, payload in blocks(data):
        if tag != b"HXVF":
            continue
        head.append(payload)
        if nal_type(payload) == 5:
            break
    width, height = struct.unpack_from("<II", data, 4)
    limit = megabytes * 1024 * 1024
    with open(out, "wb") as f:
        f.write(data[:4] + struct.pack("<III", width, height, 0))
        for payload in head:
            f.write(block(0, True, payload))
        written = f.tell()
        if kind == "slices":
            piece = block(0, True, b"\0\0\1\x41\x20\x02") * 50000
        else:
            piece = None
        picture = 1
        while written < limit:
            if piece is None:
                chunk = b"".join(
                    block((picture + k) * 40, False, b"\0\0\0\1\x41\x9a\x02") for k in range(50000))
                picture += 50000
            else:
                chunk = piece
            f.write(chunk)
            written += len(chunk)
    print(f"{out}: {written} bytes")


if __name__ == "__main__":
    main()
