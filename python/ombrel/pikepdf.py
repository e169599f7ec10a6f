"""pikepdf's JBIG2 images through ombrel, without the jbig2dec program.

    import ombrel.pikepdf
    ombrel.pikepdf.install()
    pikepdf.PdfImage(image).as_pil_image()   # JBIG2 images now decode in-process
"""

from __future__ import annotations

import ombrel

_previous = None


def _decoder_class():
    from pikepdf import jbig2

    class OmbrelJBIG2Decoder(jbig2.JBIG2DecoderInterface):
        """pikepdf's JBIG2 decoder interface over ombrel.decode('JBIG2Decode', ...)."""

        def check_available(self) -> None:
            return None

        def decode_jbig2(self, jbig2: bytes, jbig2_globals: bytes) -> bytes:
            # pikepdf wants the rows as PIL's mode 1 gives them: 1 = white,
            # which is what JBIG2Decode gives.
            return ombrel.decode("JBIG2Decode", jbig2, JBIG2Globals=jbig2_globals or None)

    return OmbrelJBIG2Decoder


def install():
    """Makes pikepdf decode JBIG2 with ombrel; returns the decoder installed."""
    global _previous
    from pikepdf import jbig2

    decoder = _decoder_class()()
    current = jbig2.get_decoder()
    if _previous is None and not _is_ours(current):
        _previous = current
    if hasattr(jbig2, "set_decoder"):
        jbig2.set_decoder(decoder)
    else:  # pikepdf 6: get_decoder() returns the module's decoder object
        jbig2._jbig2_decoder = decoder
    return decoder


def uninstall() -> None:
    """Gives pikepdf back the decoder it had before install()."""
    global _previous
    from pikepdf import jbig2

    if _previous is None:
        return
    if hasattr(jbig2, "set_decoder"):
        jbig2.set_decoder(_previous)
    else:
        jbig2._jbig2_decoder = _previous
    _previous = None


def _is_ours(decoder) -> bool:
    return type(decoder).__name__ == "OmbrelJBIG2Decoder"
