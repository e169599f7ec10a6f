"""Expected output of our JPEG 2000 decoder, made by other programs.

  opj_oracle.py opj FILE TMPDIR   decode FILE with opj_decompress
  opj_oracle.py ref PICTURE       read a reference picture with Pillow

Writes the pixels to standard output in the decoder's layout: one byte per
pixel for grey (extra channels dropped), B, G, R for colour (alpha dropped),
CMYK turned into RGB by R = (255 - C)(255 - K) / 255 and so on. Samples of
fewer than 8 bits are shifted up to 8.

opj_decompress applies an embedded ICC profile, which our decoder leaves
alone for 8-bit data; such files are decoded from a copy whose profile is
replaced by the enumerated colour space of the profile's kind.
"""
import os
import struct
import subprocess
import sys


def boxes(data, start, end):
    while start + 8 <= end:
        length, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if length == 1:
            length = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        if length == 0:
            length = end - start
        yield kind, start, header, length
        start += length


def box(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def without_profiles(data):
    """The file with each ICC "colr" box replaced; the enumerated space used."""
    out, space = b"", None
    for kind, start, header, length in boxes(data, 0, len(data)):
        whole = data[start:start + length]
        if kind == b"jp2h":
            inner = b""
            for k, s, h, l in boxes(data, start + header, start + length):
                part = data[s:s + l]
                if k == b"colr" and data[s + h] == 2:
                    signature = data[s + h + 3 + 16:s + h + 3 + 20]
                    space = {b"GRAY": 17, b"RGB ": 16, b"CMYK": 12}[signature]
                    part = box(b"colr", bytes([1, 0, 0]) + struct.pack(">I", space))
                elif k == b"colr" and data[s + h] == 1 and space is None:
                    space = struct.unpack(">I", data[s + h + 3:s + h + 7])[0]
                inner += part
            whole = box(b"jp2h", inner)
        out += whole
    return out, space


def read_pnm(data):
    """(width, height, channels, maxval, samples) of a P5, P6 or P7 file."""
    fields, at = [], 2
    magic = data[:2]
    wanted = 3 if magic in (b"P5", b"P6") else None
    header = {}
    if magic == b"P7":
        end = data.index(b"ENDHDR\n") + 7
        for line in data[2:end].decode().splitlines():
            parts = line.split()
            if len(parts) == 2 and not line.startswith("#"):
                header[parts[0]] = parts[1]
        width, height = int(header["WIDTH"]), int(header["HEIGHT"])
        channels, maxval = int(header["DEPTH"]), int(header["MAXVAL"])
        at = end
    else:
        while len(fields) < wanted:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at) + 1
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(int(data[start:at]))
        at += 1
        width, height, maxval = fields
        channels = 1 if magic == b"P5" else 3
    count = width * height * channels
    if maxval > 255:
        samples = struct.unpack(">%dH" % count, data[at:at + 2 * count])
    else:
        samples = data[at:at + count]
    return width, height, channels, maxval, samples


def to_layout(channels, samples, shift, cmyk):
    out = bytearray()
    if cmyk:
        for i in range(0, len(samples), channels):
            c, m, y, k = samples[i:i + 4]
            out += bytes(((255 - y) * (255 - k) // 255, (255 - m) * (255 - k) // 255,
                          (255 - c) * (255 - k) // 255))
        return bytes(out)
    scale = (lambda v: (v << shift) & 255) if shift >= 0 else (lambda v: (v >> -shift) & 255)
    if channels <= 2:
        return bytes(scale(samples[i]) for i in range(0, len(samples), channels))
    for i in range(0, len(samples), channels):
        out += bytes((scale(samples[i + 2]), scale(samples[i + 1]), scale(samples[i])))
    return bytes(out)


def opj(path, tmp):
    data = open(path, "rb").read()
    plain, space = without_profiles(data)
    source = os.path.join(tmp, "input.jp2")
    open(source, "wb").write(plain)
    cmyk = space == 12
    target = os.path.join(tmp, "out.tif" if cmyk else "out.pnm")
    subprocess.run(["opj_decompress", "-quiet", "-i", source, "-o", target], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if cmyk:
        from PIL import Image
        picture = Image.open(target)
        assert picture.mode == "CMYK"
        return to_layout(4, picture.tobytes(), 0, True)
    width, height, channels, maxval, samples = read_pnm(open(target, "rb").read())
    bits = maxval.bit_length()
    return to_layout(channels, samples, 8 - bits, False)


def ref(path):
    from PIL import Image
    picture = Image.open(path)
    if picture.mode == "CMYK":
        return to_layout(4, picture.tobytes(), 0, True)
    if picture.mode in ("L", "LA"):
        return picture.convert("L").tobytes()
    return to_layout(3, picture.convert("RGB").tobytes(), 0, False)


if __name__ == "__main__":
    result = opj(sys.argv[2], sys.argv[3]) if sys.argv[1] == "opj" else ref(sys.argv[2])
    sys.stdout.buffer.write(result)
