"""pikepdf (Debian's, 6.0) decoding JBIG2 images through ombrel, with no
jbig2dec on the PATH; the PDFs are made here with pikepdf from our own
encoder's streams, with and without /JBIG2Globals."""

import os
import struct
import subprocess

import pytest

import ombrel
from conftest import bilevel_page, need_module, need_program, pixels


def split_globals(stream: bytes):
    """(globals, page stream) of an embedded stream of ours: its symbol
    dictionary segments move to the globals, with page association 0."""
    globals_, page = bytearray(), bytearray()
    at = 0
    while at < len(stream):
        start = at
        number, flags = struct.unpack_from(">IB", stream, at)
        at += 5
        count = stream[at] >> 5
        assert count < 5, "short form of the referred-to segments"
        at += 1
        at += count * (1 if number <= 256 else 2 if number <= 65536 else 4)
        page_at = at
        wide_page = flags & 0x40
        at += 4 if wide_page else 1
        (length,) = struct.unpack_from(">I", stream, at)
        at += 4 + length
        segment = bytearray(stream[start:at])
        if flags & 0x3F == 0:  # symbol dictionary
            segment[page_at - start:page_at - start + (4 if wide_page else 1)] = \
                bytes(4 if wide_page else 1)
            globals_ += segment
        else:
            page += segment
    return bytes(globals_), bytes(page)


def jbig2_pages(count=2):
    """Pages and their streams: (pages, globals, streams), globals non-empty."""
    pages = [bilevel_page(seed=i) for i in range(count)]
    globals_, streams = ombrel.jbig2.encode_pages(pages)
    if not globals_:  # one dictionary per page in this build: share the first page's
        globals_, first = split_globals(streams[0])
        streams = [first] + [ombrel.jbig2.encode(p, "generic") for p in pages[1:]]
    return pages, globals_, streams


def make_pdf(path, streams, globals_, size):
    pikepdf = need_module("pikepdf")
    pdf = pikepdf.new()
    global_stream = pikepdf.Stream(pdf, globals_) if globals_ else None
    for data in streams:
        pdf.add_blank_page(page_size=size)
        image = pikepdf.Stream(pdf, data)
        image.Type = pikepdf.Name.XObject
        image.Subtype = pikepdf.Name.Image
        image.Width, image.Height = size
        image.ColorSpace = pikepdf.Name.DeviceGray
        image.BitsPerComponent = 1
        image.Filter = pikepdf.Name.JBIG2Decode
        if global_stream is not None:
            image.DecodeParms = pikepdf.Dictionary(JBIG2Globals=global_stream)
        page = pdf.pages[-1]
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image))
        page.Contents = pikepdf.Stream(pdf, b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % size)
    pdf.save(path)


@pytest.fixture
def without_jbig2dec(monkeypatch, tmp_path):
    """No jbig2dec on the PATH, and ours installed for the test only."""
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    need_module("pikepdf")
    import ombrel.pikepdf as bridge

    bridge.install()
    yield
    bridge.uninstall()


@pytest.mark.parametrize("with_globals", [False, True], ids=["embedded", "JBIG2Globals"])
def test_pikepdf_decodes_jbig2_images_with_ours(tmp_path, with_globals, without_jbig2dec):
    import pikepdf

    pages, globals_, streams = jbig2_pages()
    if not with_globals:
        globals_, streams = b"", [ombrel.jbig2.encode(p, "symbols") for p in pages]
    path = tmp_path / "jbig2.pdf"
    make_pdf(path, streams, globals_, pages[0].size)
    assert pikepdf.jbig2.get_decoder().available()
    with pikepdf.open(path) as pdf:
        for page, want in zip(pdf.pages, pages):
            raw = page.Resources.XObject.Im0
            assert ("/JBIG2Globals" in raw.get("/DecodeParms", {})) == with_globals
            if with_globals:  # the globals as the pikepdf Stream itself
                direct = ombrel.decode("JBIG2Decode", raw.read_raw_bytes(),
                                       JBIG2Globals=raw.DecodeParms.JBIG2Globals)
                assert pixels(direct, want.size[0]) == want.tobytes()
            image = pikepdf.PdfImage(raw).as_pil_image()
            assert image.mode == "1" and image.size == want.size
            assert pixels(image.tobytes(), want.size[0]) == want.tobytes()


def test_the_pdf_checks_with_qpdf_and_jbig2dec(tmp_path):
    """The same streams, read by the independent tools: qpdf finds the file
    sound, jbig2dec decodes the page with the globals."""
    qpdf = need_program("qpdf")
    jbig2dec = need_program("jbig2dec")
    pages, globals_, streams = jbig2_pages()
    path = tmp_path / "jbig2.pdf"
    make_pdf(path, streams, globals_, pages[0].size)
    assert subprocess.run([qpdf, "--check", str(path)], stdout=subprocess.DEVNULL).returncode == 0
    (tmp_path / "g.jb2").write_bytes(globals_)
    (tmp_path / "p.jb2").write_bytes(streams[0])
    subprocess.run([jbig2dec, "--embedded", "-t", "pbm", "-o", str(tmp_path / "p.pbm"),
                    str(tmp_path / "g.jb2"), str(tmp_path / "p.jb2")], check=True,
                   stdout=subprocess.DEVNULL)
    from PIL import Image

    with Image.open(tmp_path / "p.pbm") as decoded:
        assert decoded.tobytes() == pages[0].tobytes()
    assert pixels(ombrel.decode("JBIG2Decode", streams[0], JBIG2Globals=globals_), pages[0].size[0]) \
        == pages[0].tobytes()


def test_install_and_uninstall_swap_pikepdf_decoder():
    need_module("pikepdf")
    from pikepdf import jbig2

    import ombrel.pikepdf as bridge

    before = jbig2.get_decoder()
    installed = bridge.install()
    assert jbig2.get_decoder() is installed and bridge.install() is not before
    bridge.uninstall()
    assert jbig2.get_decoder() is before


def test_encode_pages_decode_with_their_globals():
    pages = [bilevel_page(seed=i) for i in range(3)] + [(8, 2, b"\xff\x00")]
    globals_, streams = ombrel.jbig2.encode_pages(pages)
    assert len(streams) == len(pages)
    for page, stream in zip(pages, streams):
        width, height, rows = page if isinstance(page, tuple) else (*page.size, page.tobytes())
        assert pixels(ombrel.decode("JBIG2Decode", stream, JBIG2Globals=globals_), width) == rows
    if ombrel.jbig2.shared_dictionary():
        alone = sum(len(ombrel.jbig2.encode(p, "symbols")) for p in pages[:3])
        assert globals_ and len(globals_) + sum(map(len, streams[:3])) < alone
    for mode in ("generic", "cropped"):
        assert ombrel.jbig2.encode_pages(pages[:1], mode)[0] == b""
    with pytest.raises(ValueError):
        ombrel.jbig2.encode_pages([bilevel_page().convert("L")])
