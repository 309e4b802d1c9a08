"""Turns the library's side buffers into arrays a viewer expects, and halves their resolution."""

from __future__ import annotations

import ctypes

import numpy as np

from ._errors import DeviceError
from ._library import Library
from ._names import RLX420_DPI_COLOUR, RLX420_DPI_GRAY


def pointer(array: np.ndarray) -> ctypes._Pointer:
    """The address of a C-contiguous uint8 array's first byte, for the library's buffers."""
    assert array.dtype == np.uint8 and array.flags.c_contiguous
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))


def viewer_order(side: np.ndarray) -> np.ndarray:
    """A side as the library fills it, a bottom-up bitmap with colour pixels in blue, green,
    red order, turned into rows top first and pixels in red, green, blue order."""
    rows_top_first = side[::-1]
    if side.ndim == 3:
        rows_top_first = rows_top_first[:, :, ::-1]
    return np.ascontiguousarray(rows_top_first)


def halve(lib: Library, image: np.ndarray) -> np.ndarray:
    """Every second pixel of every second row, from the top-left, through Dpi600To300.

    Dpi600To300 leaves the last row and the last pixel of every row of its destination as the
    caller had them; those are cut off rather than handed out as if they were scanned, so the
    result has height // 2 - 1 rows and width // 2 - 1 pixels.
    """
    height, width = image.shape[:2]
    colour = image.ndim == 3
    destination = np.zeros((height // 2, width // 2) + image.shape[2:], dtype=np.uint8)
    result = lib.Dpi600To300(pointer(image), pointer(destination), width, height,
                             RLX420_DPI_COLOUR if colour else RLX420_DPI_GRAY)
    if result != 1:
        raise DeviceError("Dpi600To300", result)
    return np.ascontiguousarray(destination[:-1, :-1])
