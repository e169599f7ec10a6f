"""ombrel: PDF stream filters, image codecs, JBIG2 encoding and the PDF
security handler, in-process.

    >>> import ombrel, zlib
    >>> ombrel.decode('Fl', zlib.compress(b'hello'))
    b'hello'

decode(filter, data, **parms) and encode(filter, data, **parms) take the
filter's PDF name or abbreviation and the /DecodeParms keys with PDF's
names. Failures raise ombrel.Error (.code, .reason); damaged data give what
could be decoded and a DamagedDataWarning.
"""

from __future__ import annotations


class Error(Exception):
    """A codec failed: .code is the library's result code, .reason the words."""

    def __init__(self, reason: str, code: int):
        super().__init__(reason)
        self.reason = reason
        self.code = code

    def __str__(self) -> str:
        return f"{self.reason} (result 0x{self.code & 0xFFFFFFFF:08X})"


class DamagedDataWarning(UserWarning):
    """The data were damaged or cut short; the result holds what could be decoded."""


from . import _ombrel  # noqa: E402

_ombrel._set_types(Error, DamagedDataWarning)

from ._ombrel import Decoder, Encoder, Image, decode, decode_image, encode  # noqa: E402,F401


def version() -> str:
    """The library's version ("0.1.0")."""
    return _ombrel.version()


def component_versions() -> dict:
    """The versions of the libraries this build uses (zlib, libjpeg-turbo, ...)."""
    return _ombrel.component_versions()


def digest(name: str, data) -> bytes:
    """The digest of `data`: 'md5', 'sha1', 'sha256', 'sha384' or 'sha512'."""
    return _ombrel.digest(name, data)


def _image_to_pil(self):
    """The image as a PIL image: mode 1, L, RGB, CMYK or I;16."""
    from PIL import Image as PILImage

    layouts = {
        (1, 1): ("1", "1"),
        (1, 2): ("L", "L;2"),
        (1, 4): ("L", "L;4"),
        (1, 8): ("L", "L"),
        (1, 16): ("I;16", "I;16B"),
        (3, 8): ("RGB", "RGB"),
        (4, 8): ("CMYK", "CMYK"),
    }
    key = (self.components, self.bits_per_component)
    if key not in layouts:
        raise ValueError(
            f"no PIL mode for {self.components} components of {self.bits_per_component} bits"
        )
    mode, raw = layouts[key]
    # Pillow's raw decoder copies the samples in; it takes bytes objects.
    image = PILImage.frombytes(mode, (self.width, self.height), bytes(self.data), "raw", raw)
    if mode == "L" and raw != "L":
        # 2- and 4-bit grey: spread the samples over 0..255.
        top = (1 << self.bits_per_component) - 1
        image = image.point(lambda v: v * 255 // top)
    return image


Image.to_pil = _image_to_pil

from . import jbig2, security  # noqa: E402,F401

__all__ = [
    "Error",
    "DamagedDataWarning",
    "decode",
    "encode",
    "decode_image",
    "Image",
    "Decoder",
    "Encoder",
    "digest",
    "version",
    "jbig2",
    "security",
]
