"""JBIG2 encoding of bilevel pages as PDF's embedded JBIG2 streams.

A page is a PIL image of mode "1", or a tuple (width, height, data) with
data in the layout decode('JBIG2Decode', ...) gives: rows of
(width + 7) // 8 bytes, most significant bit first, 1 = white.
"""

from __future__ import annotations

from . import _ombrel

MODES = ("generic", "cropped", "symbols")


def _page_rows(page):
    if isinstance(page, tuple):
        if len(page) != 3:
            raise TypeError("a page tuple is (width, height, data)")
        width, height, data = page
        return int(width), int(height), data
    mode = getattr(page, "mode", None)
    if mode is None:
        raise TypeError("a page is a PIL image of mode '1' or (width, height, data)")
    if mode != "1":
        raise ValueError(f"a PIL page must be of mode '1', not {mode!r}")
    width, height = page.size
    return width, height, page.tobytes()  # mode 1: 1 = white, rows padded to bytes


def encode(image, mode: str = "generic") -> bytes:
    """One page as an embedded JBIG2 stream (no globals).

    mode: 'generic' (a generic region of the page), 'cropped' (a generic
    region of the page's black area) or 'symbols' (a symbol dictionary and
    a text region, in the stream itself).
    """
    width, height, data = _page_rows(image)
    return _ombrel.jbig2_encode_rows(width, height, data, mode)


def encode_pages(pages, mode: str = "symbols"):
    """Pages as (globals, page_streams): the /JBIG2Globals stream and one
    embedded stream per page; each page stream decodes with
    decode('JBIG2Decode', stream, JBIG2Globals=globals).

    mode 'symbols': the symbols found on more than one page go to the
    globals, each page's own symbols to its stream (where the library has
    that coder; otherwise every page carries its own dictionary and the
    globals are b''). 'generic' and 'cropped' pages share nothing: the
    globals are b''.
    """
    rows = [_page_rows(page) for page in pages]
    if mode == "symbols" and hasattr(_ombrel, "jbig2_encode_shared_pages") and rows:
        globals_, streams = _ombrel.jbig2_encode_shared_pages(rows)
        return globals_, list(streams)
    streams = [_ombrel.jbig2_encode_rows(w, h, data, mode) for w, h, data in rows]
    return b"", streams


def shared_dictionary() -> bool:
    """Whether encode_pages(..., 'symbols') puts the shared symbols in the globals."""
    return hasattr(_ombrel, "jbig2_encode_shared_pages")
