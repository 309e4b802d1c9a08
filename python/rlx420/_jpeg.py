"""Bitmap-to-JPEG conversion through the library's companion JPEG library."""

from __future__ import annotations

import os
from pathlib import Path

from . import _checks
from ._errors import DeviceError
from ._library import library
from ._names import RLX420_JPEG_OK


def _stamp(path: Path) -> tuple[int, int, int] | None:
    try:
        info = path.stat()
    except FileNotFoundError:
        return None
    return info.st_ino, info.st_mtime_ns, info.st_size


def to_jpeg(bmp_path: str | os.PathLike[str], quality: int = 90) -> Path:
    """Converts a bitmap file to a JPEG file beside it, with the same name ending in ``.jpg``.

    Args:
        bmp_path: the bitmap file.
        quality: JPEG quality, 1 to 100.

    Returns:
        The JPEG file's path.

    Raises:
        DeviceError: ``BmpToJpeg`` failed (-1 no JPEG library, -2 the bitmap cannot be read,
            -3 the conversion faulted), or the JPEG library wrote no JPEG.
    """
    bitmap = _checks.path("bmp_path", bmp_path)
    quality = _checks.integer("quality", quality, 1, 100)
    jpeg = bitmap.with_suffix(".jpg")
    if jpeg == bitmap:
        raise ValueError(f"bmp_path: {bitmap} already ends in .jpg; its JPEG would replace it")
    lib = library()
    with lib.lock:
        before = _stamp(jpeg)
        result = lib.BmpToJpeg(os.fsencode(bitmap), quality)
    if result != RLX420_JPEG_OK:
        raise DeviceError("BmpToJpeg", result, None, str(bitmap))
    # BmpToJpeg answers 0 whenever the conversion ran, whether or not it wrote anything.
    after = _stamp(jpeg)
    if after is None or after == before:
        raise DeviceError("BmpToJpeg", result, None, f"no JPEG was written for {bitmap}")
    return jpeg
