#!/usr/bin/env python3
"""Predicted samples made by independent encoders, for the predictor tests.

usage: oracle_samples.py OUTDIR

Writes, for each case, NAME.coded (the coded data as a PDF stream would hold
it) and NAME.raw (the samples), and one line per case to OUTDIR/cases.txt:

    NAME CODEC PREDICTOR COLORS BITS COLUMNS TAGS

CODEC is flate or lzw; TAGS the PNG row tags the encoder chose (- for TIFF).

PNG cases: Pillow's PNG writer (its IDAT data, filtered rows chosen per row).
TIFF cases: an uncompressed big-endian TIFF written here, then libtiff's
tiffcp -c lzw:2 or -c zip:2 (horizontal differencing), its one strip taken.
"""
import os
import random
import struct
import subprocess
import sys
import zlib
from io import BytesIO

from PIL import Image, ImageDraw

OUT = sys.argv[1]
rng = random.Random(26)
cases = []


def picture(mode, size):
    """Smooth shading with shapes and some noise: every filter has its rows."""
    w, h = size
    im = Image.new("RGB", size)
    px = im.load()
    for y in range(h):
        for x in range(w):
            noise = rng.randrange(40) if (x // 5 + y // 3) % 4 == 0 else 0
            px[x, y] = ((x * 255 // max(w - 1, 1) + noise) % 256, (y * 255 // max(h - 1, 1)) % 256,
                        ((x * y) // 7 + noise) % 256)
    draw = ImageDraw.Draw(im)
    for _ in range(5):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        draw.ellipse([x0, y0, x0 + w // 3, y0 + h // 3],
                     fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    if mode == "RGBA":
        im = im.convert("RGBA")
        im.putalpha(im.convert("L").point(lambda v: 255 - v))
        return im
    if mode == "LA":
        g = im.convert("L")
        out = Image.merge("LA", (g, g.point(lambda v: (v * 3) % 256)))
        return out
    return im.convert(mode)


def idat(png):
    pos, data, bits = 8, b"", None
    while pos < len(png):
        n, = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        if kind == b"IHDR":
            bits = png[pos + 16]
        if kind == b"IDAT":
            data += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    return data, bits


def pack(values, bits, columns):
    """Samples of `bits` bits into rows, most significant first, rows padded."""
    rows = [values[i:i + columns] for i in range(0, len(values), columns)]
    out = bytearray()
    for row in rows:
        acc, n = 0, 0
        for v in row:
            acc = (acc << bits) | v
            n += bits
            if n == 8:
                out.append(acc)
                acc, n = 0, 0
        if n:
            out.append(acc << (8 - n))
    return bytes(out)


def tags(coded, row_bytes):
    data = zlib.decompress(coded)
    return sorted({data[i] for i in range(0, len(data), row_bytes + 1)})


def put(name, codec, predictor, colors, bits, columns, coded, raw, row_tags):
    with open(os.path.join(OUT, name + ".coded"), "wb") as f:
        f.write(coded)
    with open(os.path.join(OUT, name + ".raw"), "wb") as f:
        f.write(raw)
    cases.append("%s %s %d %d %d %d %s" % (name, codec, predictor, colors, bits, columns,
                                           ",".join(map(str, row_tags)) if row_tags else "-"))


# PNG through Pillow: every bit depth it writes, rows with padding bits.
for mode, colors, bits, width in [("1", 1, 1, 37), ("P2", 1, 2, 37), ("P4", 1, 4, 37),
                                  ("L", 1, 8, 61), ("LA", 2, 8, 45), ("RGB", 3, 8, 53),
                                  ("RGBA", 4, 8, 40), ("I;16", 1, 16, 47)]:
    height = 31
    if mode.startswith("P"):
        im = picture("L", (width, height)).quantize(colors=1 << bits)
        b = BytesIO()
        im.save(b, "PNG", bits=bits)
        raw = pack(list(im.getdata()), bits, width)
    elif mode == "I;16":
        g = picture("L", (width, height))
        im = Image.new("I;16", (width, height))
        im.putdata([(v * 257 + (i % 97)) & 0xFFFF for i, v in enumerate(g.getdata())])
        b = BytesIO()
        im.save(b, "PNG")
        raw = im.tobytes("raw", "I;16B")
    else:
        im = picture(mode, (width, height))
        b = BytesIO()
        im.save(b, "PNG")
        raw = im.tobytes()
    coded, written_bits = idat(b.getvalue())
    if written_bits != bits:
        sys.exit("Pillow wrote %s with %d bits, not %d" % (mode, written_bits, bits))
    row_bytes = (colors * bits * width + 7) // 8
    put("png-" + mode.replace(";", ""), "flate", 15, colors, bits, width, coded, raw,
        tags(coded, row_bytes))


def tiff(samples, width, height, spp, bits):
    """An uncompressed big-endian TIFF with one strip."""
    entries = []

    def entry(tag, kind, count, value):
        entries.append((tag, kind, count, value))

    photometric = 2 if spp == 3 else 1
    data_offset = 8
    ifd_offset = data_offset + len(samples)
    ifd_offset += ifd_offset % 2
    extra = ifd_offset + 2 + 12 * 11 + 4
    bits_value = bits if spp == 1 else extra
    entry(256, 4, 1, width)
    entry(257, 4, 1, height)
    entry(258, 3, spp, bits_value)
    entry(259, 3, 1, 1)
    entry(262, 3, 1, photometric)
    entry(273, 4, 1, data_offset)
    entry(277, 3, 1, spp)
    entry(278, 4, 1, height)
    entry(279, 4, 1, len(samples))
    entry(284, 3, 1, 1)
    entry(339, 3, 1, 1)
    out = bytearray(b"MM\x00\x2a" + struct.pack(">I", ifd_offset))
    out += samples
    out += b"\x00" * (ifd_offset - len(out))
    out += struct.pack(">H", len(entries))
    for tag, kind, count, value in entries:
        if kind == 3 and count == 1:
            out += struct.pack(">HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack(">HHII", tag, kind, count, value)
    out += b"\x00\x00\x00\x00"
    if spp != 1:
        out += struct.pack(">" + "H" * spp, *([bits] * spp))
    return bytes(out)


def strip(path):
    data = open(path, "rb").read()
    order = ">" if data[:2] == b"MM" else "<"
    ifd, = struct.unpack(order + "I", data[4:8])
    n, = struct.unpack(order + "H", data[ifd:ifd + 2])
    fields = {}
    for i in range(n):
        tag, kind, count, value = struct.unpack(order + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if kind == 3 and count == 1:
            value = value >> 16 if order == ">" else value & 0xFFFF
        fields[tag] = (count, value)
    if fields[273][0] != 1:
        sys.exit("tiffcp wrote more than one strip")
    offset, length = fields[273][1], fields[279][1]
    return data[offset:offset + length], fields.get(317, (1, 1))[1]


# TIFF predictor 2 through libtiff: 8 and 16 bits, one and three samples.
for spp, bits, width in [(1, 8, 67), (3, 8, 50), (1, 16, 41), (3, 16, 33)]:
    height = 23
    g = picture("RGB" if spp == 3 else "L", (width, height)).tobytes()
    if bits == 16:
        raw = b"".join(struct.pack(">H", (v * 257 + (i * 31) % 250) & 0xFFFF) for i, v in enumerate(g))
    else:
        raw = g
    source = os.path.join(OUT, "source.tif")
    with open(source, "wb") as f:
        f.write(tiff(raw, width, height, spp, bits))
    for codec, scheme in (("lzw", "lzw:2"), ("flate", "zip:2")):
        made = os.path.join(OUT, "made.tif")
        subprocess.run(["tiffcp", "-B", "-c", scheme, "-r", str(height), source, made], check=True)
        coded, predictor = strip(made)
        if predictor != 2:
            sys.exit("tiffcp did not difference (predictor %d)" % predictor)
        put("tiff-%s-%dx%d" % (codec, spp, bits), codec, 2, spp, bits, width, coded, raw, None)

with open(os.path.join(OUT, "cases.txt"), "w") as f:
    f.write("\n".join(cases) + "\n")
