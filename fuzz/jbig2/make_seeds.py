#!/usr/bin/env python3
"""Seed corpora for the JBIG2 fuzz targets, from full JBIG2 files.

usage: make_seeds.py OUTDIR FILE...

OUTDIR/codec gets each file behind the split byte of jbig2_codec_fuzz;
OUTDIR/decode gets each sequential file as an embedded stream, its segments
of page 0 (the globals) first, behind the three header bytes of
jbig2_decode_fuzz.
"""
import os
import struct
import sys

MAGIC = b"\x97JB2\r\n\x1a\n"


def segments(data, pos):
    """Yields (header+data bytes, page association) of a sequential file."""
    while pos + 11 <= len(data):
        start = pos
        number, flags = struct.unpack_from(">IB", data, pos)
        pos += 5
        count = data[pos] >> 5
        if count == 7:
            count = struct.unpack_from(">I", data, pos)[0] & 0x1FFFFFFF
            pos += 4 + (count + 8) // 8
        else:
            pos += 1
        size = 1 if number <= 256 else 2 if number <= 65536 else 4
        pos += count * size
        if flags & 0x40:
            page = struct.unpack_from(">I", data, pos)[0]
            pos += 4
        else:
            page = data[pos]
            pos += 1
        length = struct.unpack_from(">I", data, pos)[0]
        pos += 4
        if length == 0xFFFFFFFF:
            return
        pos += length
        yield data[start:pos], page


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "codec"), exist_ok=True)
    os.makedirs(os.path.join(out, "decode"), exist_ok=True)
    for path in sys.argv[2:]:
        data = open(path, "rb").read()
        if os.path.getsize(path) > 20000:
            continue
        name = os.path.basename(path)
        with open(os.path.join(out, "codec", name), "wb") as f:
            f.write(bytes([len(data) // 2 % 127]) + data)
        if not data.startswith(MAGIC) or not data[8] & 1:
            continue
        start = 13 if not data[8] & 2 else 9
        globals_part, page_part = b"", b""
        for seg, page in segments(data, start):
            if page == 0:
                globals_part += seg
            else:
                page_part += seg
        if len(globals_part) > 65535:
            continue
        with open(os.path.join(out, "decode", name), "wb") as f:
            f.write(struct.pack(">H", len(globals_part)) + b"\x00" + globals_part + page_part)


if __name__ == "__main__":
    main()
