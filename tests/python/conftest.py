"""Shared helpers of the Python package's tests.

The package under test is the one on PYTHONPATH (build/<type>/python). An
oracle that is missing (a program, a Pillow codec, pikepdf) skips the test
on a developer's machine and fails it when CI is set.
"""

import gc
import io
import os
import shutil
import subprocess
import warnings

import pytest

import ombrel


def in_ci() -> bool:
    return bool(os.environ.get("CI"))


def need(available: bool, what: str) -> None:
    """Skips (or fails under CI) when an oracle is not there."""
    if available:
        return
    if in_ci():
        pytest.fail(f"{what} is not installed (required when CI is set)")
    pytest.skip(f"{what} is not installed")


def need_program(name: str) -> str:
    path = shutil.which(name)
    need(path is not None, name)
    return path


def need_module(name: str):
    try:
        return __import__(name)
    except ImportError:
        need(False, f"Python module {name}")


def tool() -> str:
    """The command-line tool of the same build."""
    path = os.environ.get("OMBREL_TOOL", "")
    need(bool(path) and os.path.exists(path), "the ombrel tool (OMBREL_TOOL)")
    return path


def run_tool(*args, data: bytes = b""):
    proc = subprocess.run([tool(), *args], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    return proc.returncode, proc.stdout


def bilevel_page(width=300, height=120, seed=1):
    """A PIL mode-1 page with text-like marks: repeated glyph shapes and a bar."""
    from PIL import Image, ImageDraw

    image = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(image)
    for row in range(2, height - 20, 16):
        draw.text((4 + seed % 5, row), "ombrel JBIG2 pages " * 3, fill=0)
    draw.rectangle((width // 3, height - 14, width - 8, height - 6), fill=0)
    return image


@pytest.fixture
def no_leaks():
    """Fails the test when it leaves host blocks of the library allocated."""
    gc.collect()
    before = ombrel._ombrel.live_blocks()
    yield
    gc.collect()
    assert ombrel._ombrel.live_blocks() == before


@pytest.fixture(autouse=True)
def _host_blocks_balance(no_leaks):
    yield


def pixels(data: bytes, width: int) -> bytes:
    """Bilevel rows with the padding bits of each row's last byte cleared."""
    row_bytes = (width + 7) // 8
    pad = row_bytes * 8 - width
    if not pad:
        return bytes(data)
    mask = (0xFF << pad) & 0xFF
    out = bytearray(data)
    for end in range(row_bytes - 1, len(out), row_bytes):
        out[end] &= mask
    return bytes(out)


def caught(call):
    """(result, [warnings]) of call(), warnings always recorded."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = call()
    return result, seen


def pil_bytes(image, fmt, **options) -> bytes:
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()
