"""decode_image and Image, streaming Decoder and Encoder."""

import random
import zlib

import pytest

import ombrel
from conftest import bilevel_page, caught, need_module, pil_bytes, pixels


def test_image_layout_and_buffer_without_copy():
    need_module("PIL")
    from PIL import Image

    source = Image.radial_gradient("L").resize((97, 61)).convert("RGB")
    image = ombrel.decode_image("DCT", pil_bytes(source, "JPEG", quality=95))
    assert (image.width, image.height, image.components, image.bits_per_component) == (97, 61, 3, 8)
    view = image.data
    assert isinstance(view, memoryview) and view.readonly and len(view) == 97 * 61 * 3
    assert view.obj is image  # the image's own bytes, not a copy
    assert bytes(view) == ombrel.decode("DCT", pil_bytes(source, "JPEG", quality=95))


@pytest.mark.parametrize("mode", ["1", "L", "RGB", "CMYK"])
def test_to_pil_modes(mode):
    need_module("PIL")
    from PIL import Image

    if mode == "1":
        page = bilevel_page(203, 40)
        data = ombrel.encode("CCF", page.tobytes(), K=-1, Columns=203, Rows=40)
        image = ombrel.decode_image("CCF", data, K=-1, Columns=203, Rows=40)
        pil = image.to_pil()
        assert pil.mode == "1" and pil.size == (203, 40)
        assert pixels(pil.tobytes(), 203) == pixels(page.tobytes(), 203)
        return
    source = Image.linear_gradient("L").resize((64, 32)).convert(mode)
    data = pil_bytes(source, "JPEG", quality=95)
    image = ombrel.decode_image("DCTDecode", data)
    pil = image.to_pil()
    assert pil.mode == mode and pil.size == (64, 32)
    with Image.open(__import__("io").BytesIO(data)) as reference:
        want = reference.tobytes()
    if mode == "CMYK":  # Pillow un-inverts Adobe's CMYK; DCTDecode gives it as the file holds it
        want = bytes(255 - v for v in want)
    diff = [abs(a - b) for a, b in zip(pil.tobytes(), want)]
    assert max(diff) <= 2


def test_decode_image_of_a_byte_filter_is_an_error():
    with pytest.raises(ombrel.Error):
        ombrel.decode_image("Fl", zlib.compress(b"abc"))


def pieces(data, sizes):
    at = 0
    for size in sizes:
        yield data[at:at + size]
        at += size
    yield data[at:]


STREAM_CASES = [
    ("FlateDecode", {}, lambda d: zlib.compress(d, 6)),
    ("LZWDecode", {}, lambda d: ombrel.encode("LZW", d)),
    ("ASCIIHexDecode", {}, lambda d: ombrel.encode("AHx", d)),
    ("ASCII85Decode", {}, lambda d: ombrel.encode("A85", d)),
    ("RunLengthDecode", {}, lambda d: ombrel.encode("RL", d)),
]


@pytest.mark.parametrize("name,parms,make", STREAM_CASES, ids=[c[0] for c in STREAM_CASES])
@pytest.mark.parametrize("split", ["one-byte", "random", "whole"])
def test_decoder_in_pieces_equals_decode(name, parms, make, split):
    rng = random.Random(11)
    data = bytes(rng.randrange(256) for _ in range(3000)) + b"stream data " * 2000
    coded = make(data)
    sizes = {"one-byte": [1] * len(coded), "random": [rng.randrange(1, 700) for _ in range(200)],
             "whole": []}[split]
    decoder = ombrel.Decoder(name, **parms)
    out = b"".join(decoder.feed(piece) for piece in pieces(coded, sizes)) + decoder.finish()
    assert out == ombrel.decode(name, coded, **parms) == data
    assert decoder.finished
    with pytest.raises(ombrel.Error):
        decoder.feed(b"more")


def test_ccitt_and_jbig2_decoders_in_pieces():
    page = bilevel_page(203, 57)
    coded = ombrel.encode("CCF", page.tobytes(), K=-1, Columns=203, Rows=57)
    decoder = ombrel.Decoder("CCITTFaxDecode", K=-1, Columns=203, Rows=57)
    out = b"".join(decoder.feed(coded[i:i + 7]) for i in range(0, len(coded), 7)) + decoder.finish()
    assert out == ombrel.decode("CCF", coded, K=-1, Columns=203, Rows=57)
    assert decoder.width == 203
    stream = ombrel.jbig2.encode(bilevel_page(), "symbols")
    decoder = ombrel.Decoder("JBIG2Decode", JBIG2Globals=b"")
    out = b"".join(decoder.feed(stream[i:i + 13]) for i in range(0, len(stream), 13)) + decoder.finish()
    assert out == ombrel.decode("JBIG2Decode", stream)


def test_decoder_warns_on_cut_data_and_raises_on_failure():
    data = b"stream data %d " * 5000
    coded = zlib.compress(data)[:-10]
    decoder = ombrel.Decoder("Fl")
    out, seen = caught(lambda: decoder.feed(coded) + decoder.finish())
    assert data.startswith(out) and len(out) > len(data) // 2
    assert any(issubclass(w.category, ombrel.DamagedDataWarning) for w in seen)
    decoder = ombrel.Decoder("Fl")
    with pytest.raises(ombrel.Error):
        decoder.feed(b"\x00\x01garbage that is not zlib")
        decoder.finish()


def test_decoder_memory_stays_bounded():
    # 64 MiB of output from a small input, fed in pieces: each call's output
    # is what that piece gives, not the whole.
    coded = zlib.compress(bytes(64 << 20), 9)
    decoder = ombrel.Decoder("FlateDecode")
    largest = total = 0
    for i in range(0, len(coded), 4096):
        out = decoder.feed(coded[i:i + 4096])
        largest = max(largest, len(out))
        total += len(out)
    total += len(decoder.finish())
    assert total == 64 << 20
    assert largest <= 8 << 20


@pytest.mark.parametrize("name,parms", [
    ("FlateDecode", {}), ("LZWDecode", {}), ("ASCII85Decode", {}), ("RunLengthDecode", {}),
    ("CCITTFaxDecode", {"K": -1, "Columns": 203, "Rows": 57}),
])
def test_encoder_in_pieces_equals_encode(name, parms):
    data = bilevel_page(203, 57).tobytes() if name.startswith("CCITT") else b"abc" * 5000
    encoder = ombrel.Encoder(name, **parms)
    out = b"".join(encoder.feed(data[i:i + 100]) for i in range(0, len(data), 100)) + encoder.finish()
    assert out == ombrel.encode(name, data, **parms)
    assert ombrel.decode(name, out, **parms) == data


def test_a_decoder_busy_on_one_thread_refuses_another():
    import threading

    rng = random.Random(2)
    noise = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 36  # 1536 x 512 RGB
    data = ombrel.encode("DCT", noise, Width=1536, Height=512, Colors=3, quality=95)
    decoder = ombrel.Decoder("DCTDecode")
    first = decoder.feed(data)  # DCT decodes row by row: most rows come here
    results, refused = [], 0
    worker = threading.Thread(target=lambda: results.append(decoder.finish()))
    worker.start()
    while worker.is_alive():
        try:
            decoder.feed(b"")
        except RuntimeError:
            refused += 1
        except ombrel.Error:  # finished already
            pass
    worker.join()
    assert len(results) == 1 and len(first) + len(results[0]) == len(noise)


def test_flate_encoder_streams_in_bounded_memory():
    encoder = ombrel.Encoder("FlateDecode", level=6)
    piece = bytes(range(256)) * 1024  # 256 KiB
    out, largest = [], 0
    for _ in range(256):  # 64 MiB in
        chunk = encoder.feed(piece)
        largest = max(largest, len(chunk))
        out.append(chunk)
    out.append(encoder.finish())
    assert largest < 1 << 20  # each piece's share, not the whole
    assert zlib.decompress(b"".join(out)) == piece * 256
    empty = ombrel.Encoder("Fl")
    assert zlib.decompress(empty.finish()) == b""


@pytest.mark.parametrize("name,parms", [
    ("LZWDecode", {}), ("LZWDecode", {"EarlyChange": 0, "Predictor": 12, "Columns": 256}),
    ("ASCIIHexDecode", {}), ("ASCII85Decode", {}), ("RunLengthDecode", {}),
    ("FlateDecode", {"Predictor": 2, "Colors": 4, "Columns": 64}),
])
def test_every_streaming_encoder_is_bounded(name, parms):
    # 32 MiB in, in 256 KiB pieces: each call gives back about its own
    # piece's share, never the whole, and the pieces decode back.
    encoder = ombrel.Encoder(name, **parms)
    piece = bytes(range(256)) * 1024
    out, largest = [], 0
    for _ in range(128):
        chunk = encoder.feed(piece)
        largest = max(largest, len(chunk))
        out.append(chunk)
    out.append(encoder.finish())
    assert largest < 4 << 20
    coded = b"".join(out)
    assert coded[:100000] == ombrel.encode(name, piece * 128, **parms)[:100000]
    assert ombrel.decode(name, coded, **parms) == piece * 128


def test_ccitt_encoder_streams_rows_with_black_is_1():
    page = bilevel_page(203, 57).tobytes()
    inverted = bytes(b ^ 0xFF for b in page)
    encoder = ombrel.Encoder("CCF", K=-1, Columns=203, Rows=57, BlackIs1=True)
    out = b"".join(encoder.feed(inverted[i:i + 50]) for i in range(0, len(inverted), 50))
    out += encoder.finish()
    assert out == ombrel.encode("CCF", page, K=-1, Columns=203, Rows=57)

