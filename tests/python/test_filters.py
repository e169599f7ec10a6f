"""decode and encode for every filter, against independent encoders and decoders."""

import base64
import binascii
import io
import os
import random
import zlib

import pytest

import ombrel
from conftest import bilevel_page, caught, need, need_module, need_program, pil_bytes, pixels, run_tool

_RNG = random.Random(7)
TEXT = bytes(_RNG.randrange(256) for _ in range(5000)) + b"PDF stream " * 300


def tiff_strip(image, compression, photometric=None):
    """The one strip of a TIFF that Pillow (libtiff) writes: the coded data alone
    (and, in the list `photometric` when given, its PhotometricInterpretation)."""
    from PIL import Image

    data = pil_bytes(image, "TIFF", compression=compression,
                     tiffinfo={278: image.size[1]})  # RowsPerStrip: one strip
    with Image.open(io.BytesIO(data)) as tif:
        if photometric is not None:
            photometric.append(tif.tag_v2[262])
        offset = tif.tag_v2[273][0]
        count = tif.tag_v2[279][0]
    return data[offset:offset + count]


# Every name and abbreviation PDF gives, and the case-free match.
@pytest.mark.parametrize("name,full", [
    ("FlateDecode", "FlateDecode"), ("Fl", "FlateDecode"), ("LZWDecode", "LZWDecode"),
    ("LZW", "LZWDecode"), ("ASCIIHexDecode", "ASCIIHexDecode"), ("AHx", "ASCIIHexDecode"),
    ("ASCII85Decode", "ASCII85Decode"), ("A85", "ASCII85Decode"),
    ("RunLengthDecode", "RunLengthDecode"), ("RL", "RunLengthDecode"),
    ("CCITTFaxDecode", "CCITTFaxDecode"), ("CCF", "CCITTFaxDecode"), ("DCTDecode", "DCTDecode"),
    ("DCT", "DCTDecode"), ("JPXDecode", "JPXDecode"), ("JBIG2Decode", "JBIG2Decode"),
    ("flatedecode", "FlateDecode"),
])
def test_filter_names(name, full):
    assert ombrel._ombrel.filter_name(name) == full


def test_unknown_filter_and_parameter():
    with pytest.raises(ombrel.Error) as error:
        ombrel.decode("Crypt", b"")
    assert error.value.code < 0 and "unknown filter" in error.value.reason
    with pytest.raises(TypeError, match="Colums"):
        ombrel.decode("Fl", zlib.compress(b"x"), Colums=3)
    with pytest.raises(TypeError, match="Predictor must be an integer"):
        ombrel.decode("Fl", zlib.compress(b"x"), Predictor="15")


# Byte filters: the oracle's encoding decodes with ours, ours with the oracle.
BYTE_CASES = [
    ("FlateDecode", lambda d: zlib.compress(d, 9), zlib.decompress),
    ("ASCIIHexDecode", lambda d: binascii.hexlify(d) + b">",
     lambda t: binascii.unhexlify(bytes(c for c in t if c not in b" \r\n\t").rstrip(b">"))),
    ("ASCII85Decode", lambda d: base64.a85encode(d, adobe=True)[2:],
     lambda t: base64.a85decode(b"<~" + t.strip(), adobe=True)),
]


@pytest.mark.parametrize("name,oracle_encode,oracle_decode", BYTE_CASES, ids=[c[0] for c in BYTE_CASES])
def test_byte_filters_against_python(name, oracle_encode, oracle_decode):
    for data in (b"", b"a", TEXT):
        assert ombrel.decode(name, oracle_encode(data)) == data
        assert oracle_decode(ombrel.encode(name, data)) == data
    # any object with the buffer protocol
    assert ombrel.decode(name, memoryview(bytearray(oracle_encode(TEXT)))) == TEXT


def test_flate_predictor_png_rows():
    rows, columns, colors = 20, 33, 3
    rng = random.Random(3)
    raw = bytes(rng.randrange(256) for _ in range(rows * columns * colors))
    stride = columns * colors
    # PNG Sub filter on every row, written here by hand.
    coded = bytearray()
    for r in range(rows):
        row = raw[r * stride:(r + 1) * stride]
        coded.append(1)
        coded += bytes((row[i] - (row[i - colors] if i >= colors else 0)) & 255 for i in range(stride))
    parms = dict(Predictor=15, Colors=colors, Columns=columns, BitsPerComponent=8)
    assert ombrel.decode("FlateDecode", zlib.compress(bytes(coded)), **parms) == raw
    # ours back: Python's zlib takes the rows out, and they undo to the samples
    for name in ("FlateDecode", "LZWDecode"):
        ours = ombrel.encode(name, raw, **parms)
        assert ombrel.decode(name, ours, **parms) == raw
        decoder = ombrel.Decoder(name, **parms)
        assert b"".join(decoder.feed(ours[i:i + 50]) for i in range(0, len(ours), 50)) + \
            decoder.finish() == raw
    rows_out = zlib.decompress(ombrel.encode("Fl", raw, **parms))
    assert len(rows_out) == rows * (stride + 1) and set(rows_out[::stride + 1]) <= set(range(5))
    # TIFF predictor 2
    tiff = ombrel.encode("LZW", raw, Predictor=2, Colors=colors, Columns=columns)
    assert ombrel.decode("LZW", tiff, Predictor=2, Colors=colors, Columns=columns) == raw
    with pytest.raises(ombrel.Error):
        ombrel.decode("Fl", zlib.compress(raw), Predictor=7, Columns=columns)


def test_lzw_and_runlength_against_libtiff():
    PIL = need_module("PIL")
    from PIL import Image, features

    need(features.check_codec("libtiff"), "Pillow's libtiff codec")
    image = Image.frombytes("L", (64, 40), bytes((x * y) & 0xF0 for y in range(40) for x in range(64)))
    lzw = tiff_strip(image, "tiff_lzw")
    assert ombrel.decode("LZW", lzw) == image.tobytes()
    assert ombrel.decode("LZWDecode", lzw, EarlyChange=1) == image.tobytes()
    packbits = tiff_strip(image, "packbits")
    assert ombrel.decode("RL", packbits + b"\x80") == image.tobytes()
    # ours back through the same decoders: round trips and the tool
    for name in ("LZW", "RL"):
        assert ombrel.decode(name, ombrel.encode(name, TEXT)) == TEXT
    code, out = run_tool("decode", "LZWDecode", data=ombrel.encode("LZW", TEXT))
    assert code == 0 and out == TEXT




@pytest.mark.parametrize("k,extra", [(-1, {}), (0, {}), (0, {"EncodedByteAlign": True}), (4, {"EndOfLine": True})])
def test_ccitt_against_libtiff_and_tool(k, extra):
    need_module("PIL")
    from PIL import features

    page = bilevel_page(203, 57)
    rows = page.tobytes()  # 1 = white, PDF's CCITT layout with BlackIs1 false
    coded = ombrel.encode("CCITTFaxDecode", rows, K=k, Columns=203, Rows=57, **extra)
    assert ombrel.decode("CCF", coded, K=k, Columns=203, Rows=57, **extra) == rows
    inverted = bytes(b ^ 0xFF for b in rows)
    assert pixels(ombrel.decode("CCF", coded, K=k, Columns=203, BlackIs1=True, **extra), 203) == \
        pixels(inverted, 203)
    again = ombrel.encode("CCF", inverted, K=k, Columns=203, Rows=57, BlackIs1=True, **extra)
    assert ombrel.decode("CCF", again, K=k, Columns=203, Rows=57, **extra) == rows
    args = ["decode", "CCITTFaxDecode", "--k", str(k), "--columns", "203", "--rows", "57"]
    if extra.get("EncodedByteAlign"):
        args.append("--byte-align")
    if extra.get("EndOfLine"):
        args.append("--eol")
    code, out = run_tool(*args, data=coded)
    assert code == 0 and out == rows
    if k == -1:
        need(features.check_codec("libtiff"), "Pillow's libtiff codec")
        photometric = []
        g4 = tiff_strip(page, "group4", photometric)
        decoded = ombrel.decode("CCF", g4, K=-1, Columns=203, Rows=57, BlackIs1=photometric[0] == 1)
        assert pixels(decoded, 203) == pixels(rows, 203)


def test_ccitt_columns_default_1728():
    rows = bytes([0xFF] * 216 * 3)  # three white rows of 1728 pixels
    coded = ombrel.encode("CCF", rows, K=-1, Columns=1728, Rows=3)
    assert ombrel.decode("CCF", coded, K=-1, Rows=3) == rows


def test_dct_against_pillow():
    need_module("PIL")
    from PIL import Image

    image = Image.radial_gradient("L").resize((120, 90)).convert("RGB")
    jpeg = pil_bytes(image, "JPEG", quality=90)
    with Image.open(io.BytesIO(jpeg)) as reference:
        want = reference.convert("RGB").tobytes()
    got = ombrel.decode("DCTDecode", jpeg)
    assert len(got) == len(want)
    assert max(abs(a - b) for a, b in zip(got, want)) <= 2  # IDCTs may round differently
    ours = ombrel.encode("DCT", image.tobytes(), Width=120, Height=90, Colors=3, quality=90)
    with Image.open(io.BytesIO(ours)) as back:
        assert back.size == (120, 90) and back.mode == "RGB"
        diff = [abs(a - b) for a, b in zip(back.tobytes(), image.tobytes())]
        assert sum(diff) / len(diff) < 4


def test_jpx_against_pillow():
    need_module("PIL")
    from PIL import Image, features

    need(features.check_codec("jpg_2000"), "Pillow's OpenJPEG codec")
    image = Image.linear_gradient("L").resize((64, 48))
    j2k = pil_bytes(image, "JPEG2000", irreversible=False)
    assert ombrel.decode("JPXDecode", j2k) == image.tobytes()
    ours = ombrel.encode("JPXDecode", image.tobytes(), Width=64, Height=48)
    with Image.open(io.BytesIO(ours)) as back:
        back.load()
        assert back.size == (64, 48)


def test_jbig2_files_pages_and_jbig2dec(tmp_path):
    page = bilevel_page()
    for mode in ("generic", "cropped", "symbols"):
        stream = ombrel.jbig2.encode(page, mode)
        assert pixels(ombrel.decode("JBIG2Decode", stream), 300) == page.tobytes()
        assert pixels(ombrel.decode("JBIG2Decode", stream, JBIG2Globals=b""), 300) == page.tobytes()
    jbig2dec = need_program("jbig2dec")
    import subprocess

    (tmp_path / "page.jb2").write_bytes(ombrel.jbig2.encode(page, "symbols"))
    subprocess.run([jbig2dec, "--embedded", "-t", "pbm", "-o", str(tmp_path / "page.pbm"),
                    str(tmp_path / "page.jb2")], check=True, stdout=subprocess.DEVNULL)
    from PIL import Image

    with Image.open(tmp_path / "page.pbm") as decoded:
        assert decoded.tobytes() == page.tobytes()


def test_jbig2_whole_file_with_page_number():
    fixture = os.path.join(os.path.dirname(__file__), "..", "fixtures")
    files = [os.path.join(root, f) for root, _, names in os.walk(fixture) for f in names
             if f.endswith((".jb2", ".jbig2"))]
    need(bool(files), "a JBIG2 file among tests/fixtures")
    data = open(sorted(files)[0], "rb").read()
    if not data.startswith(b"\x97JB2\r\n\x1a\n"):
        pytest.skip("the fixture is an embedded stream")
    first = ombrel.decode_image("JBIG2Decode", data)
    assert first.width > 0 and len(first) == first.row_bytes * first.height
    assert ombrel.decode("JBIG2Decode", data, Page=1) == bytes(first.data)
    with pytest.raises(ombrel.Error):
        ombrel.decode("JBIG2Decode", data, Page=999)




def test_errors_carry_code_and_reason():
    with pytest.raises(ombrel.Error) as error:
        ombrel.decode("DCTDecode", b"not a jpeg at all")
    assert isinstance(error.value.code, int) and error.value.code < 0
    assert error.value.reason == ombrel._ombrel.describe(error.value.code) or \
        error.value.reason.startswith(ombrel._ombrel.describe(error.value.code))
    assert f"{error.value.code & 0xFFFFFFFF:08X}" in str(error.value)


@pytest.mark.parametrize("name,coded,want_prefix", [
    ("FlateDecode", zlib.compress(TEXT)[:-10], TEXT[:5000]),
    ("CCITTFaxDecode", None, None),
], ids=["Flate", "CCITT"])
def test_damaged_data_give_partial_output_and_a_warning(name, coded, want_prefix):
    parms = {}
    if coded is None:  # a G4 page cut in the middle: the rows that are there, then white
        page = bilevel_page(203, 57).tobytes()
        parms = dict(K=-1, Columns=203, Rows=57)
        coded = ombrel.encode(name, page, **parms)[:200]
        want_prefix = page[:26 * 5]
    out, seen = caught(lambda: ombrel.decode(name, coded, **parms))
    assert out.startswith(want_prefix)
    damaged = [w for w in seen if issubclass(w.category, ombrel.DamagedDataWarning)]
    assert len(damaged) == 1 and name in str(damaged[0].message)


def test_damaged_ccitt_warning_names_the_place():
    page = bilevel_page(203, 57)
    coded = bytearray(ombrel.encode("CCF", page.tobytes(), K=-1, Columns=203, Rows=57))
    coded[len(coded) // 2:len(coded) // 2 + 6] = b"\x00" * 6
    out, seen = caught(lambda: ombrel.decode("CCF", bytes(coded), K=-1, Columns=203, Rows=57))
    messages = [str(w.message) for w in seen if issubclass(w.category, ombrel.DamagedDataWarning)]
    assert len(messages) == 1 and "CCITT" in messages[0]
    assert len(out) == 26 * 57  # all rows, some of them damaged


def test_digests_against_hashlib():
    import hashlib

    for name in ("md5", "sha1", "sha256", "sha384", "sha512"):
        for data in (b"", b"abc", TEXT):
            assert ombrel.digest(name, data) == hashlib.new(name, data).digest()
    assert ombrel.digest("SHA-256", b"abc") == hashlib.sha256(b"abc").digest()
    with pytest.raises(ValueError):
        ombrel.digest("sha3", b"")


def test_version():
    assert ombrel.version() == run_tool("--version")[1].split()[1].decode()
    assert "zlib" in ombrel.component_versions()
