#!/usr/bin/env python3
"""Seed corpora for the fuzz targets.

usage: seeds.py TARGET OUTDIR TOOL FIXTURES

Writes a few dozen small, valid inputs for TARGET into OUTDIR: fixture files,
files made by the oracle libraries (Pillow, zlib, base64), and what our own
tool TOOL encodes. Each target's input layout (its leading option bytes) is
followed, so the seeds reach the decoders' deep paths at once.
"""
import base64
import glob
import os
import random
import struct
import subprocess
import sys
import zlib

TARGET, OUT, TOOL, FIXTURES = sys.argv[1:5]
os.makedirs(OUT, exist_ok=True)
rng = random.Random(1)
count = 0


def put(data, name=None):
    global count
    count += 1
    with open(os.path.join(OUT, name or "seed-%03d" % count), "wb") as f:
        f.write(data)


def tool(*args, data=b""):
    try:
        return subprocess.run([TOOL, *args], input=data, capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None


def text_sample():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "samples", "text.txt"), "rb") as f:
        return f.read()


def pictures():
    """A few small Pillow images: bilevel, grey, colour."""
    from PIL import Image, ImageDraw
    result = []
    for size in [(17, 9), (64, 40), (200, 120)]:
        im = Image.new("L", size, 255)
        draw = ImageDraw.Draw(im)
        for _ in range(6):
            x0, y0 = rng.randrange(size[0]), rng.randrange(size[1])
            draw.ellipse([x0, y0, x0 + size[0] // 3, y0 + size[1] // 3], fill=rng.randrange(256))
        draw.text((2, 2), "ombrel", fill=0)
        result.append(im)
    return result


def tiff_strips(path):
    """The raw strips of a little-endian or big-endian TIFF."""
    data = open(path, "rb").read()
    e = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack_from(e + "I", data, 4)
    (n,) = struct.unpack_from(e + "H", data, ifd)
    tags = {}
    for i in range(n):
        tag, typ, cnt, val = struct.unpack_from(e + "HHII", data, ifd + 2 + 12 * i)
        if tag not in (273, 279) or typ not in (3, 4):
            continue
        if typ == 3 and cnt == 1:
            val = val & 0xFFFF if e == "<" else val >> 16
        size = 2 if typ == 3 else 4
        fmt = e + ("H" if size == 2 else "I") * cnt
        if cnt == 1:
            tags[tag] = [val]
        elif size * cnt <= 4:  # the values stand in the entry itself
            tags[tag] = list(struct.unpack_from(fmt, data, ifd + 2 + 12 * i + 8))
        else:
            tags[tag] = list(struct.unpack_from(fmt, data, val))
    return [data[o:o + c] for o, c in zip(tags.get(273, []), tags.get(279, []))]


if TARGET.startswith("jbig2"):
    here = os.path.dirname(os.path.abspath(__file__))
    tmp = OUT + ".split"
    files = glob.glob(os.path.join(FIXTURES, "jbig2", "*.jbig2"))
    files += glob.glob(os.path.join(FIXTURES, "jbig2", "*.jb2"))
    subprocess.run([sys.executable, os.path.join(here, "jbig2", "make_seeds.py"), tmp, *files],
                   check=True)
    part = "codec" if TARGET == "jbig2_codec_fuzz" else "decode"
    for path in glob.glob(os.path.join(tmp, part, "*")):
        put(open(path, "rb").read(), os.path.basename(path))
elif TARGET == "symbols_encode_fuzz":
    # Pieces of the 300-dpi text page and of the dithered page: a schedule
    # byte, the width (two bytes) and the rows (1 = black).
    from PIL import Image, ImageOps
    for name, boxes in (("text-page.png", [(200, 300, 456, 400), (240, 1000, 740, 1120)]),
                        ("dithered-page.png", [(500, 500, 628, 564)])):
        path = os.path.join(FIXTURES, "jbig2", name)
        if not os.path.exists(path):
            continue
        page = Image.open(path).convert("1", dither=0)
        for box in boxes:
            piece = ImageOps.invert(page.crop(box).convert("L")).convert("1", dither=0)
            width = piece.size[0]
            put(bytes([rng.randrange(256), (width - 1) >> 8, (width - 1) & 0xFF]) + piece.tobytes())
elif TARGET == "fuzz_jbig1":
    for im in pictures():
        pbm = OUT + ".pbm"
        im.convert("1").save(pbm)
        jbg = OUT + ".jbg"
        if subprocess.run(["pbmtojbg", pbm, jbg], capture_output=True).returncode == 0:
            put(b"\x00" + open(jbg, "rb").read())
            put(b"\x81" + open(jbg, "rb").read())
        os.remove(pbm)
        if os.path.exists(jbg):
            os.remove(jbg)
elif TARGET == "ccitt_decode_fuzz":
    # Four option bytes (coding, flags, width), then the data.
    for path in glob.glob(os.path.join(FIXTURES, "ccitt", "*.tiff")):
        for strip in tiff_strips(path)[:2]:
            for option in (b"\x00\x00\x90\x01", b"\x01\x80\x90\x01", b"\x02\x01\x90\x01"):
                put(option + strip)
elif TARGET == "fuzz_bmp":
    from io import BytesIO
    for im in pictures():
        for mode in ("1", "L", "P", "RGB"):
            b = BytesIO()
            im.convert(mode).save(b, "BMP")
            put(b.getvalue())
elif TARGET == "fuzz_dct_decode":
    from io import BytesIO
    for path in glob.glob(os.path.join(FIXTURES, "jpeg", "*.jpg")):
        data = open(path, "rb").read()
        if len(data) < 200000:
            for op in range(4):
                put(bytes([op]) + data)
    for im in pictures():
        b = BytesIO()
        im.convert("RGB").save(b, "JPEG", quality=80)
        put(b"\x00" + b.getvalue())
elif TARGET == "jpeg2000_fuzz":
    for path in glob.glob(os.path.join(FIXTURES, "jpeg2000", "*.jp[2f]")):
        data = open(path, "rb").read()
        if len(data) < 300000:
            put(data, os.path.basename(path))
elif TARGET == "flate_inflate_fuzzer":
    text = text_sample()
    for level in (0, 1, 6, 9):
        put(zlib.compress(text, level))
    put(zlib.compress(bytes(rng.randrange(4) for _ in range(5000))))
elif TARGET == "flate_engines_fuzzer":
    # Two bytes of mode and cut, then a zlib stream (for the checksum mode,
    # its header, then the raw deflate data).
    text = text_sample()
    streams = [zlib.compress(text, level) for level in (0, 1, 6, 9)]
    streams.append(zlib.compress(bytes(rng.randrange(4) for _ in range(5000))))
    streams.append(zlib.compress(bytes(rng.randrange(256) for _ in range(40000)), 6))
    c = zlib.compressobj(6, zlib.DEFLATED, 10)
    streams.append(c.compress(text) + c.flush())
    c = zlib.compressobj(6, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    streams.append(c.compress(text[:20000]) + c.flush())
    for number, packed in enumerate(streams):
        for mode in (0, 1, 2, 5, 8, 9):
            put(bytes([mode, 96 + number * 13]) + packed)
elif TARGET == "lzw_decode_fuzzer":
    text = text_sample()
    for data in (text, bytes(rng.randrange(3) for _ in range(4000)), bytes(range(256)) * 8):
        coded = tool("encode", "lzw", data=data)
        if coded:
            put(coded)
elif TARGET == "predictor_fuzz":
    # Four option bytes (predictor, colours, bits, columns), then rows: PNG
    # rows as Pillow writes them, and plain pictures.
    from io import BytesIO
    for im in pictures():
        for mode, colors in (("L", 1), ("RGB", 3)):
            small = im.convert(mode).crop((0, 0, min(im.size[0], 200), min(im.size[1], 40)))
            b = BytesIO()
            small.save(b, "PNG")
            png, pos, data = b.getvalue(), 8, b""
            while pos < len(png):
                n = struct.unpack(">I", png[pos:pos + 4])[0]
                if png[pos + 4:pos + 8] == b"IDAT":
                    data += png[pos + 8:pos + 8 + n]
                pos += 12 + n
            columns = small.size[0] - 1
            put(bytes([7, colors - 1, 3, columns % 256]) + zlib.decompress(data))
            put(bytes([1, colors - 1, 3, columns % 256]) + small.tobytes())
elif TARGET == "fuzz_text_filters":
    text = text_sample()
    put(base64.a85encode(text, adobe=True))
    put(text.hex().encode() + b">")
    for filt in ("rl", "ahx", "a85"):
        coded = tool("encode", filt, data=text[:3000])
        if coded:
            put(coded)
    put(text[:2000])
elif TARGET == "pdf_dictionary_fuzz":
    for revision, bits in (("2", "40"), ("3", "128"), ("4", "128"), ("6", "256")):
        made = tool("pdf-new-encryption", "--revision", revision, "--key-length", bits,
                    "--user-password", "", "--owner-password", "owner",
                    "--permissions", "-4", "--id", "0123456789abcdeffedcba9876543210")
        if made:
            put(made.split(b"\n")[0])
    put(b"7 0 obj\n<< /Filter /Standard /V 4 /R 4 /Length 128 /P -1028 /CF << /StdCF << "
        b"/CFM /AESV2 /AuthEvent /DocOpen /Length 16 >> >> /StmF /StdCF /StrF /StdCF "
        b"/O <" + b"41" * 32 + b"> /U (" + b"\\(x\\)" * 8 + b"\\101" * 8 + b") >>\nendobj\n")
else:
    put(text_sample())
